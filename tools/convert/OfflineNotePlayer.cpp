/*
 * Flattens the notes into one list of events sorted by file sample, and uses that list twice. The
 * MIDI sink gets all of it first; then, if there is an audio sink, the same events drive the synth
 * while the input is read again block by block. A read or write error in the audio pass therefore
 * comes after the MIDI has been sent.
 */
#include "tools/convert/OfflineNotePlayer.h"

#include "core/tracking/NotePlayer.h"
#include "sound/MelodySynth.h"
#include "tools/convert/AudioTail.h"
#include "tools/convert/ConversionInputs.h"

#include <algorithm>
#include <utility>

juce::String OfflineNotePlayer::play (const std::vector<SegmentedNote>& notes, const TrackerSettings& settings, bool monitor,
                                      bool sound, juce::AudioFormatReader& reader, const juce::File& file, int blockSize,
                                      float gain, const MidiSink& sink, const ConversionProgress& progress,
                                      const AudioSink& audio)
{
    // The notes as note events, in time order: bends, note-on, bends while held, note-off.
    std::vector<std::pair<juce::int64, NoteEvent>> events;
    for (const auto& note : notes)
    {
        // The opening bend is queued before the note-on at the same sample, so the note starts
        // already bent. The loop further down begins at 1 because this bend is index 0.
        if (settings.pitchMode == TrackerSettings::Free && ! note.bends.empty())
            events.emplace_back (note.start, NoteEvent { NoteEvent::PitchBend, 0, 0, note.bends.front().value });
        events.emplace_back (note.start, NoteEvent { NoteEvent::NoteOn, note.note, note.velocity, 8192 });
        for (size_t b = 1; b < note.bends.size(); ++b)
            events.emplace_back (note.bends[b].position, NoteEvent { NoteEvent::PitchBend, 0, 0, note.bends[b].value });
        events.emplace_back (note.end, NoteEvent { NoteEvent::NoteOff, note.note, 0, 8192 });
    }
    // The sort has to be stable: events at one sample keep the order they were added in. When one
    // note ends at 500 and the next starts at 500, the note-off still comes first.
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    if (sink)
        for (const auto& [position, event] : events)
            sendNoteEvent (event, [&, at = position] (uint8_t status, uint8_t data1, uint8_t data2) {
                sink (juce::MidiMessage (status, data1, data2), at);
            });
    if (! audio)
        return {};

    const double rate = reader.sampleRate;
    const juce::int64 total = reader.lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, blockSize);
    MelodySynth synth;
    synth.prepare (rate);
    juce::AudioBuffer<float> out (2, blockSize);
    AudioTail tail (audio, rate);
    size_t next = 0;
    for (juce::int64 position = 0; position < total || ! tail.finished(); position += blockSize)
    {
        // Once the input is used up this is 0, and whole blocks without input follow until the
        // tail has finished.
        const int fromFile = (int) juce::jlimit<juce::int64> (0, blockSize, total - position);
        const int n = fromFile > 0 ? fromFile : blockSize;
        out.setSize (2, n, false, false, true);
        out.clear();
        if (fromFile > 0)
        {
            if (! ConversionInputs::readBlock (reader, buffer, position, n, gain))
                return ConversionInputs::damaged (file);
            // A mono file has its one channel copied to both sides; of more than two channels, the
            // first two are used.
            if (monitor)
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, 0, buffer, juce::jmin (ch, buffer.getNumChannels() - 1), 0, n);
        }
        float* left = out.getWritePointer (0);
        float* right = out.getWritePointer (1);
        int done = 0;
        // The block is rendered in pieces cut at the events. With a block of 512 at position 1024
        // and an event at 1100, 76 samples are rendered, the event is played, then the other 436
        // follow.
        while (done < n)
        {
            while (next < events.size() && events[next].first <= position + done)
            {
                playOnSynth (events[next++].second, settings.bendRange, synth);
            }
            const juce::int64 until = next < events.size() ? std::min<juce::int64> (events[next].first, position + n) : position + n;
            const int length = (int) std::max<juce::int64> (1, until - position - done);
            // With the sound off the events are still used up, but the synth adds nothing to the
            // output.
            if (sound)
                synth.render (left + done, right + done, length);
            done += length;
        }
        // Blocks with input go straight to the sink; later ones go through the tail, whose state
        // ends the outer loop.
        if (fromFile > 0 ? ! audio (out, n) : ! tail.add (out, 0, n))
            return "cannot write the audio output";
        if (progress && fromFile > 0)
            progress (0.5 + 0.5 * (double) (position + n) / (double) std::max<juce::int64> (total, 1));
    }
    return {};
}
