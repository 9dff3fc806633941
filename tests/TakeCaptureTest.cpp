// The processor's takes: what it writes while a voice sings, kept by the message thread,
// split where the singer paused, surviving the window.
#include "ConverterFixture.h"
#include "PlayingHost.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"
#include "core/plugin/MidiFileWriter.h"
#include "core/plugin/TakeSaver.h"
#include "tools/convert/Converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

namespace
{
constexpr double rate = 44100.0;

std::vector<MidiRecord> notesOnly (const std::vector<MidiRecord>& records)
{
    std::vector<MidiRecord> out;
    for (const auto& r : records)
        if ((r.status & 0xE0) == 0x80)
            out.push_back (r);
    return out;
}
} // namespace

// Two sung phrases 4 s apart, in Free mode (bends too) and in Drums: two takes, the newest
// first, holding the notes the processor wrote, each at its time from the take's first note.
TEST (Takes, HoldWhatTheProcessorWroteSplitAtThePause)
{
    for (const bool drums : { false, true })
    {
        ProcessorHarness h (rate, 512);
        h.setParameter ("pitchMode", 2);
        std::vector<float> phrase = drums ? testsignals::beatbox ("khkh", rate, 7)
                                          : testsignals::melody ({ 60, 64, -1, 67 }, rate, 0.3);
        if (drums)
        {
            h.setParameter ("mode", 1);
            for (const auto& [pad, hit, seed] : { std::tuple { 0, "k", 10u }, std::tuple { 2, "h", 20u } })
            {
                h.processor.setTeachPad (pad);
                h.run (testsignals::beatbox (hit, rate, seed));
                h.processor.setTeachPad (-1);
            }
            h.run (std::vector<float> ((size_t) (4.0 * rate), 0.0f));
            h.processor.drainTakes();
            h.processor.startNewTake();
        }
        const size_t takesBefore = h.processor.getTakeRecorder().getTakes().size();
        std::vector<float> signal = phrase;
        const size_t pauseStart = signal.size();
        signal.resize (signal.size() + (size_t) (4.0 * rate), 0.0f);
        const size_t secondStart = signal.size();
        signal.insert (signal.end(), phrase.begin(), phrase.end());
        signal.resize (signal.size() + (size_t) rate, 0.0f);

        const long long base = h.samplesDone;
        const auto written = h.run (signal);
        h.processor.drainTakes();
        const auto& takes = h.processor.getTakeRecorder().getTakes();
        ASSERT_EQ (takes.size(), takesBefore + 2) << (drums ? "drums" : "melody");
        EXPECT_EQ (h.processor.getDroppedTakeEvents(), 0u);

        // Each take against the notes written in its half (the pause falls in the middle).
        const long long boundary = (long long) (pauseStart + secondStart) / 2;
        for (int half = 0; half < 2; ++half)
        {
            std::vector<MidiRecord> expected;
            for (const auto& r : notesOnly (written))
                if ((r.position - base < boundary) == (half == 0))
                    expected.push_back (r);
            ASSERT_FALSE (expected.empty());
            const auto& take = takes[(size_t) (1 - half)];
            std::vector<Take::Event> kept;
            for (const auto& e : take.events)
                if ((e.bytes[0] & 0xE0) == 0x80)
                    kept.push_back (e);
            ASSERT_EQ (kept.size(), expected.size()) << "half " << half;
            for (size_t i = 0; i < kept.size(); ++i)
            {
                EXPECT_EQ (kept[i].bytes[0], expected[i].status) << i;
                EXPECT_EQ (kept[i].bytes[1], expected[i].data1) << i;
                EXPECT_NEAR (kept[i].seconds, (double) (expected[i].position - expected[0].position) / rate, 1e-9) << i;
                EXPECT_TRUE (kept[i].beat != kept[i].beat) << "no host playing: no beat";
            }
        }
        if (! drums)
        {
            int bends = 0;
            for (const auto& e : takes[0].events)
                bends += (e.bytes[0] & 0xF0) == 0xE0 ? 1 : 0;
            EXPECT_GT (bends, 0) << "Free mode's bends come too";
        }
    }
}

// Sung while a host plays (90 bpm, from beat 6.5): every event knows its beat, and the take's
// file, at the host's tempo, starts on the bar line before the first note, so a clip dropped on
// that bar puts each note on the beat it was sung over.
TEST (Takes, SungOverAPlayingHostLineUpWithItsBars)
{
    ProcessorHarness h (rate, 512);
    PlayingHost host (h.samplesDone, rate, 90.0, 6.5);
    h.processor.setPlayHead (&host);
    auto sung = testsignals::melody ({ 60, 64, 67 }, rate, 0.4);
    sung.resize (sung.size() + (size_t) rate / 2, 0.0f);
    const auto written = notesOnly (h.run (sung));
    h.processor.drainTakes();
    ASSERT_EQ (h.processor.getTakeRecorder().getTakes().size(), 1u);
    const auto& take = h.processor.getTakeRecorder().getTakes()[0];
    ASSERT_EQ (take.events.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_NEAR (take.events[i].beat, 6.5 + (double) written[i].position / rate * 1.5, 1e-9) << i;

    const auto file = juce::File::createTempFile (".mid");
    ASSERT_TRUE (h.processor.writeTake (0, file));
    juce::FileInputStream in (file);
    juce::MidiFile midiFile;
    ASSERT_TRUE (midiFile.readFrom (in));
    file.deleteFile();
    const double ticksPerBeat = midiFile.getTimeFormat();
    juce::MidiMessageSequence tempos;
    midiFile.findAllTempoEvents (tempos);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1e-6);
    std::vector<double> noteOnBeats, expected;
    for (const auto* holder : *midiFile.getTrack (0))
        if (holder->message.isNoteOn())
            noteOnBeats.push_back (holder->message.getTimeStamp() / ticksPerBeat);
    const double barLine = std::floor (take.events.front().beat / 4.0) * 4.0;
    for (const auto& e : take.events)
        if ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
            expected.push_back (e.beat - barLine);
    ASSERT_EQ (noteOnBeats.size(), 3u);
    ASSERT_EQ (noteOnBeats.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (noteOnBeats[i], expected[i], 1.0 / ticksPerBeat) << i;
    h.processor.setPlayHead (nullptr);
}

// The takes live in the processor: a window opened and closed again changes nothing.
TEST (Takes, OutliveTheWindow)
{
    ProcessorHarness h (rate, 512);
    h.run (testsignals::melody ({ 60, 62 }, rate, 0.3));
    delete h.processor.createEditorIfNeeded();
    h.processor.drainTakes();
    ASSERT_EQ (h.processor.getTakeRecorder().getTakes().size(), 1u);
    EXPECT_GE (h.processor.getTakeRecorder().getTakes()[0].events.size(), 3u) << "two notes, the second still held";
}

namespace
{
// The channel messages of a MIDI file's first track but its controllers (the bend range's
// RPN), from its first note-on, in ticks from that note-on.
std::vector<std::pair<int, std::vector<juce::uint8>>> fromFirstNote (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (in));
    std::vector<std::pair<int, std::vector<juce::uint8>>> out;
    const auto* track = file.getTrack (0);
    if (track == nullptr)
        return out;
    double first = -1.0;
    for (const auto* holder : *track)
    {
        const auto& m = holder->message;
        if (first < 0.0 && m.isNoteOn())
            first = m.getTimeStamp();
        if (first < 0.0 || m.isMetaEvent() || m.isController())
            continue;
        out.push_back ({ (int) std::lround (m.getTimeStamp() - first),
                         std::vector<juce::uint8> (m.getRawData(), m.getRawData() + m.getRawDataSize()) });
    }
    return out;
}
} // namespace

// A take written as a file is the converter's Live file of the same audio, from the first
// note on: the same events (Free mode's bends too), one MIDI file writer for both.
TEST_F (ConverterFixture, ATakesFileIsTheConvertersLiveFile)
{
    juce::WavAudioFormat wav;
    auto sung = testsignals::melody ({ -1, 57, 60, 60, 64, -1, 67, 65, 64, 62 }, rate, 0.2);
    sung.resize (sung.size() + (size_t) rate / 2, 0.0f);
    const auto input = writeAudio ("take.wav", sung, rate, 1, wav, 32);   // float: the same samples
    const auto output = folder.getChildFile ("take.mid");
    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--tracking", "live", "--pitchMode", "Free", "-o",
                                            output.getFullPathName() }, options, error)) << error;
    ASSERT_EQ (Converter::run (options).exitCode, 0);
    juce::MemoryBlock converted;
    ASSERT_TRUE (output.loadFileAsData (converted));

    ProcessorHarness h (rate, 512, 1, 1);
    h.setParameter ("pitchMode", 2);
    h.run (sung);
    h.processor.drainTakes();
    ASSERT_EQ (h.processor.getTakeRecorder().getTakes().size(), 1u);
    const auto taken = MidiFileWriter::bytes (h.processor.getTakeRecorder().getTakes()[0], 120.0, 2);

    const auto expected = fromFirstNote (converted), got = fromFirstNote (taken);
    ASSERT_GT (expected.size(), 10u);
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR (got[i].first, expected[i].first, 1) << i << ": ticks from the first note (each rounded on its own)";
        EXPECT_EQ (got[i].second, expected[i].second) << i;
    }
}

// The newest take as a file to drag out: named after its time, the same file while the take
// is unchanged, and gone with the processor. A file that cannot be written is refused.
TEST (Takes, WrittenForADragAndGoneWithTheProcessor)
{
    juce::File dragged;
    {
        ProcessorHarness h (rate, 512);
        EXPECT_EQ (h.processor.fileForDrag(), juce::File()) << "no take, nothing to drag";
        auto sung = testsignals::melody ({ 60, 64, -1, 67 }, rate, 0.3);
        sung.resize (sung.size() + (size_t) rate / 2, 0.0f);
        h.run (sung);
        h.processor.drainTakes();
        dragged = h.processor.fileForDrag();
        ASSERT_TRUE (dragged.existsAsFile());
        EXPECT_TRUE (dragged.getFileName().startsWith ("MOONWHISPER take ")) << dragged.getFileName();
        EXPECT_TRUE (dragged.hasFileExtension (".mid"));
        EXPECT_EQ (h.processor.fileForDrag(), dragged);

        juce::FileInputStream in (dragged);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in));
        int notes = 0;
        for (const auto* holder : *file.getTrack (0))
            notes += holder->message.isNoteOn() ? 1 : 0;
        EXPECT_EQ (notes, 3);

        EXPECT_FALSE (h.processor.writeTake (0, juce::File ("/nonexistent-folder/take.mid")));
        EXPECT_FALSE (h.processor.writeTake (1, dragged.getSiblingFile ("second.mid"))) << "there is one take";
        EXPECT_FALSE (dragged.getSiblingFile ("second.mid").exists());
    }
    EXPECT_FALSE (dragged.exists()) << "the processor's temporary files go with it";
    EXPECT_FALSE (dragged.getParentDirectory().exists());
}

// "Save all takes...": every take into the folder, each under its own name (two takes heard
// within one second get a number).
TEST (Takes, AllSavedIntoAFolder)
{
    ProcessorHarness h (rate, 512);
    const auto phrase = testsignals::melody ({ 60, 64 }, rate, 0.3);
    std::vector<float> signal = phrase;
    signal.resize (signal.size() + (size_t) (4.0 * rate), 0.0f);
    signal.insert (signal.end(), phrase.begin(), phrase.end());
    signal.resize (signal.size() + (size_t) rate / 2, 0.0f);
    h.run (signal);
    h.processor.drainTakes();
    ASSERT_EQ (h.processor.getTakeRecorder().getTakes().size(), 2u);

    juce::TemporaryFile temporary ("takes");
    const auto folder = temporary.getFile();
    const auto saved = h.processor.writeAllTakes (folder);
    ASSERT_TRUE (saved);
    EXPECT_TRUE (saved.keptBeside.empty()) << "a name shared by two takes of the set is no file of the user's";
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.mid");
    EXPECT_EQ (files.size(), 2);
    for (const auto& f : files)
        EXPECT_TRUE (f.getFileName().startsWith ("MOONWHISPER take ")) << f.getFileName();
    folder.deleteRecursively();
}

// "Save all takes..." into a folder that already holds a file under the take's name: the
// user's own file (an edited copy) is never replaced, the take goes beside it under a free
// name and the message says which; a file that already holds the very take is left alone, so
// saving twice makes no copies.
TEST (Takes, SavingAllIntoAFolderReplacesNoFile)
{
    ProcessorHarness h (rate, 512);
    auto sung = testsignals::melody ({ 60, 64 }, rate, 0.3);
    sung.resize (sung.size() + (size_t) rate / 2, 0.0f);
    h.run (sung);
    h.processor.drainTakes();
    ASSERT_EQ (h.processor.getTakeRecorder().getTakes().size(), 1u);

    juce::TemporaryFile temporary ("takes");
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto users = folder.getChildFile (MoonwhisperProcessor::takeFileName (h.processor.getTakeRecorder().getTakes()[0]));
    const auto stem = users.getFileNameWithoutExtension();
    const juce::String edited = "the user's edited copy";
    ASSERT_TRUE (users.replaceWithText (edited));

    const auto saved = h.processor.writeAllTakes (folder);
    ASSERT_TRUE (saved);
    EXPECT_EQ (users.loadFileAsString(), edited) << "the user's file is kept as it was";
    const auto beside = folder.getChildFile (stem + " (2).mid");
    juce::MemoryBlock besideBytes;
    ASSERT_TRUE (beside.loadFileAsData (besideBytes));
    EXPECT_TRUE (besideBytes == h.processor.takeFileBytes (0)) << "the take went beside it";
    EXPECT_EQ (saved.written, 1);
    EXPECT_EQ (saved.alreadyThere, 0);
    ASSERT_EQ (saved.keptBeside.size(), 1u);
    EXPECT_EQ (saved.keptBeside[0].kept, users);
    EXPECT_EQ (saved.keptBeside[0].written, beside);
    const auto message = TakeSaver::describe (saved, folder);
    EXPECT_TRUE (message.contains ("\"" + users.getFileName() + "\" was already in " + folder.getFullPathName())) << message;
    EXPECT_TRUE (message.contains ("saved beside it as \"" + beside.getFileName() + "\"")) << message;

    // Saved again: the take is there already; nothing is written, nothing to say.
    const auto again = h.processor.writeAllTakes (folder);
    EXPECT_TRUE (again);
    EXPECT_EQ (again.written, 0);
    EXPECT_EQ (again.alreadyThere, 1);
    EXPECT_TRUE (again.keptBeside.empty());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_EQ (TakeSaver::describe (again, folder), juce::String());

    // The copy beside it edited too: the take goes to the next free name.
    ASSERT_TRUE (beside.replaceWithText (edited));
    const auto third = h.processor.writeAllTakes (folder);
    ASSERT_EQ (third.keptBeside.size(), 1u);
    EXPECT_EQ (third.keptBeside[0].kept, users);
    EXPECT_EQ (third.keptBeside[0].written, folder.getChildFile (stem + " (3).mid"));
    EXPECT_EQ (users.loadFileAsString(), edited);
    EXPECT_EQ (beside.loadFileAsString(), edited);

    // Several at once are listed one to a line; a folder that cannot be made is said.
    MoonwhisperProcessor::SavedTakes many;
    many.complete = true;
    many.keptBeside = { { folder.getChildFile ("a.mid"), folder.getChildFile ("a (2).mid") },
                        { folder.getChildFile ("b.mid"), folder.getChildFile ("b (2).mid") } };
    const auto listed = TakeSaver::describe (many, folder);
    EXPECT_TRUE (listed.contains ("\na.mid  ->  a (2).mid\nb.mid  ->  b (2).mid")) << listed;
    const juce::File nowhere ("/proc/no-such-folder");
    const auto failed = h.processor.writeAllTakes (nowhere);
    EXPECT_FALSE (failed);
    EXPECT_TRUE (TakeSaver::describe (failed, nowhere).startsWith ("Could not save")) << TakeSaver::describe (failed, nowhere);
    folder.deleteRecursively();
}

// The folder chooser of "Save all takes..." says what its button does, and takes the folder
// it shows unless another is chosen.
TEST (Takes, TheFolderChooserSavesHere)
{
    juce::TemporaryFile temporary ("folder");
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto browser = TakeSaver::makeFolderBrowser (folder);
    EXPECT_EQ (browser->getActionVerb(), "Save here");
    EXPECT_EQ (browser->getSelectedFile (0), folder);
    EXPECT_TRUE (browser->currentFileIsValid());
    EXPECT_TRUE (browser->isSaveMode()) << "a new folder can be named or made";
    folder.deleteRecursively();
}
