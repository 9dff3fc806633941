/*
 * Drives the converter from end to end: synthetic signals are written as audio files into a
 * temporary folder, command-line arguments are parsed into ConverterOptions, Converter::run or
 * BatchConverter::run does the work, and the files and results that come back are checked against
 * the signal's known notes. ConverterFixture supplies the folder and the helpers that write and
 * read audio, and the free functions read MIDI, CSV and JSON files back into plain note lists that
 * can be compared. Several tests run the plug-in's processor on the same signal and hold the
 * converter to its output. Many tests convert more than once inside one folder, so the order of
 * writing, reading and deleting files matters.
 */
#include "ProcessorHarness.h"
#include "TestSignals.h"
#include "core/plugin/MoonwhisperProcessor.h"
#include "tools/convert/BatchConverter.h"
#include "tools/convert/Converter.h"
#include "tools/convert/ConverterOptions.h"
#include "tools/convert/GridQuantizer.h"
#include "tools/convert/MidiFileWriter.h"
#include "tools/convert/ParameterText.h"
#include "tools/convert/PianoRoll.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace
{
// GoogleTest builds a new fixture object for each test, so each test works in a folder of its own,
// and counts of the files in it can be exact. The static helpers need no folder; the others put
// their files into it.
class ConverterFixture : public ::testing::Test
{
protected:
    // createTempFile only picks an unused name in the system's temporary directory and creates
    // nothing there, which is why SetUp still has to make the folder.
    juce::File folder = juce::File::createTempFile ("moonwhisper-convert-test");

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // folder. TearDown is still called after that.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes `signal` into every channel of an audio file of the given format.
    juce::File writeAudio (const juce::String& name, const std::vector<float>& signal, double rate, int channels,
                           juce::AudioFormat& format, int bits = 24)
    {
        // The File is returned even when no writer could be made. The failure is then recorded by
        // a non-fatal EXPECT, because ASSERT macros cannot be used in a function that returns a
        // value, and the caller goes on with a file that holds no audio.
        auto file = folder.getChildFile (name);
        // Ownership passes in two steps: the unique_ptr keeps the stream while the writer is being
        // made, and gives it up only once a writer exists. If createWriterFor returns null, the
        // stream is still owned here and is closed on return.
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
        // The check must come before stream.release(), since a null writer has taken nothing over
        // and the stream would leak if it were released first.
        EXPECT_NE (writer, nullptr);
        if (writer == nullptr)
            return file;
        stream.release();   // the writer owns it now
        // JUCE buffers are indexed with int, hence the casts. The buffer holds the same signal
        // once per channel, so a mono and a stereo file of one signal carry the same music.
        juce::AudioBuffer<float> buffer (channels, (int) signal.size());
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, signal.data(), (int) signal.size());
        // The float samples are rounded to the file's bit depth here, so tests that compare audio
        // with the original signal need a small tolerance. The header gets its final length when
        // the writer is destroyed at the end of this function, so the file is complete only after
        // the return.
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    // Converts with the given arguments plus --audio-out and returns the sound written (empty,
    // after a failure, when none was); `rate` receives the file's sample rate.
    juce::AudioBuffer<float> convertWithAudioOut (juce::StringArray args, double* rate = nullptr)
    {
        // The name is the same for each call in a test, so the file of an earlier call is deleted
        // first; otherwise a run that wrote nothing would be judged by the sound of the run before
        // it.
        auto out = folder.getChildFile ("heard.wav");
        out.deleteFile();
        // args is a copy, so adding the option leaves the caller's list unchanged.
        args.addArray ({ "--audio-out", out.getFullPathName() });
        ConverterOptions o;
        juce::String error;
        // The checks here are EXPECT and not ASSERT because this helper returns a value. After a
        // failed check it goes on, and the caller's own assertions on the returned buffer see what
        // came of it.
        EXPECT_TRUE (ConverterOptions::parse (args, o, error)) << error;
        const auto r = Converter::run (o);
        EXPECT_EQ (r.exitCode, 0) << r.error;
        juce::AudioBuffer<float> audio;
        juce::WavAudioFormat wav;
        // The reader takes over the released stream. The final true makes createReaderFor delete
        // the stream as well when the data cannot be opened, so neither outcome leaks it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (out.createInputStream().release(), true));
        if (reader == nullptr)
        {
            ADD_FAILURE() << "no audio written";
            return audio;
        }
        if (rate != nullptr)
            *rate = reader->sampleRate;
        // The buffer takes its size from the file, so callers can check the channel count and the
        // length of what was really written. The read starts at sample 0 and fills the whole
        // buffer.
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    // Five slots of 0.4 s: a rest, E4, G4, a rest and C5, so 2.0 s in all with the first note at
    // 0.4 s. The three pitches belong to C major, so the default key and scale leave them as they
    // are, and most tests can expect exactly 64, 67, 72.
    static std::vector<float> tune (double rate)
    {
        auto s = testsignals::melody ({ -1, 64, 67, -1, 72 }, rate, 0.4);
        return s;
    }

    // Leaves all but the two paths at its default. An empty output means that the MIDI file goes
    // beside the input under the input's name. Since the options are not parsed, tests can also
    // set combinations here that the command line would refuse.
    static ConverterOptions optionsFor (const juce::File& input, const juce::File& output = {})
    {
        ConverterOptions o;
        o.input = input;
        o.output = output;
        return o;
    }
};

// Reduces a result to its pitches in order, so that one EXPECT_EQ against a vector checks the
// number, the order and the pitch of the notes together.
std::vector<int> notesOf (const ConversionResult& r)
{
    std::vector<int> notes;
    for (const auto& n : r.notes)
        notes.push_back (n.note);
    return notes;
}
} // namespace

TEST (Converter, ParameterValuesAreCheckedAgainstTheParameters)
{
    // One processor serves all the cases, so accepted values stay set from one case to the next.
    // Each accepted case reads back only the parameter it has just set.
    MoonwhisperProcessor p;
    // raw is the parameter's real value, not the normalised 0 to 1. For a choice parameter that is
    // the index of the choice: F# is 6 counted from C, and bend range "24" is index 2. For octave
    // and gate it is the number itself. Cases with ok false do not look at raw.
    struct Case { const char* id; const char* text; bool ok; float raw; };
    // The accepted texts show that case does not matter ("f#", "blues", "drums"). The refused ones
    // cover an unknown name, a number outside the range, a fraction for the whole-number octave,
    // text that is no number, "nan" and an empty text.
    const Case cases[] = {
        { "key", "f#", true, 6 },        { "key", "H", false, 0 },
        { "key", "A#", true, 10 },   // what --key Bb reads as
        { "scale", "blues", true, 7 },   { "scale", "Lydian", false, 0 },
        { "pitchMode", "Free", true, 2 }, { "mode", "drums", true, 1 },
        { "bendRange", "24", true, 2 },  { "bendRange", "5", false, 0 },
        { "octave", "-2", true, -2 },    { "octave", "3", false, 0 },
        { "octave", "1.5", false, 0 },   { "gate", "0.05", true, 0.05f },
        { "gate", "0.5", false, 0 },     { "gate", "abc", false, 0 },
        { "gate", "nan", false, 0 },     { "gate", "", false, 0 },
    };
    for (const auto& c : cases)
    {
        // apply reports through its return value: an empty string means that the value was set,
        // anything else is the message for the user. The message has to begin with the rejected
        // text and the option's name, so that a user can find the wrong argument.
        const auto error = ParameterText::apply (p, c.id, c.text);
        EXPECT_EQ (error.isEmpty(), c.ok) << c.id << " " << c.text << ": " << error;
        // getRawParameterValue points to an atomic float, hence load(). The tolerance of 1e-4
        // leaves room for rounding between the normalised and the real value, as with 0.05 for the
        // gate.
        if (c.ok)
            EXPECT_NEAR (p.parameters.getRawParameterValue (c.id)->load(), c.raw, 1e-4) << c.id;
        else
            EXPECT_TRUE (error.startsWith ("invalid value '" + juce::String (c.text) + "' for --" + c.id)) << error;
    }
}

TEST_F (ConverterFixture, ConvertsWavAiffAndFlacAtTheirOwnRates)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // format points to one of the three format objects above, which therefore have to outlive the
    // table.
    struct Case { juce::String name; juce::AudioFormat* format; double rate; int channels; int block; };
    // Each case changes the container, the rate, the channel count and the block size together.
    // The block sizes 512, 441 and 64 differ on purpose of coverage: the notes expected below are
    // the same for all three, so they must not depend on how the input is cut into blocks.
    const Case cases[] = {
        { "mono.wav", &wav, 44100.0, 1, 512 },
        { "stereo.aiff", &aiff, 48000.0, 2, 441 },
        { "song.flac", &flac, 22050.0, 1, 64 },
    };
    for (const auto& c : cases)
    {
        auto input = writeAudio (c.name, tune (c.rate), c.rate, c.channels, *c.format);
        auto options = optionsFor (input);
        options.blockSize = c.block;
        const auto result = Converter::run (options);
        // ASSERT ends the whole test at the first failing format, since the code below reads
        // result.notes and a MIDI file that would not be there.
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        EXPECT_EQ (result.sampleRate, c.rate);
        EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 })) << c.name;

        // The MIDI file sits next to the input and carries the same notes at 1920 ticks/s.
        auto midiFile = input.withFileExtension (".mid");
        ASSERT_TRUE (midiFile.existsAsFile()) << c.name;
        juce::FileInputStream in (midiFile);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in));
        // 960 ticks per quarter together with the 0.5 s per quarter checked further down give the
        // 1920 ticks per second used for the onsets.
        EXPECT_EQ (file.getTimeFormat(), 960);
        ASSERT_EQ (file.getNumTracks(), 1);
        // Pairs of tick and note number. The time stamps stay in ticks, because the file is read
        // without converting them to seconds.
        std::vector<std::pair<double, int>> ons;
        double tempo = 0;
        for (const auto* e : *file.getTrack (0))
        {
            if (e->message.isNoteOn())
                ons.emplace_back (e->message.getTimeStamp(), e->message.getNoteNumber());
            if (e->message.isTempoMetaEvent())
                tempo = e->message.getTempoSecondsPerQuarterNote();
        }
        EXPECT_DOUBLE_EQ (tempo, 0.5);
        // Has to be fatal, because the loop below uses the same index for ons and for
        // result.notes.
        ASSERT_EQ (ons.size(), 3u);
        // Exact equality is right here: the file holds the start rounded to a whole tick. A note
        // at 0.4 s, for example, sits at tick 768.
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ (ons[i].first, std::round (result.notes[i].startSeconds * 1920.0)) << c.name;
        // The signal begins with a rest of 0.4 s, so this catches a constant shift of all notes,
        // which the comparison of the file with the result cannot see.
        EXPECT_NEAR (result.notes[0].startSeconds, 0.4, 0.04) << "the first note starts with the sound";
    }
}

TEST_F (ConverterFixture, ClosesANoteThatSoundsToTheEnd)
{
    juce::WavAudioFormat wav;
    // 22050 samples at 44.1 kHz are exactly 0.5 s, with no silence after them, so the end of the
    // note is also the end of the file.
    auto input = writeAudio ("held.wav", testsignals::sine (440.0, 44100.0, 22050, 0.5f), 44100.0, 1, wav);
    // Both runs below write this one MIDI file. What is read at the end is therefore the output of
    // the second run, the live one.
    auto output = folder.getChildFile ("held.mid");

    // Offline tracking ends the note where its sound ends, within half an analysis window.
    {
        // The offline end may differ by up to 15 ms, since it is found from the sound. The live
        // end further down has a tolerance of only 1e-9, because there the converter sets it to
        // the length of the file.
        const auto offline = Converter::run (optionsFor (input, output));
        ASSERT_EQ (offline.exitCode, 0) << offline.error;
        ASSERT_EQ (notesOf (offline), (std::vector<int> { 69 }));
        EXPECT_NEAR (offline.notes[0].startSeconds + offline.notes[0].durationSeconds, 0.5, 0.015);
    }

    // The live tracker still holds it when the file ends: the converter closes it there.
    auto options = optionsFor (input, output);
    options.tracking = ConverterOptions::Tracking::live;
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;
    ASSERT_EQ (notesOf (result), (std::vector<int> { 69 }));
    EXPECT_NEAR (result.notes[0].startSeconds + result.notes[0].durationSeconds, 0.5, 1e-9);

    juce::FileInputStream in (output);
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));
    // Counting both kinds of event shows that the note is closed exactly once: a missing note-off
    // would leave it hanging in a player, and a second one would mean that both the tracker and
    // the converter had closed it.
    int ons = 0, offs = 0;
    double lastOff = -1;
    for (const auto* e : *file.getTrack (0))
    {
        ons += e->message.isNoteOn() ? 1 : 0;
        if (e->message.isNoteOff())
        {
            ++offs;
            lastOff = e->message.getTimeStamp();
        }
    }
    EXPECT_EQ (ons, 1);
    EXPECT_EQ (offs, 1);
    // The end at 0.5 s times 1920 ticks per second gives tick 960.
    EXPECT_EQ (lastOff, 960.0);
}

// "--tracking live" writes what the plug-in writes, event for event and sample for sample.
TEST_F (ConverterFixture, LiveTrackingIsThePluginsOutput)
{
    juce::WavAudioFormat wav;
    // Includes a repeated note and a rest, so the comparison covers re-attacks and note ends as
    // well as plain steps between pitches.
    const auto sung = testsignals::melody ({ 57, 60, 60, 64, -1, 67, 65, 64, 62 }, 44100.0, 0.2);
    auto input = writeAudio ("live.wav", sung, 44100.0, 1, wav);
    // The numbers are the choice indexes of the parameter. The harness sets them directly, while
    // the converter gets the matching name from the small array below: 0 is Scale, 1 is Chromatic,
    // 2 is Free.
    for (int pitchMode : { 0, 1, 2 })
    {
        // A new harness for each mode, so no tracker state is carried over from the mode before.
        // It is fed the float signal itself while the converter reads the 24-bit file, so the
        // equality below also says that this rounding does not change an event.
        ProcessorHarness h (44100.0, 512, 1, 1);
        h.setParameter ("pitchMode", (float) pitchMode);
        std::vector<MidiRecord> expected = h.run (sung);

        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--tracking", "live", "--pitchMode",
                                                juce::String (std::array<const char*, 3> { "Scale", "Chromatic", "Free" }[(size_t) pitchMode]) },
                                              options, error)) << error;
        ASSERT_EQ (options.tracking, ConverterOptions::Tracking::live);
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << result.error;

        std::vector<MidiRecord> written;
        // The converter's events carry seconds. Multiplying by the rate and rounding turns them
        // back into the sample positions that the harness records: 0.2 s is sample 8820.
        for (int i = 0; i < result.events.getNumEvents(); ++i)
        {
            const auto& m = result.events.getEventPointer (i)->message;
            const auto position = (long long) std::llround (m.getTimeStamp() * 44100.0);
            // Three bytes are read from each message, which is the length of the note and
            // pitch-wheel messages. The second field of the record is filled with 0 and is not
            // compared.
            written.push_back ({ position, 0, m.getRawData()[0], m.getRawData()[1], m.getRawData()[2] });
        }
        ASSERT_EQ (written.size(), expected.size()) << "pitch mode " << pitchMode;
        // Guards against a hollow success: two empty lists would also be equal.
        ASSERT_GT (expected.size(), 10u);
        for (size_t i = 0; i < written.size(); ++i)
        {
            EXPECT_EQ (written[i].position, expected[i].position) << i;
            EXPECT_EQ (written[i].status, expected[i].status) << i;
            EXPECT_EQ (written[i].data1, expected[i].data1) << i;
            EXPECT_EQ (written[i].data2, expected[i].data2) << i;
        }
    }
}

// Offline tracking writes one note per sung note: the repeated notes of a nursery tune too,
// each starting where it was sung.
TEST_F (ConverterFixture, OfflineTrackingWritesTheSungNotes)
{
    // Written with -1 for the rest, so a note's index in this list is also the number of its 0.3 s
    // slot.
    const std::vector<int> tune { 60, 60, 67, 67, 69, 69, 67, 67, -1, 65, 65, 64, 64, 62, 62, 60 };
    // Each note sung for 260 ms, then 40 ms of breath.
    std::vector<float> sung;
    for (int note : tune)
    {
        // A rest is 260 ms of zeros and a note is 260 ms of voice. Both then go through the same
        // padding, so each slot has the same length and the onsets can be worked out from the
        // index alone.
        auto part = note < 0 ? std::vector<float> ((size_t) (0.26 * 44100.0), 0.0f)
                             : testsignals::voice (testsignals::midiToHz (note), 44100.0, (int) (0.26 * 44100.0));
        // resize fills with zeros, which is the breath that lets a repeated pitch be heard as a
        // new note. Without it the two notes of a pair would run into each other.
        part.resize ((size_t) (0.3 * 44100.0), 0.0f);
        sung.insert (sung.end(), part.begin(), part.end());
    }
    juce::WavAudioFormat wav;
    auto input = writeAudio ("twinkle.wav", sung, 44100.0, 1, wav);
    const auto result = Converter::run (optionsFor (input));
    ASSERT_EQ (result.exitCode, 0) << result.error;
    std::vector<int> expected;
    std::vector<double> onsets;
    // The rest is left out of the expected notes but still takes up its slot: the first 65 has
    // index 9 and so is expected at 2.7 s, not at 2.4 s.
    for (size_t i = 0; i < tune.size(); ++i)
        if (tune[i] >= 0)
        {
            expected.push_back (tune[i]);
            onsets.push_back (0.3 * (double) i);
        }
    // Fatal, since the loop that follows reads result.notes at each index of onsets.
    ASSERT_EQ (notesOf (result), expected);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (result.notes[i].startSeconds, onsets[i], 0.03) << "note " << i;
}

// Bass and baritone notes below the live detector's floor (about 86 Hz) are heard offline.
TEST_F (ConverterFixture, OfflineTrackingHearsLowVoices)
{
    juce::WavAudioFormat wav;
    // The notes run from about 65.4 Hz (36) to about 87.3 Hz (41). Testing them at 96 kHz too
    // matters because one period of such a note then spans more than twice as many samples, about
    // 1468 for note 36.
    for (double rate : { 44100.0, 96000.0 })
        for (int note : { 36, 38, 40, 41 })
        {
            // Both the note and the rate are part of the name, so each round writes a file of its
            // own.
            auto input = writeAudio ("low" + juce::String (note) + "-" + juce::String ((int) rate) + ".wav", testsignals::voice (testsignals::midiToHz (note), rate, (int) (0.8 * rate)), rate, 1, wav);
            auto options = optionsFor (input);
            // In Chromatic mode a note misheard by a semitone stays wrong and fails the test. In
            // Scale mode it could be moved onto a neighbour in the scale and so pass by luck.
            options.parameterValues.emplace_back ("pitchMode", "Chromatic");
            const auto result = Converter::run (options);
            ASSERT_EQ (result.exitCode, 0) << result.error;
            EXPECT_EQ (notesOf (result), (std::vector<int> { note })) << rate << " Hz, note " << note;
        }
}

// "--tracking steady" is the plug-in's Steady output with its latency taken off, as a host
// that compensates it places the notes.
TEST_F (ConverterFixture, SteadyTrackingIsThePluginsOutputWithoutItsLatency)
{
    juce::WavAudioFormat wav;
    const auto sung = testsignals::melody ({ -1, 57, 60, 60, 64, -1, 67, 65, 64, 62, -1 }, 44100.0, 0.3);
    auto input = writeAudio ("steady.wav", sung, 44100.0, 1, wav);

    ProcessorHarness h (44100.0, 512, 1, 1);
    h.setParameter ("tracking", 1);
    h.setParameter ("pitchMode", 1);
    // The plug-in's Steady output comes later than the sound by its latency. The harness stops
    // with its input, so without these extra samples the last events would never be sent; 4096 is
    // more than the 2406 samples of latency.
    auto padded = sung;
    padded.resize (sung.size() + 4096, 0.0f);
    const auto expected = h.run (padded);
    const int latency = h.processor.latencyForTracking();
    // Pins the latency itself: 2406 samples are about 54.6 ms at 44.1 kHz. Changing the Steady
    // delay on purpose means changing this number and checking that the padding above still covers
    // it.
    ASSERT_EQ (latency, 2406);

    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--tracking", "steady", "--pitchMode", "Chromatic" }, options, error)) << error;
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;
    // The counts must agree first, because the loop runs over the converter's events and uses the
    // same index for expected.
    ASSERT_EQ (result.events.getNumEvents(), (int) expected.size());
    ASSERT_GT (expected.size(), 10u);
    for (int i = 0; i < result.events.getNumEvents(); ++i)
    {
        const auto& m = result.events.getEventPointer (i)->message;
        // The converter's position is the plug-in's minus the latency: an event that the plug-in
        // sends at sample 15636 has to be at 13230, which is 0.3 s. Taking the latency off twice,
        // or not at all, would fail each of these checks.
        EXPECT_EQ ((long long) std::llround (m.getTimeStamp() * 44100.0), expected[(size_t) i].position - latency) << i;
        EXPECT_EQ (m.getRawData()[0], expected[(size_t) i].status) << i;
        EXPECT_EQ (m.getRawData()[1], expected[(size_t) i].data1) << i;
    }
}

// Only the tracking in use has a latency: a state (or the standalone's settings file) saved
// with Steady tracking leaves the notes of an offline conversion where they were sung.
TEST_F (ConverterFixture, ASavedTrackingsLatencyNeverMovesOfflineNotes)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    // Sets noMidi after parsing, so these runs leave no MIDI file. The notes and events still come
    // back in the result, and that is all the test compares.
    auto convertWith = [&] (const juce::StringArray& args)
    {
        ConverterOptions o;
        juce::String e;
        EXPECT_TRUE (ConverterOptions::parse (args, o, e)) << e;
        o.noMidi = true;
        return Converter::run (o);
    };
    auto steadyState = folder.getChildFile ("steady.state");
    const auto saved = convertWith ({ input.getFullPathName(), "--tracking", "steady", "--save-state", steadyState.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.error;
    juce::MemoryBlock block;
    // The block is read once and used in two forms: as the state file itself, and in base 64
    // inside a settings file such as the standalone program keeps.
    ASSERT_TRUE (steadyState.loadFileAsData (block));
    auto settings = folder.getChildFile ("MOONWHISPER.settings");
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\""
                              + block.toBase64Encoding() + "\"/>\n</PROPERTIES>\n");

    for (const auto* pitchMode : { "Scale", "Free" })
    {
        // The reference run loads no state, so nothing saved with Steady tracking can have touched
        // it.
        const auto plain = convertWith ({ input.getFullPathName(), "--pitchMode", pitchMode });
        ASSERT_EQ (plain.exitCode, 0) << plain.error;
        ASSERT_EQ (plain.notes.size(), 3u) << Converter::formatNotes (plain.notes);
        // The first and third rows name no tracking while the second asks for offline. All three
        // have to give offline notes, so the Steady choice stored in the state must neither switch
        // the tracking nor leave its delay behind.
        const juce::StringArray loaded[] = {
            { input.getFullPathName(), "--state", steadyState.getFullPathName(), "--pitchMode", pitchMode },
            { input.getFullPathName(), "--state", steadyState.getFullPathName(), "--tracking", "offline", "--pitchMode", pitchMode },
            { input.getFullPathName(), "--state", settings.getFullPathName(), "--pitchMode", pitchMode },
        };
        for (const auto& args : loaded)
        {
            const auto r = convertWith (args);
            ASSERT_EQ (r.exitCode, 0) << r.error;
            // Fatal, because the loop reads events of both results by the same index.
            ASSERT_EQ (r.events.getNumEvents(), plain.events.getNumEvents()) << args.joinIntoString (" ");
            for (int i = 0; i < r.events.getNumEvents(); ++i)
                EXPECT_EQ (r.events.getEventPointer (i)->message.getTimeStamp(), plain.events.getEventPointer (i)->message.getTimeStamp())
                    << args.joinIntoString (" ") << ", event " << i;
        }
    }
}

TEST_F (ConverterFixture, FailuresLeaveNoFileBehind)
{
    juce::WavAudioFormat wav;
    auto good = writeAudio ("good.wav", tune (44100.0), 44100.0, 1, wav);
    auto garbage = folder.getChildFile ("noise.wav");
    // Has a .wav name but no audio in it, so the refusal must come from reading the content and
    // not from the extension.
    garbage.replaceWithText ("this is not audio at all");
    // Three channels: a valid WAV file that opens, and is still refused as an input.
    auto surround = writeAudio ("surround.wav", tune (44100.0), 44100.0, 3, wav);

    // code is the expected exit code: in this table 1 stands for a file that cannot be used and 2
    // for options that cannot be followed. starts is the beginning of the one-line message.
    struct Case { juce::File input; juce::File output; std::vector<std::pair<juce::String, juce::String>> values;
                  int code; juce::String starts; };
    // Between them the cases fail at different stages: opening, reading, the channel count,
    // writing, and checking the options. Because the options are built here and not parsed, a
    // folder can be given as the output file itself, and it is refused.
    const Case cases[] = {
        { folder.getChildFile ("missing.wav"), folder.getChildFile ("a.mid"), {}, 1, "cannot open" },
        { folder, folder.getChildFile ("b.mid"), {}, 1, "cannot open" },
        { garbage, folder.getChildFile ("c.mid"), {}, 1, "cannot read" },
        { surround, folder.getChildFile ("d.mid"), {}, 1, "cannot convert" },
        { good, folder.getChildFile ("nowhere/e.mid"), {}, 1, "cannot write" },
        { good, folder, {}, 1, "cannot write" },
        { good, good, {}, 2, "the output would overwrite the input" },
        { good, folder.getChildFile ("f.mid"), { { "key", "Q" } }, 2, "invalid value 'Q' for --key" },
    };
    for (const auto& c : cases)
    {
        auto options = optionsFor (c.input, c.output);
        options.parameterValues = c.values;
        // Counts files and folders at all depths right before the run. Comparing this with the
        // count afterwards also catches temporary files and newly made folders, which a look at
        // the output path alone would miss.
        const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = Converter::run (options);
        EXPECT_EQ (result.exitCode, c.code) << c.starts;
        EXPECT_TRUE (result.error.startsWith (c.starts)) << result.error;
        // The message has to fit on one line, so a line break in it counts as a failure.
        EXPECT_FALSE (result.error.containsChar ('\n'));
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before)
            << "nothing written for: " << result.error;
    }

    // A failed conversion keeps an existing MIDI file untouched.
    auto existing = folder.getChildFile ("keep.mid");
    // The input is the unreadable file, so this run must fail before it touches the output; the
    // old text proves that the file was neither emptied nor replaced.
    existing.replaceWithText ("old");
    auto options = optionsFor (garbage, existing);
    EXPECT_NE (Converter::run (options).exitCode, 0);
    EXPECT_EQ (existing.loadFileAsString(), "old");
}

TEST_F (ConverterFixture, TeachesPadsFromRecordingsThenConvertsDrums)
{
    juce::WavAudioFormat wav;
    // Builds a recording of count hits, 9000 samples (about 0.2 s) apart from sample 3000 on. The
    // seed goes up with each hit, so no two are alike, as with real recordings. The length leaves
    // the last hit a full 9000 samples to sound.
    auto hits = [] (char kind, int count, uint32_t seed)
    {
        std::vector<std::pair<int, std::vector<float>>> placed;
        for (int i = 0; i < count; ++i)
            placed.emplace_back (3000 + i * 9000, kind == 'k' ? testsignals::thump (44100.0, 0.6f, seed + (uint32_t) i)
                                                               : testsignals::hiss (44100.0, 0.4f, seed + (uint32_t) i));
        return testsignals::placeHits (3000 + count * 9000, placed);
    };
    auto kicks = writeAudio ("kicks.wav", hits ('k', 4, 10), 44100.0, 1, wav);
    // Stereo, while the kicks are mono, so teaching is checked with both.
    auto hats = writeAudio ("hats.wav", hits ('h', 4, 20), 44100.0, 2, wav);

    std::vector<std::pair<int, std::vector<float>>> song;
    // One letter for each hit, k for the thump and h for the hiss. The expected notes below follow
    // this order.
    const char* order = "khhkh";
    for (int i = 0; i < 5; ++i)
        song.emplace_back (2000 + i * 9000, order[i] == 'k' ? testsignals::thump (44100.0, 0.7f, 50u + (uint32_t) i)
                                                             : testsignals::hiss (44100.0, 0.35f, 60u + (uint32_t) i));
    // The last hit starts 300 samples before the end: its capture completes in the flush.
    auto songSignal = testsignals::placeHits (2000 + 4 * 9000 + 300, song);
    auto input = writeAudio ("beatbox.wav", songSignal, 44100.0, 1, wav);

    ConverterOptions options;
    juce::String error;
    // Shows the forms an option may take: pad names in any case, and for --pad-note either a name
    // or a number. The notes below show that number 2 is the Hat: its hits come out as 44 and not
    // as its usual 42.
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--mode", "Drums", "--teach",
                                            "kick=" + kicks.getFullPathName(), "--teach", "HAT=" + hats.getFullPathName(),
                                            "--pad-note", "open-hat=47", "--pad-note", "2=44" },
                                          options, error))
        << error;
    EXPECT_EQ (options.teachFiles.size(), 2u);
    // Set directly on the options, so the same run also writes the note list that is read further
    // down.
    options.notesFile = folder.getChildFile ("beatbox.json");
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;
    // Each recording held four hits; a pad taught twice adds up its recordings.
    EXPECT_EQ (result.taughtLines().joinIntoString ("; "), "Kick: 4 hits; Hat: 4 hits");
    {
        // The same pad is named twice with another pad in between. The lines come in the order of
        // first mention, with the hits of both hat recordings added up (4 + 4 = 8) and with "hit"
        // in the singular for the lone kick.
        auto oneKick = writeAudio ("one-kick.wav", hits ('k', 1, 30), 44100.0, 1, wav);
        ConverterOptions o;
        ASSERT_TRUE (ConverterOptions::parse ({ "--teach", "hat=" + hats.getFullPathName(), "--teach",
                                                "kick=" + oneKick.getFullPathName(), "--teach", "Hat=" + hats.getFullPathName(),
                                                "--save-state", folder.getChildFile ("t.state").getFullPathName() },
                                              o, error));
        const auto r = Converter::run (o);
        ASSERT_EQ (r.exitCode, 0) << r.error;
        EXPECT_EQ (r.taughtLines().joinIntoString ("; "), "Hat: 8 hits; Kick: 1 hit");
    }
    std::vector<int> notes;
    for (const auto& n : result.notes)
    {
        // Drum notes go out on channel 10, the percussion channel of General MIDI.
        EXPECT_EQ (n.channel, 10);
        notes.push_back (n.note);
    }
    // The order khhkh as notes: the kick keeps its default 36 and the hat has the 44 given above.
    // The fifth note also proves that the hit just before the end of the file is not lost.
    EXPECT_EQ (notes, (std::vector<int> { 36, 44, 44, 36, 44 }));
    ASSERT_FALSE (result.notes.empty());
    // pad is an index that starts at 0, and the kick is the first pad.
    EXPECT_EQ (result.notes[0].pad, 0);
    EXPECT_TRUE (Converter::formatNotes (result.notes).contains ("Hat (44)"));
    // The note list gives each hit its pad's note and name, and no bends.
    {
        juce::var list;
        ASSERT_TRUE (juce::JSON::parse (folder.getChildFile ("beatbox.json").loadFileAsString(), list).wasOk());
        const auto* listed = list["notes"].getArray();
        ASSERT_NE (listed, nullptr);
        std::vector<int> listedNotes;
        juce::StringArray pads;
        for (const auto& n : *listed)
        {
            // Collects the notes and pad names first and compares them afterwards as whole lists,
            // so that a failure shows the full sequence.
            listedNotes.push_back ((int) n["note"]);
            pads.add (n["pad"].toString());
            EXPECT_FALSE (n.hasProperty ("bends"));
        }
        EXPECT_EQ (listedNotes, notes);
        EXPECT_EQ (pads.joinIntoString (","), "Kick,Hat,Hat,Kick,Hat");
    }

    // Teaching alone chooses Drums; --mode Melody keeps the melody.
    {
        ConverterOptions o;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--teach", "kick=" + kicks.getFullPathName(),
                                                "--teach", "hat=" + hats.getFullPathName() },
                                              o, error));
        const auto implied = Converter::run (o);
        ASSERT_EQ (implied.exitCode, 0) << implied.error;
        // No --pad-note is given in this run, so the hats are back at their default of 42.
        EXPECT_EQ (notesOf (implied), (std::vector<int> { 36, 42, 42, 36, 42 }));
        // Uses the same options again, teaching included, and adds the mode. An explicit mode
        // therefore wins over the Drums that teaching implies.
        o.parameterValues.emplace_back ("mode", "Melody");
        const auto melody = Converter::run (o);
        ASSERT_EQ (melody.exitCode, 0) << melody.error;
        // Drum hits may give few melody notes or none, so their number is not checked, only that
        // those written are on the melody's channel.
        for (const auto& n : melody.notes)
            EXPECT_EQ (n.channel, 1);
    }

    // Drums without taught pads, and a recording without hits, are refused.
    auto silent = writeAudio ("silent.wav", std::vector<float> (44100, 0.0f), 44100.0, 1, wav);
    struct Case { juce::StringArray args; int code; juce::String starts; };
    // All three command lines parse without an error, and the refusal comes from run(). Missing
    // pads are a matter of options (2), while an empty or missing recording is a matter of files
    // (1).
    const Case cases[] = {
        { { input.getFullPathName(), "--mode", "drums" }, 2, "Drums mode needs taught pads" },
        { { input.getFullPathName(), "--mode", "drums", "--teach", "tom=" + silent.getFullPathName() }, 1, "no hits found in" },
        { { input.getFullPathName(), "--teach", "tom=" + folder.getChildFile ("none.wav").getFullPathName() }, 1, "cannot open" },
    };
    for (const auto& c : cases)
    {
        auto out = folder.getChildFile ("refused.mid");
        ConverterOptions o;
        ASSERT_TRUE (ConverterOptions::parse (c.args, o, error)) << error;
        o.output = out;
        const auto r = Converter::run (o);
        EXPECT_EQ (r.exitCode, c.code) << r.error;
        EXPECT_TRUE (r.error.startsWith (c.starts)) << r.error;
        // The refused run had a writable output path, so a file there would mean that writing
        // began before the pads were ready.
        EXPECT_FALSE (out.exists());
    }
}

TEST_F (ConverterFixture, SavedStatesCarryTaughtPadsAndParameters)
{
    juce::WavAudioFormat wav;
    std::vector<std::pair<int, std::vector<float>>> kicks, song;
    // The hits sit at samples 3000, 12000 and 21000, so the last one has 9000 samples left in the
    // recording of 30000.
    for (int i = 0; i < 3; ++i)
        kicks.emplace_back (3000 + i * 9000, testsignals::thump (44100.0, 0.6f, 10u + (uint32_t) i));
    song.emplace_back (3000, testsignals::thump (44100.0, 0.7f, 40u));
    song.emplace_back (12000, testsignals::thump (44100.0, 0.5f, 41u));
    auto kickFile = writeAudio ("kicks.wav", testsignals::placeHits (30000, kicks), 44100.0, 1, wav);
    auto songFile = writeAudio ("song.wav", testsignals::placeHits (24000, song), 44100.0, 1, wav);
    auto stateFile = folder.getChildFile ("pads.state");

    // Teach only: no input, a state file and no MIDI.
    ConverterOptions teach;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ "--teach", "kick=" + kickFile.getFullPathName(), "--pad-note", "kick=35",
                                            "--key", "D", "--save-state", stateFile.getFullPathName() },
                                          teach, error))
        << error;
    // With no input there is nothing to convert: the run only teaches, applies the options and
    // saves the state.
    auto taught = Converter::run (teach);
    ASSERT_EQ (taught.exitCode, 0) << taught.error;
    ASSERT_TRUE (stateFile.existsAsFile());
    // Looks where a MIDI file would land if the teaching recording were mistaken for an input.
    EXPECT_FALSE (kickFile.withFileExtension (".mid").exists());

    // All the runs share out.mid, so they overwrite each other's file. The checks use the returned
    // result, and the file is deleted before the one test of its absence.
    auto convertWith = [&] (const juce::StringArray& args)
    {
        ConverterOptions o;
        juce::String e;
        EXPECT_TRUE (ConverterOptions::parse (args, o, e)) << e;
        o.output = folder.getChildFile ("out.mid");
        return Converter::run (o);
    };

    auto drums = convertWith ({ songFile.getFullPathName(), "--state", stateFile.getFullPathName(), "--mode", "Drums" });
    ASSERT_EQ (drums.exitCode, 0) << drums.error;
    ASSERT_EQ (drums.notes.size(), 2u);
    // The kick's default is 36, so 35 can only have come from the loaded state.
    EXPECT_EQ (drums.notes[0].note, 35) << "the pad note came from the state";

    // Options on the command line override the state, before it as well as after it.
    auto after = convertWith ({ songFile.getFullPathName(), "--state", stateFile.getFullPathName(), "--mode", "Drums",
                                "--pad-note", "kick=37" });
    ASSERT_EQ (after.notes.size(), 2u);
    EXPECT_EQ (after.notes[0].note, 37);
    // Here --pad-note stands before --state. If the state were simply loaded in the order of the
    // arguments, its 35 would replace the 37.
    auto before = convertWith ({ songFile.getFullPathName(), "--pad-note", "kick=37", "--state",
                                 stateFile.getFullPathName(), "--mode", "Drums" });
    ASSERT_EQ (before.notes.size(), 2u);
    EXPECT_EQ (before.notes[0].note, 37);

    // Teaching chooses Drums, so the state saved above plays drums without --mode; a state
    // saved in Melody mode gives way to a --mode Drums given before it.
    auto taughtMode = convertWith ({ songFile.getFullPathName(), "--state", stateFile.getFullPathName() });
    ASSERT_EQ (taughtMode.exitCode, 0) << taughtMode.error;
    EXPECT_EQ (taughtMode.notes.size(), 2u);
    auto melodyState = folder.getChildFile ("melody.state");
    ConverterOptions teachMelody;
    ASSERT_TRUE (ConverterOptions::parse ({ "--teach", "kick=" + kickFile.getFullPathName(), "--mode", "Melody",
                                            "--save-state", melodyState.getFullPathName() },
                                          teachMelody, error))
        << error;
    ASSERT_EQ (Converter::run (teachMelody).exitCode, 0);
    struct ModeCase { juce::StringArray args; bool drums; };
    // Each saved mode is tried with the opposite mode on the command line, and for Drums on both
    // sides of --state. The first case gives no mode, so the saved Melody stays although the state
    // holds a taught pad.
    const ModeCase modeCases[] = {
        { { songFile.getFullPathName(), "--state", melodyState.getFullPathName() }, false },
        { { songFile.getFullPathName(), "--mode", "Drums", "--state", melodyState.getFullPathName() }, true },
        { { songFile.getFullPathName(), "--state", melodyState.getFullPathName(), "--mode", "drums" }, true },
        { { songFile.getFullPathName(), "--mode", "Melody", "--state", stateFile.getFullPathName() }, false },
    };
    for (const auto& c : modeCases)
    {
        const auto r = convertWith (c.args);
        ASSERT_EQ (r.exitCode, 0) << r.error;
        // A result without notes counts as not drums, so an empty melody result passes the two
        // false cases, while the two true cases need at least one note on channel 10.
        const bool drumNotes = ! r.notes.empty() && r.notes[0].channel == 10;
        EXPECT_EQ (drumNotes, c.drums) << c.args.joinIntoString (" ");
        for (const auto& n : r.notes)
            EXPECT_EQ (n.channel, c.drums ? 10 : 1) << c.args.joinIntoString (" ");
    }

    // The standalone program keeps the same block in its settings file, in base 64.
    juce::MemoryBlock block;
    // The settings file is built from the bytes of the saved state itself, so both ways of loading
    // must lead to the same pads.
    ASSERT_TRUE (stateFile.loadFileAsData (block));
    auto settings = folder.getChildFile ("MOONWHISPER.settings");
    // The unrelated shouldMuteInput value comes first, so the reader has to find filterState by
    // its name and not by its place.
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n  <VALUE name=\"filterState\" val=\""
                              + block.toBase64Encoding() + "\"/>\n</PROPERTIES>\n");
    auto fromSettings = convertWith ({ songFile.getFullPathName(), "--state", settings.getFullPathName(), "--mode", "Drums" });
    ASSERT_EQ (fromSettings.exitCode, 0) << fromSettings.error;
    EXPECT_EQ (fromSettings.notes.size(), 2u);

    // Files that are not states are refused, and nothing is written.
    auto notState = folder.getChildFile ("notes.txt");
    notState.replaceWithText ("hello");
    // Earlier conversions in this test wrote out.mid. Without deleting it here, the check that the
    // refused run wrote nothing could not pass.
    folder.getChildFile ("out.mid").deleteFile();
    auto refused = convertWith ({ songFile.getFullPathName(), "--state", notState.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.error.startsWith ("cannot use '")) << refused.error;
    // Together with the check of the start, this fixes both ends of the message and leaves the
    // path in between free, since the temporary folder differs from run to run.
    EXPECT_TRUE (refused.error.endsWith ("not a saved MOONWHISPER state")) << refused.error;
    EXPECT_FALSE (folder.getChildFile ("out.mid").exists());
    auto missing = convertWith ({ songFile.getFullPathName(), "--state", folder.getChildFile ("nope").getFullPathName() });
    EXPECT_EQ (missing.exitCode, 1);

    ConverterOptions twice;
    // The second --state is refused while parsing, so it does not matter that none of these files
    // exist.
    EXPECT_FALSE (ConverterOptions::parse ({ "a.wav", "--state", "x", "--state", "y" }, twice, error));
    EXPECT_EQ (error, "--state given twice");
}

TEST_F (ConverterFixture, WritesTheProcessedAudio)
{
    juce::WavAudioFormat wav;
    // 24000 samples at 48 kHz are 0.5 s. The length checks below compare with this number.
    const auto tone = testsignals::voice (220.0, 48000.0, 24000, 0.3f);
    auto input = writeAudio ("tone.wav", tone, 48000.0, 2, wav);

    auto audioOf = [&] (const juce::StringArray& extra)
    {
        // Starts at 0.0, so a call that never set the rate would fail the check on it as well.
        double writtenRate = 0.0;
        juce::StringArray args { input.getFullPathName() };
        args.addArray (extra);
        auto audio = convertWithAudioOut (args, &writtenRate);
        EXPECT_EQ (writtenRate, 48000.0);
        return audio;
    };

    const auto synth = audioOf ({});
    ASSERT_EQ (synth.getNumChannels(), 2);
    // The sound is longer than the input because the release and the effects ring on after the
    // last input sample.
    ASSERT_GT (synth.getNumSamples(), 24000) << "the sound's tail follows the input";
    EXPECT_GT (synth.getRMSLevel (0, 0, 24000), 0.01f) << "the built-in sound plays by default";

    // Without the built-in sound nothing follows the input.
    const auto nothing = audioOf ({ "--no-sound" });
    // Exactly the input's length: with no built-in sound there is no tail to wait for. The next
    // check shows that these samples are all zero and not merely quiet.
    EXPECT_EQ (nothing.getNumSamples(), 24000);
    EXPECT_EQ (nothing.getMagnitude (0, nothing.getNumSamples()), 0.0f);

    // Monitoring without the sound must give back the input itself. It is checked on the second
    // channel with every 101st sample; 1e-5 is well above the rounding of two passes through 24
    // bits, about 1e-7 each.
    const auto dry = audioOf ({ "--monitor", "--no-sound" });
    for (int i = 0; i < 24000; i += 101)
        ASSERT_NEAR (dry.getSample (1, i), tone[(size_t) i], 1e-5f);

    ConverterOptions o;
    juce::String error;
    // This command line names no input, so there is nothing that could be heard in x.wav, and
    // parse refuses it.
    EXPECT_FALSE (ConverterOptions::parse ({ "--audio-out", "x.wav", "--save-state", "s" }, o, error));
}

// The written sound, for every way of tracking and a mono or stereo input: stereo (so the
// chorus and the ping-pong echo are heard), with the release and the 380 ms echo after the
// input, ending once quiet; and a loud voice monitored under the built-in sound never clips.
TEST_F (ConverterFixture, TheWrittenSoundIsStereoWithItsTailAndBelowFullScale)
{
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    const auto sung = testsignals::melody ({ 57, 64, 60 }, rate, 0.3, 0.45f);
    // Three notes of 0.3 s make 0.9 s, or 39690 samples. Everything after this index is tail.
    const int length = (int) sung.size();

    auto audioOf = [&] (const juce::File& input, const juce::StringArray& extra)
    {
        juce::StringArray args { input.getFullPathName(), "--no-midi" };
        args.addArray (extra);
        return convertWithAudioOut (args);
    };

    struct Case { int channels; const char* tracking; };
    for (const auto& c : { Case { 1, "offline" }, Case { 1, "live" }, Case { 1, "steady" }, Case { 2, "offline" }, Case { 2, "live" } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channel(s), " + c.tracking);
        auto input = writeAudio ("sung.wav", sung, rate, c.channels, wav);
        const auto heard = audioOf (input, { "--tracking", c.tracking });
        ASSERT_EQ (heard.getNumChannels(), 2);
        // Fatal, because the echo window below reaches up to 0.5 s past the input (0.30 s plus 0.2
        // s) and has to lie inside the buffer.
        ASSERT_GT (heard.getNumSamples(), length + (int) (0.5 * rate)) << "the tail is written";
        EXPECT_LT (heard.getNumSamples(), length + (int) (10.0 * rate)) << "the tail ends once quiet";

        // The two sides differ: chorus and echo are in stereo.
        double difference = 0.0;
        // Averages the absolute difference of the two sides over the length of the input. A mono
        // sound copied to both sides would give exactly 0.
        for (int i = 0; i < length; ++i)
            difference += std::abs (heard.getSample (0, i) - heard.getSample (1, i));
        EXPECT_GT (difference / length, 1.0e-3);

        // The echo of the last note is heard 380 ms after it, past the end of the input.
        const int echo = length + (int) (0.30 * rate);
        // The last note sounds from 0.6 to 0.9 s, so its echo runs from 0.98 to 1.28 s. The window
        // from 1.20 to 1.40 s catches the end of that echo, clear of the note itself. The louder
        // side counts, because a ping-pong echo may be on either one.
        EXPECT_GT (std::max (heard.getRMSLevel (0, echo, (int) (0.2 * rate)), heard.getRMSLevel (1, echo, (int) (0.2 * rate))), 1.0e-3f);
        // It ends on something still heard, not on a stretch of silence.
        const int last = heard.getNumSamples() - 512;
        EXPECT_GT (heard.getMagnitude (last, 512), 1.0e-4f);
    }

    // A normalised voice, monitored under the built-in sound: every sample below full scale,
    // the voice itself still at its level where it sounds alone.
    auto loud = writeAudio ("loud.wav", sung, rate, 1, wav);
    const auto mixed = audioOf (loud, { "--normalize", "--monitor" });
    ASSERT_EQ (mixed.getNumChannels(), 2);
    // Counts samples and does not stop at the first, so a failure shows how many are too loud. The
    // limit is 0.99 and not 1.0, because a clipped 24-bit sample may read back just under 1.
    int atFullScale = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mixed.getNumSamples(); ++i)
            atFullScale += std::abs (mixed.getSample (ch, i)) >= 0.99f ? 1 : 0;
    EXPECT_EQ (atFullScale, 0);
    // The counterpart of the check above: simply halving the mix would also avoid clipping, but it
    // could not reach 0.9.
    EXPECT_GT (mixed.getMagnitude (0, length), 0.9f) << "the mix is limited, not turned down";
    const auto dryOnly = audioOf (loud, { "--normalize", "--monitor", "--no-sound" });
    float peak = 0.0f;
    for (const float x : sung)
        peak = std::max (peak, std::abs (x));
    // Works out the gain that --normalize should use, which brings the highest peak of the voice
    // to normalizePeak. The signal is known here, so no output of the converter is needed for it.
    const float gain = ConverterOptions::normalizePeak / peak;
    // Only samples that stay under 0.75 after the gain are compared. Those have to be the input
    // times the gain exactly, while louder ones may be shaped by the limiting and are left out.
    for (int i = 0; i < length; i += 37)
        if (std::abs (sung[(size_t) i] * gain) < 0.75f)
        {
            ASSERT_NEAR (dryOnly.getSample (1, i), sung[(size_t) i] * gain, 1.0e-4f) << i;
        }
}

// Without --audio-out the built-in sound is not rendered: the MIDI is the same as with it, for
// every tracking, and a state saved afterwards still holds the sound choice that was made.
TEST_F (ConverterFixture, TheSoundChoiceChangesNeitherTheMidiNorTheSavedState)
{
    juce::WavAudioFormat wav;
    const auto sung = testsignals::melody ({ 57, 60, 60, 64, -1, 67, 65, 64, 62 }, 44100.0, 0.2);
    auto input = writeAudio ("sung.wav", sung, 44100.0, 2, wav);

    // The input goes in at index 0, so callers pass options only. args is taken by value, because
    // it is changed here.
    auto run = [&] (juce::StringArray args)
    {
        args.insert (0, input.getFullPathName());
        ConverterOptions o;
        juce::String error;
        EXPECT_TRUE (ConverterOptions::parse (args, o, error)) << error;
        o.output = folder.getChildFile ("out.mid");
        return Converter::run (o);
    };
    // Turns the events into plain values that EXPECT_EQ can compare: the time, and the complete
    // message bytes, built from a begin and an end pointer. Thus bends and velocities are compared
    // along with the notes.
    auto bytesOf = [] (const ConversionResult& r)
    {
        std::vector<std::pair<double, std::vector<juce::uint8>>> events;
        for (int i = 0; i < r.events.getNumEvents(); ++i)
        {
            const auto& m = r.events.getEventPointer (i)->message;
            events.push_back ({ m.getTimeStamp(), { m.getRawData(), m.getRawData() + m.getRawDataSize() } });
        }
        return events;
    };

    for (const char* tracking : { "offline", "live", "steady" })
    {
        // Free mode is used because it adds pitch bends, so there is much more in the MIDI that
        // rendering the sound could disturb.
        const auto heard = run ({ "--tracking", tracking, "--pitchMode", "Free", "--audio-out",
                                  folder.getChildFile ("heard.wav").getFullPathName() });
        const auto silent = run ({ "--tracking", tracking, "--pitchMode", "Free" });
        ASSERT_EQ (heard.exitCode, 0) << heard.error;
        ASSERT_EQ (silent.exitCode, 0) << silent.error;
        // Two empty event lists would be equal too, so at least four notes are required first.
        EXPECT_GT (heard.notes.size(), 3u) << tracking;
        EXPECT_EQ (bytesOf (heard), bytesOf (silent)) << tracking;
    }

    struct Case { juce::StringArray extra; bool soundOn; };
    for (const auto& c : { Case { {}, true }, Case { { "--no-sound" }, false } })
    {
        auto stateFile = folder.getChildFile ("after.state");
        auto args = c.extra;
        args.addArray ({ "--tracking", "live", "--save-state", stateFile.getFullPathName() });
        const auto r = run (args);
        ASSERT_EQ (r.exitCode, 0) << r.error;
        juce::MemoryBlock block;
        ASSERT_TRUE (stateFile.loadFileAsData (block));
        MoonwhisperProcessor loaded;
        // Sets the parameter to the opposite of the expected value before loading. If the state
        // did not carry the sound choice, the wrong value would stay and the check below would
        // fail; a fresh processor's default could hide that.
        loaded.parameters.getParameter ("internalSound")->setValueNotifyingHost (c.soundOn ? 0.0f : 1.0f);
        loaded.setStateInformation (block.getData(), (int) block.getSize());
        // The raw value is a float even for an on/off parameter, so 0.5 divides the two.
        EXPECT_EQ (loaded.parameters.getRawParameterValue ("internalSound")->load() >= 0.5f, c.soundOn)
            << c.extra.joinIntoString (" ");
    }
}

TEST_F (ConverterFixture, DrawsWhatWasHeard)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    auto picture = folder.getChildFile ("tune.png");
    auto options = optionsFor (input, folder.getChildFile ("tune.mid"));
    options.plotFile = picture;
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);

    // Rows from 73 down to 63 (a semitone of margin); the middle of the first note is lit.
    const auto rows = PianoRoll::rowsFor (result.notes);
    ASSERT_EQ (rows.size(), 11u);
    EXPECT_EQ (rows.front().value, 73);
    const auto& first = result.notes.at (0);
    const double seconds = (double) result.samples / result.sampleRate;
    // Repeats the layout of the picture: the time axis starts at x = 64 and ends 12 pixels before
    // the right edge, so it is 1124 wide. A note whose middle is at 0.6 s of 2.0 s is looked for
    // at 64 + 337 = 401. A change to the margins must be made here as well.
    const int x = 64 + (int) ((first.startSeconds + first.durationSeconds * 0.5) / seconds * (1200 - 64 - 12));
    // Rows are 12 pixels high, count down from note 73 and start at y = 138; the 5 moves into the
    // middle of the row. Note 64 gives 138 + 9 * 12 + 5 = 251.
    const int y = 138 + (73 - first.note) * 12 + 5;
    const auto lit = image.getPixelAt (x, y);
    EXPECT_GT (lit.getGreen(), 150) << "note " << first.note << " at " << x << "," << y;
    // One row up, at the same moment, is note 65, which was not sung. It must be dark, so a
    // picture that is bright all over does not pass.
    const auto unlit = image.getPixelAt (x, y - 12);
    EXPECT_LT (unlit.getGreen(), 100);
}

TEST_F (ConverterFixture, PlotsInTheFormatItsNameAsks)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    // magic holds the bytes with which a file of that format begins, so the content is checked
    // independently of the name.
    struct Case { const char* name; const char* magic; };
    const Case cases[] = {
        { "p.png", "\x89PNG\r\n" }, { "P.PNG", "\x89PNG\r\n" }, { "p.jpg", "\xff\xd8\xff" },
        { "p.jpeg", "\xff\xd8\xff" }, { "p.svg", "<?xml" },
    };
    for (const auto& c : cases)
    {
        const auto picture = folder.getChildFile (c.name);
        ConverterOptions o;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", folder.getChildFile ("p.mid").getFullPathName(), "--plot",
                                                 picture.getFullPathName() }, o, error))
            << error;
        const auto result = Converter::run (o);
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (picture.loadFileAsData (bytes)) << c.name;
        const std::string magic (c.magic);
        // Fatal, because the comparison below reads that many bytes from the block and must not
        // run past its end.
        ASSERT_GE (bytes.getSize(), magic.size());
        // The length is given explicitly: file data has no terminating zero, so the string must
        // not be built from the pointer alone.
        EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), magic.size()), magic) << c.name;
        if (magic == "<?xml")
        {
            // An SVG file is text, so it is parsed as XML and searched for its elements, while PNG
            // and JPEG files are decoded as images.
            const auto svg = juce::XmlDocument::parse (picture);
            ASSERT_NE (svg, nullptr) << c.name;
            EXPECT_TRUE (svg->hasTagName ("svg"));
            EXPECT_EQ (svg->getIntAttribute ("width"), 1200);
            EXPECT_NE (svg->getChildByName ("path"), nullptr) << "the waveform";
            EXPECT_NE (svg->getChildByName ("text"), nullptr) << "the names";
        }
        else
        {
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (picture).getWidth(), 1200) << c.name;
        }
        // On a file system that ignores case, p.png and P.PNG are the same file, so each case
        // removes its picture before the next one runs.
        picture.deleteFile();
    }

    // Any other name is refused before anything is converted.
    for (const juce::String name : { "p.gif", "p", "p.png.txt", "p.svgz" })
    {
        ConverterOptions o;
        juce::String error;
        // parse itself refuses the name, so a long conversion cannot end in a picture that nobody
        // can write. "p.png.txt" and "p.svgz" show that the last extension counts and has to match
        // in full.
        EXPECT_FALSE (ConverterOptions::parse ({ input.getFullPathName(), "--plot", folder.getChildFile (name).getFullPathName() }, o, error))
            << name;
        EXPECT_EQ (error, "option --plot needs a file name ending in .png, .jpg, .jpeg or .svg, got '"
                              + folder.getChildFile (name).getFullPathName() + "'");
    }
}

// A pad's note out of range is refused when applied, naming the pad.
TEST (Converter, PadNotesAreCheckedAgainstTheParameters)
{
    MoonwhisperProcessor p;
    // 200 is above 127, the highest MIDI note. The parameter is called padNote7, but the message
    // names the option and the pad the way a user would type them.
    EXPECT_TRUE (ParameterText::apply (p, "padNote7", "200").startsWith ("invalid value '200' for --pad-note Ride"));
}

TEST (Converter, FormatsNoteNames)
{
    // The fields are start, duration, channel, note and velocity. The octave in the name is note /
    // 12 - 1: 69 gives 5 - 1 = 4, 0 gives -1 and 127 gives 10 - 1 = 9. The two outer notes test
    // the ends of the MIDI range.
    const auto text = Converter::formatNotes ({ { 1.5, 0.25, 1, 69, 100 }, { 0.0, 1.0, 1, 0, 20 }, { 2.0, 0.5, 1, 127, 127 } });
    EXPECT_TRUE (text.contains ("A4 (69)")) << text;
    EXPECT_TRUE (text.contains ("C-1 (0)")) << text;
    EXPECT_TRUE (text.contains ("G9 (127)")) << text;
    EXPECT_TRUE (text.contains ("1.500 s")) << text;
}

namespace
{
// The common form for notes from a MIDI, CSV or JSON file, so that one function can compare them.
// Times are in seconds from the start of the file.
struct ListedNote
{
    double onset, offset;
    int note, velocity;
};

// The notes of the MIDI file the converter wrote, in seconds, in time order.
std::vector<ListedNote> midiFileNotes (const juce::File& file)
{
    // An unreadable file gives an empty list and no failure of its own, so callers have to check
    // the size before they compare.
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    // Uses the tempo stored in the file, so the seconds are those a player would produce, whatever
    // tempo was chosen for the conversion.
    midi.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence track (*midi.getTrack (0));
    // Links each note-on to its note-off, which is where the loop takes the end time from. A
    // note-on without a partner is left out of the list, so it shows up as a missing note.
    track.updateMatchedPairs();
    std::vector<ListedNote> notes;
    for (const auto* e : track)
        if (e->message.isNoteOn() && e->noteOffObject != nullptr)
            notes.push_back ({ e->message.getTimeStamp(), e->noteOffObject->message.getTimeStamp(),
                               e->message.getNoteNumber(), e->message.getVelocity() });
    return notes;
}

std::vector<ListedNote> csvNotes (const juce::File& file, juce::String& header)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    // The first line goes to the caller through the reference, and the rows start at index 1. For
    // an empty file JUCE returns an empty string for lines[0], so the header check fails without
    // an access out of range.
    header = lines[0];
    std::vector<ListedNote> notes;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", "");
        // A row with too few or too many cells makes the whole result empty, so that a damaged
        // list fails the size check and is not compared in part.
        if (cells.size() != 4)
            return {};
        notes.push_back ({ cells[0].getDoubleValue(), cells[1].getDoubleValue(), cells[2].getIntValue(), cells[3].getIntValue() });
    }
    return notes;
}

juce::var jsonNotes (const juce::File& file)
{
    juce::var parsed;
    // Text that is not valid JSON gives a void var. Its getArray() is null, which the callers test
    // for or which leads to an empty list.
    if (! juce::JSON::parse (file.loadFileAsString(), parsed).wasOk())
        return {};
    return parsed["notes"];
}

std::vector<ListedNote> listedFromJson (const juce::var& notes)
{
    std::vector<ListedNote> listed;
    // getArray() is null when the value is no array, so a missing "notes" entry ends as an empty
    // list.
    if (const auto* array = notes.getArray())
        for (const auto& n : *array)
            listed.push_back ({ (double) n["onset"], (double) n["offset"], (int) n["note"], (int) n["velocity"] });
    return listed;
}

// The MIDI file keeps times to the tick (1/1920 s); the lists keep them to the microsecond.
void expectSameNotes (const std::vector<ListedNote>& listed, const std::vector<ListedNote>& midi, const char* what)
{
    // ASSERT leaves only this helper, not the test that called it, but it does stop the loop from
    // reading past the shorter list.
    ASSERT_EQ (listed.size(), midi.size()) << what;
    for (size_t i = 0; i < midi.size(); ++i)
    {
        // Rounding to a tick moves a time by at most half a tick, 0.5 / 1920 s or about 0.26 ms,
        // and the extra 1e-6 covers the microsecond rounding of the lists.
        EXPECT_NEAR (listed[i].onset, midi[i].onset, 0.5 / MidiFileWriter::ticksPerSecond + 1e-6) << what << " note " << i;
        EXPECT_NEAR (listed[i].offset, midi[i].offset, 0.5 / MidiFileWriter::ticksPerSecond + 1e-6) << what << " note " << i;
        EXPECT_EQ (listed[i].note, midi[i].note) << what << " note " << i;
        EXPECT_EQ (listed[i].velocity, midi[i].velocity) << what << " note " << i;
    }
}
} // namespace

// The CSV and JSON lists read back as the notes of the MIDI file written beside them.
TEST_F (ConverterFixture, NoteListsHoldTheNotesOfTheMidiFile)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    for (const auto tracking : { ConverterOptions::Tracking::offline, ConverterOptions::Tracking::live })
    {
        for (const char* list : { "tune.csv", "tune.json" })
        {
            ConverterOptions options;
            juce::String error;
            // No -o is given, so each of the four rounds writes tune.mid beside the input and
            // replaces the one before; it is read back before the next round starts.
            ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--notes", folder.getChildFile (list).getFullPathName() },
                                                  options, error))
                << error;
            options.tracking = tracking;
            const auto result = Converter::run (options);
            ASSERT_EQ (result.exitCode, 0) << result.error;
            const auto midi = midiFileNotes (folder.getChildFile ("tune.mid"));
            // The readers return empty lists on failure, and two empty lists would match, so the
            // three notes are required before the lists are compared.
            ASSERT_GE (midi.size(), 3u);
            EXPECT_EQ (midi.size(), result.notes.size());

            const auto file = folder.getChildFile (list);
            // One loop covers both kinds of list, and the extension decides which reader is used,
            // just as the name given to --notes decides what is written.
            if (file.hasFileExtension ("csv"))
            {
                juce::String header;
                const auto listed = csvNotes (file, header);
                EXPECT_EQ (header, "onset,offset,note,velocity");
                expectSameNotes (listed, midi, list);
            }
            else
            {
                const auto notes = jsonNotes (file);
                expectSameNotes (listedFromJson (notes), midi, list);
                // Not Free mode: no bends.
                for (const auto& n : *notes.getArray())
                    EXPECT_FALSE (n.hasProperty ("bends"));
            }
        }
    }
}

// --no-midi writes only the list; in Free mode the JSON list carries each note's bends.
TEST_F (ConverterFixture, NoteListsWithoutMidiAndWithBends)
{
    juce::WavAudioFormat wav;
    // A steady voice 0.3 semitones above A4: the Free-mode bend is +0.3 of 2 semitones.
    auto signal = testsignals::sine (testsignals::midiToHz (69.3), 44100.0, 22050, 0.3f);
    // Extends the 0.5 s of tone to 0.75 s with silence, so the note ends inside the file and its
    // bends can be checked against a real offset.
    signal.resize (33075, 0.0f);
    auto input = writeAudio ("sharp.wav", signal, 44100.0, 1, wav);
    auto list = folder.getChildFile ("sharp.json");

    for (const char* tracking : { "offline", "live" })
    {
        list.deleteFile();
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--no-midi", "--pitchMode", "Free", "--tracking",
                                                tracking, "--notes", list.getFullPathName() },
                                              options, error))
            << error;
        EXPECT_TRUE (options.noMidi);
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        EXPECT_FALSE (folder.getChildFile ("sharp.mid").exists()) << tracking;
        // Exactly two files, the recording and the list. This catches a MIDI file under any name,
        // and leftover temporary files.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2) << tracking;

        const auto notes = jsonNotes (list);
        ASSERT_NE (notes.getArray(), nullptr) << tracking;
        // One steady tone must stay one note. The 0.3 semitones go into the bends and must not
        // split the note or turn it into 70.
        ASSERT_EQ (notes.getArray()->size(), 1) << tracking;
        const auto& note = notes[0];
        EXPECT_EQ ((int) note["note"], 69);
        const auto* bends = note["bends"].getArray();
        ASSERT_NE (bends, nullptr);
        ASSERT_FALSE (bends->isEmpty()) << tracking;
        // Every bend the MIDI would carry is listed once, inside its note.
        int wheels = 0;
        // Counts the pitch-wheel events of the result. As many bends must be listed under the
        // single note, so none is dropped and none appears twice.
        for (const auto* e : result.events)
            wheels += e->message.isPitchWheel() ? 1 : 0;
        EXPECT_EQ (bends->size(), wheels) << tracking;
        for (const auto& bend : *bends)
        {
            EXPECT_GE ((double) bend["time"], (double) note["onset"]);
            // Strictly before the end: a bend at the moment of the note-off no longer belongs to
            // this note.
            EXPECT_LT ((double) bend["time"], (double) note["offset"]);
            // A bend value has 14 bits with its centre at 8192, here for a range of 2 semitones.
            // For 0.3 semitones the value is 8192 + 0.15 * 8192, about 9421. One step is about
            // 0.00024 semitones, so 1e-3 allows for rounding in the list but not for a wrong
            // range.
            EXPECT_NEAR ((double) bend["semitones"], ((int) bend["value"] - 8192) / 8192.0 * 2.0, 1e-3);
        }
        // The bend sent with the note-on carries the steady pitch.
        EXPECT_NEAR ((double) bends->getFirst()["semitones"], 0.3, 0.02) << tracking;
    }
}

TEST_F (ConverterFixture, NoteListErrorsLeaveNothingBehind)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    const auto in = input.getFullPathName();
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct RunCase { juce::StringArray args; int code; juce::String starts; };
    // The first case also asks for a MIDI file at a path that could be written. Since the file
    // count must not change, a note list that has no folder to go to must not leave that MIDI file
    // behind either.
    const RunCase failing[] = {
        { { in, "-o", path ("a.mid"), "--notes", path ("nowhere/a.csv") }, 1, "cannot write" },
        { { in, "--no-midi", "--notes", path ("nowhere/a.json") }, 1, "cannot write" },
        { { in, "-o", path ("d.mid"), "--notes", path ("d.csv"), "--key", "Q" }, 2, "invalid value 'Q' for --key" },
    };
    for (const auto& c : failing)
    {
        ConverterOptions o;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse (c.args, o, error)) << error;
        // Taken anew for each case, so a file left by one case cannot hide in the count of the
        // next.
        const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = Converter::run (o);
        EXPECT_EQ (result.exitCode, c.code) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.error.startsWith (c.starts)) << result.error;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before) << result.error;
    }

    // The command line cannot name the MIDI file .json, but the converter still refuses a note
    // list written over it.
    auto clash = optionsFor (input, folder.getChildFile ("b.json"));
    // Both names point to the same .json file, a combination that can only be built by setting the
    // options directly.
    clash.notesFile = clash.output;
    const auto refusedClash = Converter::run (clash);
    EXPECT_EQ (refusedClash.exitCode, 2);
    EXPECT_EQ (refusedClash.error, "--notes must name a file of its own");
    EXPECT_FALSE (clash.output.exists());
}

namespace
{
// Keeps the file's own whole ticks, for tests that need exact places on the grid; midiFileNotes
// gives the same notes in seconds.
struct MidiFileTicks
{
    int microsecondsPerQuarter = 0;
    std::vector<std::pair<int, int>> notes;   // note-on and note-off ticks, in time order
};

MidiFileTicks midiFileTicks (const juce::File& file)
{
    MidiFileTicks result;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // On failure the tempo stays 0 and the list stays empty, so a test that checks the number of
    // notes sees it.
    if (! in.openedOk() || ! midi.readFrom (in))
        return result;
    juce::MidiMessageSequence track (*midi.getTrack (0));
    track.updateMatchedPairs();
    for (const auto* e : track)
    {
        // The file stores whole microseconds per quarter and JUCE gives them as seconds. Rounding
        // gets the stored number back: 90 bpm reads as 666667.
        if (e->message.isTempoMetaEvent())
            result.microsecondsPerQuarter = (int) std::lround (e->message.getTempoSecondsPerQuarterNote() * 1.0e6);
        if (e->message.isNoteOn() && e->noteOffObject != nullptr)
            result.notes.emplace_back ((int) e->message.getTimeStamp(), (int) e->noteOffObject->message.getTimeStamp());
    }
    return result;
}
} // namespace

// A drum note sits where the hit starts (not where the plug-in finished listening to it) and
// lasts long enough to be seen and played, in the results, the listing and the MIDI file,
// at every sample rate (96 kHz is analysed decimated).
TEST_F (ConverterFixture, DrumNotesSitAtTheHitWithAVisibleLength)
{
    juce::WavAudioFormat wav;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // Turns seconds into a sample index at the current rate, so all three rates hold the hits
        // at the same times: 0.262 s is sample 11554 at 44.1 kHz and 25152 at 96 kHz.
        const auto at = [rate] (double seconds) { return (int) std::lround (seconds * rate); };
        std::vector<std::pair<int, std::vector<float>>> kicks, hats, song;
        // Four hits each, at 0.07, 0.27, 0.47 and 0.67 s, inside recordings of 0.9 s.
        for (int i = 0; i < 4; ++i)
        {
            kicks.emplace_back (at (0.07 + i * 0.2), testsignals::thump (rate, 0.6f, 10u + (uint32_t) i));
            hats.emplace_back (at (0.07 + i * 0.2), testsignals::hiss (rate, 0.4f, 20u + (uint32_t) i));
        }
        // Uneven gaps, so no fixed grid can line the notes up by chance.
        const std::vector<double> hitSeconds { 0.050, 0.262, 0.431, 0.700, 0.853, 1.121 };
        const char* order = "khkhhk";
        for (size_t i = 0; i < hitSeconds.size(); ++i)
            song.emplace_back (at (hitSeconds[i]), order[i] == 'k' ? testsignals::thump (rate, 0.7f, 50u + (uint32_t) i)
                                                                   : testsignals::hiss (rate, 0.35f, 60u + (uint32_t) i));
        // The rate is part of each file name, so the rounds do not write into one another's
        // recordings. song.mid is shared and replaced by each run.
        auto kickFile = writeAudio (juce::String ((int) rate) + "-kicks.wav", testsignals::placeHits (at (0.9), kicks), rate, 1, wav);
        auto hatFile = writeAudio (juce::String ((int) rate) + "-hats.wav", testsignals::placeHits (at (0.9), hats), rate, 1, wav);
        auto songFile = writeAudio (juce::String ((int) rate) + "-song.wav", testsignals::placeHits (at (1.4), song), rate, 1, wav);
        auto midiFile = folder.getChildFile ("song.mid");

        ConverterOptions o;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ songFile.getFullPathName(), "-o", midiFile.getFullPathName(), "--teach",
                                                "kick=" + kickFile.getFullPathName(), "--teach", "hat=" + hatFile.getFullPathName() },
                                              o, error))
            << error;
        const auto result = Converter::run (o);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        ASSERT_EQ (result.notes.size(), hitSeconds.size());
        const auto ticks = midiFileTicks (midiFile);
        ASSERT_EQ (ticks.notes.size(), hitSeconds.size());
        const auto listing = juce::StringArray::fromLines (Converter::formatNotes (result.notes));
        for (size_t i = 0; i < hitSeconds.size(); ++i)
        {
            const auto& n = result.notes[i];
            EXPECT_EQ (n.note, order[i] == 'k' ? 36 : 42) << i;
            EXPECT_NEAR (n.startSeconds, hitSeconds[i], 0.003) << "hit " << i;
            // The same 60 ms for a kick and a hat, whatever the length of the sound; the exact
            // tolerance shows that it is set and not measured.
            EXPECT_NEAR (n.durationSeconds, 0.060, 1.0e-9) << "hit " << i;
            EXPECT_NEAR (ticks.notes[i].first, hitSeconds[i] * MidiFileWriter::ticksPerSecond, 0.003 * MidiFileWriter::ticksPerSecond) << i;
            // 0.060 s is 115.2 ticks. Start and end are rounded on their own, so the length in
            // ticks can be off by up to one.
            EXPECT_NEAR (ticks.notes[i].second - ticks.notes[i].first, 0.060 * MidiFileWriter::ticksPerSecond, 1.0) << i;
            EXPECT_TRUE (listing[(int) i + 1].endsWith ("0.060 s")) << listing[(int) i + 1];
        }

        // On quarters (0.5 s) each drum note is a voice of its own: the two hats nearest 0.5 s
        // merge into one hit, a kick and a hat may share a line, every hit lasts one step.
        ConverterOptions quantized = o;
        // At the default 120 bpm a quarter is 0.5 s, so the grid lines used below are 0, 0.5 and
        // 1.0 s.
        quantized.quantizeGrid = GridQuantizer::gridInQuarters ("1/4");
        auto onGrid = Converter::run (quantized);
        ASSERT_EQ (onGrid.exitCode, 0) << onGrid.error;
        // A kick and a hat may now share a start time, and their order in the result is then not
        // fixed. Sorting by time and then by pitch makes the comparison independent of it.
        std::sort (onGrid.notes.begin(), onGrid.notes.end(), [] (const ConvertedNote& a, const ConvertedNote& b)
                   { return a.startSeconds != b.startSeconds ? a.startSeconds < b.startSeconds : a.note < b.note; });
        // Each hit goes to its nearest quarter. Kicks: 0.050 to 0, 0.431 to 0.5, 1.121 to 1.0.
        // Hats: 0.262 and 0.700 both to 0.5, where they become one, and 0.853 to 1.0. Six hits
        // thus leave five notes.
        const std::vector<std::pair<double, int>> expected { { 0.0, 36 }, { 0.5, 36 }, { 0.5, 42 }, { 1.0, 36 }, { 1.0, 42 } };
        ASSERT_EQ (onGrid.notes.size(), expected.size()) << Converter::formatNotes (onGrid.notes);
        const auto gridTicks = midiFileTicks (midiFile);
        ASSERT_EQ (gridTicks.notes.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR (onGrid.notes[i].startSeconds, expected[i].first, 1e-9) << i;
            EXPECT_EQ (onGrid.notes[i].note, expected[i].second) << i;
            EXPECT_NEAR (onGrid.notes[i].durationSeconds, 0.5, 1e-9) << i;
            // Each note in the file has the same length of one quarter, 960 ticks, so this check
            // does not depend on the order of notes that start together.
            EXPECT_EQ (gridTicks.notes[i].second - gridTicks.notes[i].first, MidiFileWriter::ticksPerQuarter) << i;
        }
    }
}

// Sung notes a few milliseconds off the grid land on it in the MIDI file, at the chosen tempo.
TEST_F (ConverterFixture, QuantizesToTheTemposGrid)
{
    // Lines are counted in grid steps from 0, while offset and seconds are real time. A note
    // starts at startLine * step + offset, lasts for seconds, and should be written from startLine
    // to endLine.
    struct Sung { int note; int startLine; double offset; double seconds; int endLine; };
    struct Case { const char* what; double bpm; const char* grid; std::vector<Sung> notes; };
    const Case cases[] = {
        { "sixteenths at 120", 120, "1/16", { { 64, 4, 0.004, 0.242, 6 }, { 67, 8, -0.005, 0.25, 10 }, { 72, 12, 0.006, 0.49, 16 } } },
        { "eighths at 90", 90, "1/8", { { 64, 2, 0.005, 0.33, 3 }, { 69, 4, -0.004, 0.66, 6 } } },
        { "eighth triplets at 120", 120, "1/8t", { { 64, 3, 0.004, 0.33, 5 }, { 67, 7, -0.005, 0.17, 8 } } },
        { "short notes last one step", 120, "1/4", { { 64, 1, 0.004, 0.12, 2 }, { 67, 3, 0.003, 0.15, 4 } } },
        { "quarters at 100", 100, "1/4", { { 62, 1, -0.006, 0.59, 2 }, { 65, 3, 0.005, 1.2, 5 } } },
    };
    juce::WavAudioFormat wav;
    const double rate = 44100.0;
    for (const auto& c : cases)
    {
        const double quarters = GridQuantizer::gridInQuarters (c.grid);
        // Uses the rounded tempo that the file can store and not 60 / bpm. At 90 bpm a quarter is
        // 666667 microseconds, and with the unrounded value the tolerances of 1e-9 below would not
        // hold.
        const double step = quarters * MidiFileWriter::microsecondsPerQuarter (c.bpm) / 1.0e6;   // the file's own tempo
        // Whole ticks for one step: 240 for 1/16 and 320 for the eighth triplet, a third of 960.
        const int stepTicks = (int) std::lround (quarters * MidiFileWriter::ticksPerQuarter);
        std::vector<std::pair<int, std::vector<float>>> placed;
        for (const auto& n : c.notes)
            placed.emplace_back ((int) std::lround ((n.startLine * step + n.offset) * rate),
                                 testsignals::voice (testsignals::midiToHz (n.note), rate, (int) (n.seconds * rate)));
        const auto& last = c.notes.back();
        // createOutputStream opens an existing file at its end, so the recording of the previous
        // case has to go first; otherwise the new one would be added behind it.
        folder.getChildFile ("grid.wav").deleteFile();
        // The recording goes on for 0.5 s after the last expected line, so that the last note ends
        // inside it.
        auto input = writeAudio ("grid.wav", testsignals::placeHits ((int) ((last.endLine * step + 0.5) * rate), placed), rate, 1, wav);
        const auto tempo = juce::String (c.bpm);

        // As heard, at the chosen tempo: the same seconds as at 120 bpm.
        auto heard = folder.getChildFile ("heard.mid");
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", heard.getFullPathName(), "--tempo", tempo },
                                              options, error));
        const auto raw = Converter::run (options);
        ASSERT_EQ (raw.exitCode, 0) << raw.error;
        ASSERT_EQ (raw.notes.size(), c.notes.size()) << c.what << "\n" << Converter::formatNotes (raw.notes);
        const auto heardTicks = midiFileTicks (heard);
        EXPECT_EQ (heardTicks.microsecondsPerQuarter, MidiFileWriter::microsecondsPerQuarter (c.bpm)) << c.what;
        // The ticks per second follow the tempo: 960 ticks per quarter at 90 bpm are about 1440
        // per second, where 120 bpm has 1920.
        const double ticksPerSecond = MidiFileWriter::ticksPerSecondAt (c.bpm);
        ASSERT_EQ (heardTicks.notes.size(), c.notes.size()) << c.what;
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_EQ (heardTicks.notes[i].first, (int) std::round (raw.notes[i].startSeconds * ticksPerSecond)) << c.what;
            EXPECT_NEAR (raw.notes[i].startSeconds, c.notes[i].startLine * step + c.notes[i].offset, 0.03) << c.what;
        }
        // Reads the same file in seconds, through its tempo. The onsets must match the result to
        // half a tick, so changing the tempo changes the ticks but not the moment at which a note
        // sounds.
        const auto heardSeconds = midiFileNotes (heard);
        ASSERT_EQ (heardSeconds.size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_NEAR (heardSeconds[i].onset, raw.notes[i].startSeconds, 0.5 / ticksPerSecond + 1e-9) << c.what;

        // Full strength: on the grid lines, to the tick. Half strength: halfway there.
        for (const int strength : { 100, 50 })
        {
            auto output = folder.getChildFile ("grid.mid");
            ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", output.getFullPathName(), "--tempo", tempo,
                                                    "--quantize", c.grid, "--quantize-strength", juce::String (strength) },
                                                  options, error))
                << error;
            const auto moved = Converter::run (options);
            ASSERT_EQ (moved.exitCode, 0) << moved.error;
            const auto ticks = midiFileTicks (output);
            ASSERT_EQ (ticks.notes.size(), c.notes.size()) << c.what;
            ASSERT_EQ (moved.notes.size(), c.notes.size()) << c.what;
            for (size_t i = 0; i < c.notes.size(); ++i)
            {
                const auto& n = c.notes[i];
                const double s = strength / 100.0;
                const double rawStart = raw.notes[i].startSeconds, rawEnd = rawStart + raw.notes[i].durationSeconds;
                // Moves the time by the share s of its distance to the line. A start heard at
                // 0.504 s with its line at 0.5 s becomes 0.502 s at half strength and 0.5 s at
                // full strength.
                const double start = rawStart + (n.startLine * step - rawStart) * s;
                const double end = rawEnd + (n.endLine * step - rawEnd) * s;
                EXPECT_NEAR (moved.notes[i].startSeconds, start, 1e-9) << c.what << " " << strength << "% note " << i;
                EXPECT_NEAR (moved.notes[i].startSeconds + moved.notes[i].durationSeconds, end, 1e-9)
                    << c.what << " " << strength << "% note " << i;
                EXPECT_EQ (ticks.notes[i].first, (int) std::round (start * ticksPerSecond)) << c.what << " note " << i;
                EXPECT_EQ (ticks.notes[i].second, (int) std::round (end * ticksPerSecond)) << c.what << " note " << i;
                // Only full strength puts the notes on the lines, so only then must the ticks be
                // exact multiples of a step.
                if (strength == 100)
                {
                    EXPECT_EQ (ticks.notes[i].first, n.startLine * stepTicks) << c.what << " note " << i;
                    EXPECT_EQ (ticks.notes[i].second, n.endLine * stepTicks) << c.what << " note " << i;
                }
            }
        }
    }
}

namespace
{
// off stays at -1 until the note-off is found, so a note that is never closed gets a negative
// length and fails the length check of the test.
struct TickNote
{
    int on, off, note;
};

// The melody notes (channel 1) of a MIDI file in ticks, in time order, read strictly: a
// note-on while another melody note sounds is an overlap, and so is a note-off without one.
std::vector<TickNote> melodyTicks (const juce::File& file, int& overlaps)
{
    // Set before the early return, so an unreadable file reports no overlaps and an empty list;
    // the caller has to check the size of the list.
    overlaps = 0;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    std::vector<TickNote> notes;
    // The events are read in file order with at most one note open. Where one note ends on the
    // tick at which the next begins, the note-off therefore has to come first in the file, or it
    // counts as an overlap.
    bool sounding = false;
    for (const auto* e : *midi.getTrack (0))
    {
        const auto& m = e->message;
        if (m.getChannel() != 1 || ! m.isNoteOnOrOff())
            continue;
        const int tick = (int) m.getTimeStamp();
        // A note-off counts as an overlap when nothing sounds or when its pitch is not that of the
        // open note. Testing sounding first also keeps back() from being called on an empty list.
        if (m.isNoteOn())
        {
            overlaps += sounding ? 1 : 0;
            notes.push_back ({ tick, -1, m.getNoteNumber() });
            sounding = true;
        }
        else if (! sounding || notes.back().note != m.getNoteNumber())
            ++overlaps;
        else
        {
            notes.back().off = tick;
            sounding = false;
        }
    }
    return notes;
}
} // namespace

// A sung line stays one voice on any grid, whatever the tracking: fast repeats, re-attacks
// and short notes that land on the same grid line merge (the same pitch) or move to the next
// line; no note is shorter than one step; the MIDI file, the note list and --print agree.
TEST_F (ConverterFixture, QuantizingKeepsAMelodyOneVoice)
{
    // A quick line at 120 bpm with vibrato: repeats 90 ms apart, notes of 60 to 110 ms, legato
    // steps, re-attacks after 10 ms gaps.
    struct Sung { double start, seconds; int note; };
    const Sung line[] = {
        { 0.20, 0.09, 67 }, { 0.30, 0.09, 67 }, { 0.40, 0.09, 67 }, { 0.50, 0.40, 72 }, { 0.90, 0.07, 71 },
        { 0.97, 0.06, 69 }, { 1.03, 0.30, 67 }, { 1.34, 0.11, 64 }, { 1.46, 0.11, 64 }, { 1.57, 0.08, 65 },
        { 1.65, 0.35, 67 }, { 2.10, 0.09, 72 }, { 2.20, 0.09, 72 }, { 2.30, 0.25, 71 }, { 2.55, 0.07, 69 },
        { 2.62, 0.50, 67 },
    };
    const double rate = 44100.0;
    // 3.4 s, while the last note ends at 3.12 s, so there is some silence at the end.
    std::vector<float> signal ((size_t) (3.4 * rate), 0.0f);
    for (const auto& n : line)
    {
        const auto tone = testsignals::voice (testsignals::midiToHz (n.note), rate, (int) (n.seconds * rate), 0.3f, 0.25);
        const auto at = (size_t) std::lround (n.start * rate);
        // Adds the tones into the signal, so notes that touch do not cut each other off, and stops
        // at the end of the buffer.
        for (size_t i = 0; i < tone.size() && at + i < signal.size(); ++i)
            signal[at + i] += tone[i];
    }
    juce::WavAudioFormat wav;
    auto input = writeAudio ("quick.wav", signal, rate, 1, wav);
    auto midiFile = folder.getChildFile ("quick.mid");
    auto csvFile = folder.getChildFile ("quick.csv");

    int collisions = 0;   // runs whose heard notes would share a grid line
    // Three grids, three trackings and two pitch modes make 18 runs over the same recording. The
    // input is written once, and the outputs are replaced in each run.
    for (const char* grid : { "1/4", "1/8", "1/16" })
        for (const char* tracking : { "offline", "live", "steady" })
            for (const char* pitchMode : { "Scale", "Chromatic" })
            {
                const auto what = juce::String (grid) + " " + tracking + " " + pitchMode;
                const double quarters = GridQuantizer::gridInQuarters (grid);
                const int stepTicks = (int) std::lround (quarters * MidiFileWriter::ticksPerQuarter);
                // Seconds per step at the default 120 bpm, where a quarter lasts 0.5 s; no --tempo
                // is given here.
                const double step = quarters * 0.5;
                ConverterOptions options;
                juce::String error;
                ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", midiFile.getFullPathName(), "--notes",
                                                        csvFile.getFullPathName(), "--tracking", tracking, "--pitchMode",
                                                        pitchMode, "--quantize", grid },
                                                      options, error))
                    << error;
                const auto result = Converter::run (options);
                ASSERT_EQ (result.exitCode, 0) << result.error;

                // The same conversion without the grid. MIDI and note list are switched off in
                // this copy because the files of the quantized run are still to be read below and
                // must not be replaced.
                auto heardOptions = options;
                heardOptions.quantizeGrid = 0.0;
                heardOptions.noMidi = true;
                heardOptions.notesFile = juce::File();
                const auto heard = Converter::run (heardOptions);
                // Counts neighbouring heard notes whose nearest line is the same. On eighths (0.25
                // s) the onsets 0.20 and 0.30 s give floor (0.8 + 0.5) = 1 and floor (1.2 + 0.5) =
                // 1, so they collide.
                for (size_t i = 1; i < heard.notes.size(); ++i)
                    collisions += std::floor (heard.notes[i].startSeconds / step + 0.5)
                                          == std::floor (heard.notes[i - 1].startSeconds / step + 0.5) ? 1 : 0;

                int overlaps = 0;
                const auto ticks = melodyTicks (midiFile, overlaps);
                ASSERT_GE (ticks.size(), 4u) << what;
                EXPECT_EQ (overlaps, 0) << what << "\n" << Converter::formatNotes (result.notes);
                for (size_t i = 0; i < ticks.size(); ++i)
                {
                    // No note may be shorter than one step, 960 ticks on the quarter grid.
                    // Together with the checks on start and order below, this is what makes the
                    // line playable by one voice.
                    EXPECT_GE (ticks[i].off - ticks[i].on, stepTicks) << what << " note " << i;
                    EXPECT_EQ (ticks[i].on % stepTicks, 0) << what << " note " << i;
                    if (i > 0)
                    {
                        // Touching is allowed, overlapping is not: a note may start on the very
                        // tick at which the one before it ends.
                        EXPECT_GE (ticks[i].on, ticks[i - 1].off) << what << " note " << i;
                    }
                }

                // The list, the printed notes and the file: the same notes.
                juce::String header;
                const auto listed = csvNotes (csvFile, header);
                ASSERT_EQ (listed.size(), ticks.size()) << what;
                ASSERT_EQ (result.notes.size(), ticks.size()) << what << "\n" << Converter::formatNotes (result.notes);
                // trimEnd removes the last line break, which would otherwise count as one more
                // line. What is left is the heading and one line for each note.
                const auto printed = juce::StringArray::fromLines (Converter::formatNotes (result.notes).trimEnd());
                ASSERT_EQ (printed.size(), (int) ticks.size() + 1) << what;
                for (size_t i = 0; i < ticks.size(); ++i)
                {
                    const double on = ticks[i].on / MidiFileWriter::ticksPerSecond, off = ticks[i].off / MidiFileWriter::ticksPerSecond;
                    // Much tighter than half a tick, which is possible because grid lines fall on
                    // whole ticks: a sixteenth of 0.125 s is exactly 240 ticks, so the file loses
                    // nothing by rounding.
                    EXPECT_NEAR (listed[i].onset, on, 1e-6) << what << " note " << i;
                    EXPECT_NEAR (listed[i].offset, off, 1e-6) << what << " note " << i;
                    EXPECT_EQ (listed[i].note, ticks[i].note) << what << " note " << i;
                    EXPECT_NEAR (result.notes[i].startSeconds, on, 1e-6) << what << " note " << i;
                    EXPECT_NEAR (result.notes[i].durationSeconds, off - on, 1e-6) << what << " note " << i;
                    EXPECT_GE (result.notes[i].durationSeconds, step - 1e-9) << what << " note " << i;
                    EXPECT_TRUE (printed[(int) i + 1].contains (juce::String (off - on, 3) + " s")) << what << ": " << printed[(int) i + 1];
                }
            }
    // Checks the test's own material. If the heard notes seldom shared a line, the 18 runs would
    // pass without the merging and moving ever being needed. More than 18 means more than one
    // colliding pair per run on average.
    EXPECT_GT (collisions, 18) << "the line puts notes on shared grid lines";
}

TEST_F (ConverterFixture, AQuietRecordingSaysWhyNothingWasHeard)
{
    juce::WavAudioFormat wav;
    auto quietTune = tune (44100.0);
    for (auto& x : quietTune)
        x *= 0.02f;   // about -34 dB below the test melody
    auto quiet = writeAudio ("quiet.wav", quietTune, 44100.0, 1, wav);

    auto plain = Converter::run (optionsFor (quiet));
    ASSERT_EQ (plain.exitCode, 0) << plain.error;
    // The run succeeds with exit code 0 although it heard nothing: an empty result is explained by
    // a warning and is not an error.
    EXPECT_TRUE (plain.notes.empty());
    ASSERT_EQ (plain.warnings.size(), 1);
    const auto warning = plain.warnings[0];
    EXPECT_TRUE (warning.startsWith ("no notes heard: the input peaks at ")) << warning;
    EXPECT_TRUE (warning.contains ("below the gate 0.0120 (-38.4 dB); try --normalize, or --gate ")) << warning;

    // Both remedies it names bring the notes back: the gate it suggests, and normalizing.
    const auto suggested = warning.fromLastOccurrenceOf ("--gate ", false, false);
    ConverterOptions lowGate;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ quiet.getFullPathName(), "--gate", suggested }, lowGate, error)) << error;
    const auto gated = Converter::run (lowGate);
    EXPECT_EQ (notesOf (gated), (std::vector<int> { 64, 67, 72 })) << suggested;
    // Once notes are heard the warning has to go, even though the recording is as quiet as before.
    EXPECT_TRUE (gated.warnings.isEmpty());

    auto normalizedOptions = optionsFor (quiet);
    normalizedOptions.normalize = true;
    const auto normalized = Converter::run (normalizedOptions);
    EXPECT_EQ (notesOf (normalized), (std::vector<int> { 64, 67, 72 }));
    EXPECT_TRUE (normalized.warnings.isEmpty());

    // Silence, and a level above the gate without a pitch, get their own reasons.
    auto silent = writeAudio ("silent.wav", std::vector<float> (44100, 0.0f), 44100.0, 1, wav);
    const auto nothing = Converter::run (optionsFor (silent));
    ASSERT_EQ (nothing.warnings.size(), 1);
    EXPECT_EQ (nothing.warnings[0], "no notes heard: the input is silent");
    std::vector<float> noise (44100);
    // A fixed seed gives the same noise in each run, so the outcome cannot change by chance.
    juce::Random random (7);
    // Spreads the random numbers evenly from -0.3 to 0.3: loud enough to pass the gate, with no
    // pitch to find.
    for (auto& x : noise)
        x = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
    const auto hiss = Converter::run (optionsFor (writeAudio ("noise.wav", noise, 44100.0, 1, wav)));
    ASSERT_EQ (hiss.warnings.size(), 1);
    EXPECT_TRUE (hiss.warnings[0].contains ("above the gate")) << hiss.warnings[0];
}

// A Free-mode file tells the receiver its bend range before any note, and sends a bend only
// when the value changes.
TEST_F (ConverterFixture, FreeModeFilesCarryTheBendRangeAndOnlyChangedBends)
{
    juce::WavAudioFormat wav;
    // The steady tone, 0.3 semitones sharp, gives a bend away from the centre, and the melody
    // after it gives new notes and changes. Together they offer both repeated and changing bend
    // values.
    auto signal = testsignals::sine (testsignals::midiToHz (69.3), 44100.0, 22050, 0.3f);
    auto glide = testsignals::melody ({ 64, 64, 67 }, 44100.0, 0.3);
    signal.insert (signal.end(), glide.begin(), glide.end());
    auto input = writeAudio ("free.wav", signal, 44100.0, 1, wav);
    auto output = folder.getChildFile ("free.mid");

    // rpn is the bend range in semitones that the file should announce, or 0 when it should carry
    // no controllers at all.
    struct Case { const char* pitchMode; const char* bendRange; const char* tracking; int rpn; };
    const Case cases[] = {
        { "Free", "2", "offline", 2 }, { "Free", "12", "live", 12 }, { "free", "24", "steady", 24 },
        { "Scale", "12", "offline", 0 }, { "Chromatic", "2", "live", 0 },
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.pitchMode) + " " + c.bendRange + " " + c.tracking;
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", output.getFullPathName(), "--pitchMode",
                                                c.pitchMode, "--bendRange", c.bendRange, "--tracking", c.tracking },
                                              options, error))
            << error;
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        ASSERT_FALSE (result.notes.empty()) << what;

        juce::FileInputStream in (output);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in)) << what;
        std::vector<std::pair<int, int>> controllers;
        std::vector<int> fileBends;
        // Set at the first bend or note. From then on any controller is an error, because a
        // receiver would already have played something with the wrong range.
        bool noteSeen = false;
        for (const auto* e : *file.getTrack (0))
        {
            const auto& m = e->message;
            if (m.isController())
            {
                EXPECT_FALSE (noteSeen) << what;
                EXPECT_EQ (m.getTimeStamp(), 0.0) << what;
                EXPECT_EQ (m.getChannel(), 1) << what;
                controllers.emplace_back (m.getControllerNumber(), m.getControllerValue());
            }
            if (m.isPitchWheel() || m.isNoteOn())
            {
                // At each bend and note all five controllers must have been seen already, or none
                // in the modes without bends.
                EXPECT_EQ (controllers.size(), c.rpn > 0 ? 5u : 0u) << what << ": the range comes first";
                noteSeen = true;
            }
            if (m.isPitchWheel())
                fileBends.push_back (m.getPitchWheelValue());
        }
        // The standard sequence for pitch-bend range: controllers 101 and 100 at 0 select that
        // parameter, controller 6 sets the semitones, and 127 on both deselects it, so that later
        // data-entry messages cannot change the range by accident.
        if (c.rpn > 0)
            EXPECT_EQ (controllers, (std::vector<std::pair<int, int>> { { 101, 0 }, { 100, 0 }, { 6, c.rpn }, { 101, 127 }, { 100, 127 } }))
                << what;
        else
            EXPECT_TRUE (controllers.empty()) << what;

        // The file's bends are the converter's bends with every repeated value left out.
        std::vector<int> changes;
        // Keeps a bend only when it differs from the last one kept: 9421, 9421, 8192 becomes 9421,
        // 8192. The comparison runs across note borders, so a new note with an unchanged bend adds
        // nothing to the file.
        for (const auto* e : result.events)
            if (e->message.isPitchWheel() && (changes.empty() || changes.back() != e->message.getPitchWheelValue()))
                changes.push_back (e->message.getPitchWheelValue());
        EXPECT_EQ (fileBends, changes) << what;
        // Free mode must give at least one bend and the other modes none, so equal but empty lists
        // do not pass as a success in Free mode.
        EXPECT_EQ (fileBends.empty(), c.rpn == 0) << what;
    }
}

TEST_F (ConverterFixture, VelocityChoices)
{
    juce::WavAudioFormat wav;
    // Three notes at falling levels, so their velocities differ as heard.
    auto signal = tune (44100.0);
    // Three fifths of the 2.0 s are 1.2 s, the end of the second note. The first two notes are
    // thus at half level and the third, at 1.6 s, is at a quarter.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] *= i < signal.size() * 3 / 5 ? 0.5f : 0.25f;
    auto input = writeAudio ("levels.wav", signal, 44100.0, 1, wav);
    auto output = folder.getChildFile ("levels.mid");

    // Converts with the extra options, checks that the velocities in the file are those in the
    // result, and returns them. Each call replaces levels.mid and reads it at once.
    auto run = [&] (const juce::StringArray& extra)
    {
        ConverterOptions options;
        juce::String error;
        juce::StringArray args { input.getFullPathName(), "-o", output.getFullPathName() };
        args.addArray (extra);
        EXPECT_TRUE (ConverterOptions::parse (args, options, error)) << error;
        auto result = Converter::run (options);
        EXPECT_EQ (result.exitCode, 0) << result.error;
        // The MIDI file carries the velocities the result lists.
        juce::FileInputStream in (output);
        juce::MidiFile file;
        EXPECT_TRUE (file.readFrom (in));
        std::vector<int> fromFile, listed;
        for (const auto* e : *file.getTrack (0))
            if (e->message.isNoteOn())
                fromFile.push_back (e->message.getVelocity());
        for (const auto& n : result.notes)
            listed.push_back (n.velocity);
        EXPECT_EQ (fromFile, listed) << extra.joinIntoString (" ");
        return listed;
    };
    const auto heard = run ({});
    ASSERT_EQ (heard.size(), 3u);
    // The base for the scaled velocities, taken from the run without options, which must be the
    // same as "--velocity heard".
    const int loudest = *std::max_element (heard.begin(), heard.end());
    // With a loudest note of 127 scaling would change nothing, and with equal notes a fixed
    // velocity would look like a heard one. These two checks stop the test when its signal can no
    // longer tell the choices apart.
    ASSERT_LT (loudest, 127) << "the test needs a file whose loudest note is below 127";
    ASSERT_NE (heard.front(), heard.back()) << "the test needs notes of different levels";
    EXPECT_EQ (run ({ "--velocity", "heard" }), heard);
    EXPECT_EQ (run ({ "--velocity", "fixed:90" }), (std::vector<int> { 90, 90, 90 }));
    EXPECT_EQ (run ({ "--velocity", "Fixed:1" }), (std::vector<int> { 1, 1, 1 }));
    const auto scaled = run ({ "--velocity", "scaled" });
    ASSERT_EQ (scaled.size(), 3u);
    // Scaling sends the loudest note to 127 and the others up in proportion: with a loudest of 80,
    // a 60 becomes 60 * 127 / 80 = 95.25, so 95.
    for (size_t i = 0; i < scaled.size(); ++i)
        EXPECT_EQ (scaled[i], (int) std::lround (heard[i] * 127.0 / loudest)) << i;
}

TEST_F (ConverterFixture, WarnsOfATruncatedWav)
{
    juce::WavAudioFormat wav;
    // Written with 16 bits in mono, so one sample takes two bytes; the place of the cut below is
    // worked out from that.
    auto whole = writeAudio ("whole.wav", tune (44100.0), 44100.0, 1, wav, 16);
    const auto complete = Converter::run (optionsFor (whole));
    ASSERT_EQ (complete.exitCode, 0) << complete.error;
    EXPECT_TRUE (complete.warnings.isEmpty()) << complete.warnings.joinIntoString ("|");

    // Cut after 1.3 of its 2.0 seconds: the notes heard before the cut, and a warning.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    // All that comes before the samples: the size of the file less two bytes for each sample.
    const size_t header = bytes.getSize() - tune (44100.0).size() * 2;
    auto cut = folder.getChildFile ("cut.wav");
    // Keeps the header unchanged and 57330 samples after it. The header still announces 2.00 s,
    // and this contradiction is what the converter has to notice.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), header + (size_t) (1.3 * 44100) * 2));
    const auto truncated = Converter::run (optionsFor (cut));
    ASSERT_EQ (truncated.exitCode, 0) << truncated.error;
    ASSERT_EQ (truncated.warnings.size(), 1);
    EXPECT_EQ (truncated.warnings[0], "'" + cut.getFullPathName()
                                          + "' is cut short: it holds 1.30 s of the 2.00 s its header announces; only those 1.30 s are heard");
    // The cut at 1.3 s falls in the rest after G4, which ends at 1.2 s. C5, at 1.6 s, is lost with
    // the missing data.
    EXPECT_EQ (notesOf (truncated), (std::vector<int> { 64, 67 }));
}

// A tune in E major: under the default C Major its G#, C# and D# would move; with the key
// found they stay as sung.
TEST_F (ConverterFixture, FindsTheKeyAndConvertsInIt)
{
    const std::vector<int> tune { 64, 68, 71, 76, 75, 73, 71, 69, 68, 66, 64, 71, 64 };
    juce::WavAudioFormat wav;
    auto input = writeAudio ("e-major.wav", testsignals::melody (tune, 44100.0, 0.3), 44100.0, 1, wav);
    const auto output = folder.getChildFile ("e-major.mid");

    struct Case
    {
        const char* what;
        // Changes the options in place, since keyAuto and scaleAuto are plain fields while a fixed
        // key or scale goes through parameterValues.
        std::function<void (ConverterOptions&)> set;
        const char* key;   // the estimate as printed, up to the confidence
        int keyIndex, scale;
    };
    // Key and scale are found together, then each with the other one given. All cases must end at
    // the same place: key index 4 is E counted from C, and scale 0 is Major.
    const Case cases[] = {
        { "--key auto --scale auto", [] (ConverterOptions& o) { o.keyAuto = o.scaleAuto = true; }, "E Major (", 4, 0 },
        { "--key E --scale auto", [] (ConverterOptions& o) { o.scaleAuto = true; o.parameterValues.emplace_back ("key", "E"); },
          "E Major (", 4, 0 },
        { "--key auto --scale Major",
          [] (ConverterOptions& o) { o.keyAuto = true; o.parameterValues.emplace_back ("scale", "Major"); }, "E Major (", 4, 0 },
        { "--key auto with Chromatic saved before it: Scale mode all the same",
          [] (ConverterOptions& o)
          {
              o.parameterValues.emplace_back ("pitchMode", "Chromatic");
              o.keyAuto = o.scaleAuto = true;
          },
          "E Major (", 4, 0 },
    };
    for (const auto& c : cases)
    {
        auto options = optionsFor (input, output);
        c.set (options);
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << c.what << ": " << result.error;
        EXPECT_TRUE (result.detectedKey.startsWith (c.key)) << c.what << ": " << result.detectedKey;
        EXPECT_EQ (result.key, c.keyIndex) << c.what;
        EXPECT_EQ (result.scale, c.scale) << c.what;
        // All 13 notes have to come out as sung, so the key was found before the notes were fitted
        // to the scale, not merely reported afterwards.
        EXPECT_EQ (notesOf (result), tune) << c.what;
        // Takes the number after the word; getDoubleValue stops at the first character that does
        // not belong to it, so the rest of the text does no harm.
        const double confidence = result.detectedKey.fromFirstOccurrenceOf ("confidence ", false, false).getDoubleValue();
        EXPECT_GT (confidence, 0.5) << c.what;
        EXPECT_LE (confidence, 1.0) << c.what;
        EXPECT_TRUE (output.existsAsFile()) << c.what;
        // Removed after each case, so the check that the file exists speaks for the run just made.
        output.deleteFile();
    }

    // Without it the default C Major moves the sharps.
    const auto plain = Converter::run (optionsFor (input, output));
    ASSERT_EQ (plain.exitCode, 0);
    // Under C Major the sung 68, 73, 75 and 66 are not in the scale and have to move, which shows
    // that the cases above passed because of the detected key.
    EXPECT_NE (notesOf (plain), tune);
    EXPECT_TRUE (plain.detectedKey.isEmpty());

    // --print-key: the estimate and no file.
    output.deleteFile();
    // No output is set, so the two checks below look both beside the input and at the whole
    // folder, where the recording must be the only file left.
    auto printOnly = optionsFor (input);
    printOnly.printKey = true;
    const auto printed = Converter::run (printOnly);
    ASSERT_EQ (printed.exitCode, 0) << printed.error;
    EXPECT_TRUE (printed.detectedKey.startsWith ("E Major (")) << printed.detectedKey;
    EXPECT_FALSE (input.withFileExtension (".mid").existsAsFile());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

TEST_F (ConverterFixture, KeyDetectionNeedsAMelody)
{
    juce::WavAudioFormat wav;
    auto silent = writeAudio ("silent.wav", std::vector<float> (44100, 0.0f), 44100.0, 1, wav);
    auto options = optionsFor (silent);
    options.printKey = true;
    const auto nothing = Converter::run (options);
    // Silence is no error here: the exit code is 0, the key stays empty, and the single warning
    // tells why.
    ASSERT_EQ (nothing.exitCode, 0) << nothing.error;
    EXPECT_TRUE (nothing.detectedKey.isEmpty());
    EXPECT_EQ (nothing.warnings.size(), 1);

    auto drums = optionsFor (writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav));
    // A key makes no sense for drum hits, so asking for both is refused as a matter of options
    // (2), in one line and before a MIDI file is written.
    drums.keyAuto = true;
    drums.parameterValues.emplace_back ("mode", "Drums");
    const auto refused = Converter::run (drums);
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_FALSE (refused.error.containsChar ('\n'));
    EXPECT_FALSE (drums.input.withFileExtension (".mid").existsAsFile());
}

TEST_F (ConverterFixture, BatchConvertsEveryGoodFileAndReportsTheBadOne)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    // The missing file stands in the middle and the unreadable one at the end, so a good file
    // follows one failure, and the batch must go on after it.
    const std::vector<juce::File> inputs { writeAudio ("one.wav", testsignals::melody ({ 60, 64, 67 }, 44100.0, 0.3), 44100.0, 1, wav),
                                           writeAudio ("two.flac", testsignals::melody ({ 69, 72 }, 48000.0, 0.3), 48000.0, 2, flac),
                                           folder.getChildFile ("missing.wav"),
                                           writeAudio ("three.wav", tune (44100.0), 44100.0, 1, wav) };
    folder.getChildFile ("not-audio.wav").replaceWithText ("not audio");
    auto options = optionsFor (inputs[0]);
    options.inputs = inputs;
    options.inputs.push_back (folder.getChildFile ("not-audio.wav"));

    // Only the number of entries is checked later and not their order, because files converted
    // side by side may finish in any order. outcomes, in contrast, is in the order of the inputs.
    std::vector<juce::String> finishedOrder;
    ConversionResult teaching;
    std::vector<BatchConverter::Outcome> outcomes;
    BatchConverter::Summary summary;
    int lastDone = 0;
    double lastFraction = 0.0;
    // Stays true once a step back was seen, so one check after the run covers all the progress
    // calls. The 1e-9 allows for rounding when the fraction is added up.
    bool progressBackwards = false;
    // true means that the batch was carried out, even though two of its files fail. Those failures
    // are found in summary and in each outcome; false is for teaching that failed before the files
    // were begun.
    ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary,
                                      [&] (const BatchConverter::Outcome& o) { finishedOrder.push_back (o.input.getFileName()); },
                                      [&] (int done, int files, double fraction)
                                      {
                                          EXPECT_EQ (files, 5);
                                          progressBackwards = progressBackwards || done < lastDone || fraction < lastFraction - 1e-9;
                                          lastDone = done;
                                          lastFraction = fraction;
                                      }));
    EXPECT_FALSE (progressBackwards);
    EXPECT_EQ (lastDone, 5);
    EXPECT_NEAR (lastFraction, 1.0, 1e-9);
    EXPECT_EQ (finishedOrder.size(), 5u);
    EXPECT_EQ (summary.files, 5);
    EXPECT_EQ (summary.failed, 2);
    EXPECT_EQ (summary.exitCode, 1);
    ASSERT_EQ (outcomes.size(), 5u);
    EXPECT_EQ (notesOf (outcomes[0].result), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (notesOf (outcomes[1].result), (std::vector<int> { 69, 72 }));
    EXPECT_EQ (notesOf (outcomes[3].result), (std::vector<int> { 64, 67, 72 }));
    // Three, two and three notes from the good files; the failed ones add nothing.
    EXPECT_EQ (summary.notes, 8u);
    for (size_t i : { 0u, 1u, 3u })
    {
        EXPECT_EQ (outcomes[i].result.exitCode, 0) << outcomes[i].result.error;
        EXPECT_EQ (outcomes[i].output, inputs[i].withFileExtension (".mid"));
        EXPECT_TRUE (outcomes[i].output.existsAsFile()) << i;
    }
    for (size_t i : { 2u, 4u })
    {
        EXPECT_EQ (outcomes[i].result.exitCode, 1);
        // The message of a failed file has to name that file, since in a batch the user sees
        // several messages one after another.
        EXPECT_TRUE (outcomes[i].result.error.contains (outcomes[i].input.getFileName())) << outcomes[i].result.error;
        EXPECT_FALSE (outcomes[i].input.withFileExtension (".mid").existsAsFile());
    }
}

// The same files into a folder, one at a time and three at a time: the same bytes.
TEST_F (ConverterFixture, BatchIntoAFolderGivesTheSameFilesWhateverTheJobs)
{
    juce::WavAudioFormat wav;
    std::vector<juce::File> inputs;
    const std::vector<std::vector<int>> tunes { { 60, 62, 64 }, { 67, -1, 65 }, { 72, 71 }, { 57, 60, 64, 69 }, { 62 } };
    for (size_t i = 0; i < tunes.size(); ++i)
        inputs.push_back (writeAudio ("take" + juce::String ((int) i) + ".wav", testsignals::melody (tunes[i], 44100.0, 0.3),
                                      44100.0, 1, wav));

    // The bytes of each output in the order of the inputs, under the number of jobs that made
    // them.
    std::map<int, std::vector<juce::MemoryBlock>> written;
    for (int jobs : { 1, 3 })
    {
        // Each job count has a folder of its own, so both sets of files exist at the end and
        // neither run finds files left by the other.
        const auto out = folder.getChildFile ("out" + juce::String (jobs));
        ASSERT_TRUE (out.createDirectory());
        ConverterOptions options;
        juce::String error;
        juce::StringArray args;
        for (const auto& f : inputs)
            args.add (f.getFullPathName());
        args.addArray ({ "-o", out.getFullPathName(), "--jobs", juce::String (jobs), "--key", "auto" });
        ASSERT_TRUE (ConverterOptions::parse (args, options, error)) << error;
        // An empty string means that no two outputs clash and no input would be overwritten. It is
        // asked before the run, as nothing may be written when there is a clash.
        ASSERT_TRUE (BatchConverter::checkOutputs (options).isEmpty());
        EXPECT_EQ (BatchConverter::jobsFor (options), jobs);
        ConversionResult teaching;
        std::vector<BatchConverter::Outcome> outcomes;
        BatchConverter::Summary summary;
        ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary));
        EXPECT_EQ (summary.failed, 0);
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto file = out.getChildFile (inputs[i].getFileNameWithoutExtension() + ".mid");
            EXPECT_EQ (outcomes[i].output, file);
            // Key detection is switched on so that each file needs a result of its own before its
            // notes are written. Shared state between parallel jobs would show here or in the
            // bytes.
            EXPECT_TRUE (outcomes[i].result.detectedKey.isNotEmpty());
            juce::MemoryBlock bytes;
            EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
            written[jobs].push_back (bytes);
            EXPECT_FALSE (inputs[i].withFileExtension (".mid").existsAsFile());
        }
    }
    ASSERT_EQ (written[1].size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_TRUE (written[1][i] == written[3][i]) << "file " << i;
}

TEST_F (ConverterFixture, BatchTeachesOnceForEveryFileAndRefusesClashingOutputs)
{
    juce::WavAudioFormat wav;
    std::vector<std::pair<int, std::vector<float>>> kicks;
    for (int i = 0; i < 4; ++i)
        kicks.emplace_back (3000 + i * 9000, testsignals::thump (44100.0, 0.6f, 10u + (uint32_t) i));
    const auto teach = writeAudio ("kicks.wav", testsignals::placeHits (3000 + 4 * 9000, kicks), 44100.0, 1, wav);
    std::vector<juce::File> grooves;
    // Groove g holds g + 1 hits, so the note counts 1, 2 and 3 show that each outcome belongs to
    // its own input although two jobs run at once.
    for (int g = 0; g < 3; ++g)
    {
        std::vector<std::pair<int, std::vector<float>>> song;
        for (int i = 0; i <= g; ++i)
            song.emplace_back (2000 + i * 9000, testsignals::thump (44100.0, 0.7f, 50u + (uint32_t) (g * 10 + i)));
        grooves.push_back (writeAudio ("groove" + juce::String (g) + ".wav", testsignals::placeHits (2000 + (g + 1) * 9000, song),
                                       44100.0, 1, wav));
    }
    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ grooves[0].getFullPathName(), grooves[1].getFullPathName(), grooves[2].getFullPathName(),
                                            "--teach", "kick=" + teach.getFullPathName(), "--jobs", "2" },
                                          options, error))
        << error;
    // The two empty callbacks for finished files and progress are skipped, and the third one
    // reports the teaching. It must be called once for the batch and not once for each of the
    // three files.
    int taughtCalls = 0;
    ConversionResult teaching;
    std::vector<BatchConverter::Outcome> outcomes;
    BatchConverter::Summary summary;
    ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary, {}, {},
                                      [&] (const ConversionResult& t)
                                      {
                                          ++taughtCalls;
                                          EXPECT_EQ (t.taughtLines().joinIntoString ("; "), "Kick: 4 hits");
                                      }));
    EXPECT_EQ (taughtCalls, 1);
    EXPECT_EQ (summary.failed, 0);
    for (size_t g = 0; g < grooves.size(); ++g)
    {
        const auto& r = outcomes[g].result;
        ASSERT_EQ (r.exitCode, 0) << r.error;
        EXPECT_TRUE (r.taught.empty());   // taught before, not again for each file
        // The files themselves list no teaching, yet they are converted as drums and find the pad:
        // what was learned once has reached each file's conversion.
        EXPECT_TRUE (r.drums);
        ASSERT_EQ (r.notes.size(), g + 1) << g;
        for (const auto& n : r.notes)
            EXPECT_EQ (n.pad, 0);
    }

    // A teaching recording that cannot be read stops the batch before any file is written.
    for (const auto& g : grooves)
        g.withFileExtension (".mid").deleteFile();
    // Uses the parsed options again with only the teaching path changed. The MIDI files of the
    // first run were deleted just before, so any found afterwards must come from this run.
    options.teachFiles[0].second = folder.getChildFile ("no-such-kicks.wav");
    ASSERT_FALSE (BatchConverter::run (options, teaching, outcomes, summary));
    EXPECT_EQ (teaching.exitCode, 1);
    for (const auto& g : grooves)
        EXPECT_FALSE (g.withFileExtension (".mid").existsAsFile());

    // Two inputs that would write one file, or a file over an input.
    struct Case
    {
        std::vector<juce::File> inputs;
        juce::File output;
        bool clash;
    };
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    // a.wav and a.flac would both become a.mid. Two files called a.wav in different folders are
    // fine beside their inputs but clash in one common folder. An input b.mid would be its own
    // output. The a and b files are never created, so the check works on names alone.
    const Case cases[] = {
        { { folder.getChildFile ("a.wav"), folder.getChildFile ("a.flac") }, {}, true },
        { { folder.getChildFile ("a.wav"), sub.getChildFile ("a.wav") }, {}, false },
        { { folder.getChildFile ("a.wav"), sub.getChildFile ("a.wav") }, folder, true },
        { { folder.getChildFile ("a.wav"), folder.getChildFile ("b.mid") }, {}, true },
        { { folder.getChildFile ("a.wav"), folder.getChildFile ("b.wav") }, sub, false },
    };
    for (const auto& c : cases)
    {
        ConverterOptions o;
        o.inputs = c.inputs;
        // input repeats the first entry of inputs, the way the batch test above sets up its
        // options.
        o.input = c.inputs.front();
        o.output = c.output;
        const auto clash = BatchConverter::checkOutputs (o);
        EXPECT_EQ (clash.isNotEmpty(), c.clash) << clash;
        EXPECT_FALSE (clash.containsChar ('\n'));
    }
}

// -o names a MIDI file or a folder; --audio-out's extension chooses the audio format; "-o -" is
// standard output and --no-midi writes none. What is not one of those is refused in one line.
// --audio-out writes the format its name asks for, read back by that format's own reader.
TEST_F (ConverterFixture, AudioOutWritesTheFormatOfItsName)
{
    juce::WavAudioFormat wav;
    const auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    // format is a factory and not an object, so that each case gets a format of its own; the
    // unique_ptr in the loop takes it over and deletes it.
    struct Case
    {
        const char* name;
        std::function<juce::AudioFormat*()> format;
        unsigned bits;   // 0: not checked (Ogg Vorbis)
    };
    // The last row has no extension and is expected to be WAV. "aif" and "aiff" have to give the
    // same format.
    const Case cases[] = {
        { "heard.flac", [] { return new juce::FlacAudioFormat(); }, 24 },
        { "heard.aiff", [] { return new juce::AiffAudioFormat(); }, 24 },
        { "heard.aif", [] { return new juce::AiffAudioFormat(); }, 24 },
        { "heard.ogg", [] { return new juce::OggVorbisAudioFormat(); }, 0 },
        { "heard.wav", [] { return new juce::WavAudioFormat(); }, 24 },
        { "heard", [] { return new juce::WavAudioFormat(); }, 24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = folder.getChildFile (c.name);
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--no-midi", "--audio-out", out.getFullPathName() },
                                              options, error))
            << error;
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        // MIDI is switched off, so the audio must be the one output listed, with the words and the
        // full path that are checked next.
        ASSERT_EQ (result.written.size(), 1u);
        EXPECT_EQ (result.written[0].what, "the audio");
        EXPECT_EQ (result.written[0].where, out.getFullPathName());
        std::unique_ptr<juce::AudioFormat> format (c.format());
        // Only the expected format's reader is tried, so WAV data under a .flac name would give no
        // reader and fail.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (out.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << "not a " << format->getFormatName();
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        // More samples than the input has, since the tail of the built-in sound is written in the
        // compressed formats too.
        EXPECT_GT (reader->lengthInSamples, (juce::int64) tune (44100.0).size());
        if (c.bits != 0)
        {
            EXPECT_EQ (reader->bitsPerSample, c.bits);
        }
        out.deleteFile();
    }
}

// -o with a trailing '/' or an existing folder writes NAME.mid into it (creating a missing
// one), for one input as for several.
TEST_F (ConverterFixture, OutputIntoAFolder)
{
    juce::WavAudioFormat wav;
    const auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    const auto other = writeAudio ("other.wav", tune (44100.0), 44100.0, 1, wav);
    const auto existing = folder.getChildFile ("existing");
    ASSERT_TRUE (existing.createDirectory());
    struct Case
    {
        juce::StringArray inputs;
        juce::String output;
        juce::File folderWritten;
    };
    // The trailing slash asks for a folder that does not exist yet, in one case two levels deep.
    // The third row has no slash and relies on the folder being there already.
    const Case cases[] = {
        { { input.getFullPathName() }, folder.getChildFile ("new").getFullPathName() + "/", folder.getChildFile ("new") },
        { { input.getFullPathName() }, folder.getChildFile ("two/deep").getFullPathName() + "/", folder.getChildFile ("two/deep") },
        { { input.getFullPathName() }, existing.getFullPathName(), existing },
        { { input.getFullPathName(), other.getFullPathName() }, folder.getChildFile ("batch").getFullPathName() + "/",
          folder.getChildFile ("batch") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        auto args = c.inputs;
        args.addArray ({ "-o", c.output });
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse (args, options, error)) << error;
        // One input goes through Converter::run and several through BatchConverter::run, so the
        // rule for folders is checked on both paths.
        if (c.inputs.size() == 1)
        {
            const auto result = Converter::run (options);
            ASSERT_EQ (result.exitCode, 0) << result.error;
        }
        else
        {
            ConversionResult teaching;
            std::vector<BatchConverter::Outcome> outcomes;
            BatchConverter::Summary summary;
            ASSERT_TRUE (BatchConverter::run (options, teaching, outcomes, summary)) << teaching.error;
            EXPECT_EQ (summary.failed, 0);
        }
        ASSERT_TRUE (c.folderWritten.isDirectory());
        for (const auto& name : c.inputs)
            EXPECT_TRUE (c.folderWritten.getChildFile (juce::File (name).getFileNameWithoutExtension() + ".mid").existsAsFile());
        // As many entries as inputs: the folder holds the MIDI files and nothing else, no
        // temporary files and no extra folder level.
        EXPECT_EQ (c.folderWritten.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.inputs.size());
    }
    EXPECT_FALSE (input.withFileExtension (".mid").exists());
}

// An output that fails after others were written says which were; here the plot (a link to
// /dev/full) meets a full disk after the MIDI file and the note list are in place.
TEST_F (ConverterFixture, ALaterFailedOutputNamesTheOutputsWrittenBeforeIt)
{
    // /dev/full is a Linux device on which each write fails for lack of space. Where it does not
    // exist the test is reported as skipped and not as passed.
    if (! juce::File ("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full";
    juce::WavAudioFormat wav;
    const auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    const auto midi = folder.getChildFile ("tune.mid");
    const auto notes = folder.getChildFile ("tune.csv");
    const auto plot = folder.getChildFile ("tune.png");
    // createSymbolicLink is called on the target and gets the link to create, so tune.png now
    // points to the device. Its name still ends in .png, so parse accepts it, and the failure
    // comes only when the picture is written.
    ASSERT_TRUE (juce::File ("/dev/full").createSymbolicLink (plot, false));
    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", midi.getFullPathName(), "--notes",
                                            notes.getFullPathName(), "--plot", plot.getFullPathName() },
                                          options, error))
        << error;
    const auto result = Converter::run (options);
    EXPECT_EQ (result.exitCode, 1);
    // The message gives the failed file and the reason first, then the finished outputs in the
    // order in which they were written, MIDI before notes.
    EXPECT_EQ (result.error, "cannot write '" + plot.getFullPathName() + "': no space left on device (written before it: " + midi.getFullPathName()
                                 + ", " + notes.getFullPathName() + ")");
    // A late failure leaves finished outputs in place, which is why the message has to name them.
    // A note list without a folder to go to, tested earlier, leaves nothing behind.
    EXPECT_TRUE (midi.existsAsFile());
    EXPECT_TRUE (notes.existsAsFile());
}
