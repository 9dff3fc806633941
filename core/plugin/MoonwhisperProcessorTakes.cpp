// The processor's takes: what the audio thread queues of the MIDI it writes, the message
// thread's drain into the takes, and the takes written as Standard MIDI Files.
#include "core/plugin/MoonwhisperProcessor.h"

#include "core/plugin/MidiFileWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>

void MoonwhisperProcessor::queueTakeEvents (const juce::MidiBuffer& midi, int n) noexcept
{
    // Where the host's play position is, in quarter notes, when it plays: a take's events
    // then know the beat they fell on.
    double blockBeat = std::numeric_limits<double>::quiet_NaN(), beatsPerSecond = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition(); position.hasValue() && position->getIsPlaying())
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue())
            {
                blockBeat = *ppq;
                beatsPerSecond = position->getBpm().orFallback (120.0) / 60.0;
                hostBpm.store (beatsPerSecond * 60.0, std::memory_order_relaxed);
            }

    const double blockStart = processedSeconds.load (std::memory_order_relaxed);
    for (const auto metadata : midi)
    {
        if (metadata.numBytes > 3)
            continue;
        MidiEventQueue::Event event;
        const double offset = metadata.samplePosition / blockSampleRate;
        event.seconds = blockStart + offset;
        event.beat = blockBeat + offset * beatsPerSecond;
        event.size = (uint8_t) metadata.numBytes;
        for (int b = 0; b < metadata.numBytes; ++b)
            event.bytes[b] = metadata.data[b];
        takeQueue.push (event);
    }
    processedSeconds.store (blockStart + n / blockSampleRate, std::memory_order_relaxed);
}

void MoonwhisperProcessor::drainTakes()
{
    takeRecorder.drain (takeQueue, processedSeconds.load (std::memory_order_relaxed));
}

void MoonwhisperProcessor::startNewTake()
{
    drainTakes();
    takeRecorder.startNewTake();
}

void MoonwhisperProcessor::keepEarlierTakes (const TakeRecorder& earlier)
{
    drainTakes();
    takeRecorder.keepEarlierTakes (earlier);
}

juce::MemoryBlock MoonwhisperProcessor::takeFileBytes (size_t index) const
{
    const auto& takes = takeRecorder.getTakes();
    if (index >= takes.size())
        return {};
    const auto& take = takes[index];
    const bool bends = std::any_of (take.events.begin(), take.events.end(),
                                    [] (const Take::Event& e) { return (e.bytes[0] & 0xF0) == 0xE0; });
    const int bendRange = bends ? (int) readTrackerSettings().bendRange : 0;
    const double bpm = juce::jlimit (20.0, 400.0, hostBpm.load (std::memory_order_relaxed));
    // Sung while the host played: the file starts on the bar line (4/4) before the first note,
    // so a clip dropped on that bar lines up with what was sung over it.
    double lead = 0.0;
    if (! take.events.empty() && std::isfinite (take.events.front().beat))
        lead = std::fmod (std::max (0.0, take.events.front().beat), 4.0) * 60.0 / bpm;
    return MidiFileWriter::bytes (take, bpm, bendRange, lead);
}

bool MoonwhisperProcessor::writeTake (size_t index, const juce::File& file) const
{
    if (index >= takeRecorder.getTakes().size())
        return false;
    const auto bytes = takeFileBytes (index);
    // Into a temporary file first, then put in place: a failed write leaves no half file.
    juce::TemporaryFile temporary (file);
    return temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) && temporary.overwriteTargetFileWithTemporary();
}

MoonwhisperProcessor::SavedTakes MoonwhisperProcessor::writeAllTakes (const juce::File& folder) const
{
    SavedTakes saved;
    const auto& takes = takeRecorder.getTakes();
    if (takes.empty() || ! folder.createDirectory())
        return saved;
    saved.complete = true;
    juce::StringArray used;   // names given to takes of this set
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto bytes = takeFileBytes (i);
        const auto stem = juce::File::createFileWithoutCheckingPath (takeFileName (takes[i])).getFileNameWithoutExtension();
        juce::File kept;   // the first file of someone else's in the way
        for (int n = 1;; ++n)
        {
            // Two takes begun within one second, or a file in the way: "... (2).mid" and on.
            const auto name = n == 1 ? stem + ".mid" : stem + " (" + juce::String (n) + ").mid";
            const auto file = folder.getChildFile (name);
            if (used.contains (name))
                continue;
            if (file.exists())
            {
                juce::MemoryBlock there;
                if (file.existsAsFile() && file.loadFileAsData (there) && there == bytes)
                {
                    used.add (name);
                    ++saved.alreadyThere;
                    break;
                }
                if (kept == juce::File())
                    kept = file;
                continue;
            }
            used.add (name);
            if (! writeTake (i, file))
            {
                saved.complete = false;
                break;
            }
            ++saved.written;
            if (kept != juce::File())
                saved.keptBeside.push_back ({ kept, file });
            break;
        }
    }
    return saved;
}

juce::String MoonwhisperProcessor::takeFileName (const Take& take)
{
    return "MOONWHISPER take " + juce::Time (take.startedAt).formatted ("%Y-%m-%d %H-%M-%S") + ".mid";
}

juce::File MoonwhisperProcessor::fileForDrag()
{
    const auto& takes = takeRecorder.getTakes();
    if (takes.empty())
        return {};
    const auto folder = dragFolder.getFile();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return {};
    const auto file = folder.getChildFile (takeFileName (takes.front()));
    return writeTake (0, file) ? file : juce::File();
}
