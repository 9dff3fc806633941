// The converter's settings and drums end to end: parameter values and pad notes checked as
// they are applied, pads taught from recordings, and saved states carrying both.

#include "ConverterFixture.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"
#include "core/plugin/MoonwhisperProcessor.h"
#include "tools/convert/NoteEdits.h"
#include "tools/convert/ParameterText.h"

#include <gtest/gtest.h>

#include <cmath>

// Runs a table of texts through ParameterText::apply, which returns an empty string on success and
// a message otherwise. Choice parameters are stored as the index of the choice: "f#" is 6,
// counting semitones from C, and a bendRange of "24" is 2, its place in the list. An octave or a
// gate is stored as the number itself.
TEST (Converter, ParameterValuesAreCheckedAgainstTheParameters)
{
    MoonwhisperProcessor p;
    struct Case { const char* id; const char* text; bool ok; float raw; };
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
        const auto error = ParameterText::apply (p, c.id, c.text);
        EXPECT_EQ (error.isEmpty(), c.ok) << c.id << " " << c.text << ": " << error;
        if (c.ok)
            EXPECT_NEAR (p.parameters.getRawParameterValue (c.id)->load(), c.raw, 1e-4) << c.id;
        else
            EXPECT_TRUE (error.startsWith ("invalid value '" + juce::String (c.text) + "' for --" + c.id)) << error;
    }
}

// Follows one drum take from teaching to the written note list, then varies the arguments. The
// blocks share the folder, the recordings and the error string, so a new file needs a name of its
// own.
TEST_F (ConverterFixture, TeachesPadsFromRecordingsThenConvertsDrums)
{
    juce::WavAudioFormat wav;
    // Builds a take of one kind of sound, a hit every 9000 samples (about 0.2 s) from sample 3000.
    // Four hits start at 3000, 12000, 21000 and 30000 in 39000 samples, which leaves the last one
    // 9000 samples to ring. The seed goes up by one with each hit.
    auto hits = [] (char kind, int count, uint32_t seed)
    {
        std::vector<std::pair<int, std::vector<float>>> placed;
        for (int i = 0; i < count; ++i)
            placed.emplace_back (3000 + i * 9000, kind == 'k' ? testsignals::thump (44100.0, 0.6f, seed + (uint32_t) i)
                                                               : testsignals::hiss (44100.0, 0.4f, seed + (uint32_t) i));
        return testsignals::placeHits (3000 + count * 9000, placed);
    };
    auto kicks = writeAudio ("kicks.wav", hits ('k', 4, 10), 44100.0, 1, wav);
    // Written in stereo while the kicks are mono, with the same signal in both channels; the pad
    // must still count four hits and not eight.
    auto hats = writeAudio ("hats.wav", hits ('h', 4, 20), 44100.0, 2, wav);

    std::vector<std::pair<int, std::vector<float>>> song;
    // Levels and seeds differ from those of the teaching takes, so the pads have to match on
    // likeness and not on identical samples.
    const char* order = "khhkh";
    for (int i = 0; i < 5; ++i)
        song.emplace_back (2000 + i * 9000, order[i] == 'k' ? testsignals::thump (44100.0, 0.7f, 50u + (uint32_t) i)
                                                             : testsignals::hiss (44100.0, 0.35f, 60u + (uint32_t) i));
    // The last hit starts 300 samples before the end: its capture completes in the flush.
    auto songSignal = testsignals::placeHits (2000 + 4 * 9000 + 300, song);
    auto input = writeAudio ("beatbox.wav", songSignal, 44100.0, 1, wav);

    ConverterOptions options;
    juce::String error;
    // Pads are given here by name, with the case ignored (HAT), and by number counted from 0, so
    // 2=44 moves Hat from its default 42 to 44. open-hat=47 sets a pad that was not taught, so 47
    // must not turn up in the result.
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--mode", "Drums", "--teach",
                                            "kick=" + kicks.getFullPathName(), "--teach", "HAT=" + hats.getFullPathName(),
                                            "--pad-note", "open-hat=47", "--pad-note", "2=44" },
                                          options, error))
        << error;
    EXPECT_EQ (options.teachFiles.size(), 2u);
    options.notesFile = folder.getChildFile ("beatbox.json");
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;
    // Each recording held four hits; a pad taught twice adds up its recordings.
    EXPECT_EQ (result.taughtLines().joinIntoString ("; "), "Kick: 4 hits; Hat: 4 hits");
    {
        // Hat is given twice, around Kick: its 4 + 4 hits come out as one line, in the place where
        // Hat was first named and not in pad order, where Kick (0) precedes Hat (2).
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
        EXPECT_EQ (n.channel, 10);
        notes.push_back (n.note);
    }
    EXPECT_EQ (notes, (std::vector<int> { 36, 44, 44, 36, 44 }));
    ASSERT_FALSE (result.notes.empty());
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
        EXPECT_EQ (notesOf (implied), (std::vector<int> { 36, 42, 42, 36, 42 }));
        // Added to the same options after parsing: an explicit mode must win over the Drums that
        // teaching implies, and melody notes go to channel 1 instead of 10.
        o.parameterValues.emplace_back ("mode", "Melody");
        const auto melody = Converter::run (o);
        ASSERT_EQ (melody.exitCode, 0) << melody.error;
        for (const auto& n : melody.notes)
            EXPECT_EQ (n.channel, 1);
    }

    // Drums without taught pads, and a recording without hits or without audio, are refused.
    auto silent = writeAudio ("silent.wav", std::vector<float> (44100, 0.0f), 44100.0, 1, wav);
    // An empty signal leaves a WAV with a header and no samples. It must get a different message
    // from the silent take, which has a second of zeros but no hit.
    auto headerOnly = writeAudio ("header-only.wav", {}, 44100.0, 1, wav);
    struct Case { juce::StringArray args; int code; juce::String starts; };
    // Missing pads give exit code 2, a recording that cannot be used gives 1. Messages are matched
    // by their start, since some go on with a path.
    const Case cases[] = {
        { { input.getFullPathName(), "--mode", "drums" }, 2, "Drums mode needs taught pads" },
        { { input.getFullPathName(), "--mode", "drums", "--teach", "tom=" + silent.getFullPathName() }, 1, "no hits found in" },
        { { input.getFullPathName(), "--teach", "tom=" + headerOnly.getFullPathName() }, 1,
          "cannot read '" + headerOnly.getFullPathName() + "': it holds no audio, only a header" },
        { { input.getFullPathName(), "--teach", "tom=" + folder.getChildFile ("none.wav").getFullPathName() }, 1, "cannot open" },
    };
    for (const auto& c : cases)
    {
        auto out = folder.getChildFile ("refused.mid");
        ConverterOptions o;
        // Parsing must accept all the rows, so the refusal comes from the run. The output is named
        // so that the last check can tell that no MIDI file was left.
        ASSERT_TRUE (ConverterOptions::parse (c.args, o, error)) << error;
        o.output = out;
        const auto r = Converter::run (o);
        EXPECT_EQ (r.exitCode, c.code) << r.error;
        EXPECT_TRUE (r.error.startsWith (c.starts)) << r.error;
        EXPECT_FALSE (out.exists());
    }
}

// Saves states and loads them again to find out what a state carries and what overrides it. The
// first state, with Kick taught and its note set to 35, feeds most of the later steps, so changing
// its arguments changes their expectations.
TEST_F (ConverterFixture, SavedStatesCarryTaughtPadsAndParameters)
{
    juce::WavAudioFormat wav;
    std::vector<std::pair<int, std::vector<float>>> kicks, song;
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
    auto taught = Converter::run (teach);
    ASSERT_EQ (taught.exitCode, 0) << taught.error;
    ASSERT_TRUE (stateFile.existsAsFile());
    // By default the MIDI file takes the input's name with .mid, so a kicks.mid would mean that
    // the teaching take had been converted as input.
    EXPECT_FALSE (kickFile.withFileExtension (".mid").exists());

    // The drum ears are the converter's own choice over a state's, voice unless --drum-ears
    // says otherwise, and a state saved afterwards keeps them.
    auto voiceEarsIn = [] (const juce::File& file)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE (file.loadFileAsData (block));
        MoonwhisperProcessor p;
        p.setStateInformation (block.getData(), (int) block.getSize());
        return p.usesVoiceEars();
    };
    EXPECT_TRUE (voiceEarsIn (stateFile));
    auto classicState = folder.getChildFile ("classic.state");
    ConverterOptions classic;
    ASSERT_TRUE (ConverterOptions::parse ({ "--state", stateFile.getFullPathName(), "--drum-ears", "classic", "--save-state",
                                            classicState.getFullPathName() },
                                          classic, error))
        << error;
    ASSERT_EQ (Converter::run (classic).exitCode, 0);
    EXPECT_FALSE (voiceEarsIn (classicState));

    // Each call writes to the same out.mid, so the checks compare the returned result and not the
    // file. The output is set after parsing, which keeps it out of the argument lists under test.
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
    EXPECT_EQ (drums.notes[0].note, 35) << "the pad note came from the state";

    // Options on the command line override the state, before it as well as after it.
    auto after = convertWith ({ songFile.getFullPathName(), "--state", stateFile.getFullPathName(), "--mode", "Drums",
                                "--pad-note", "kick=37" });
    ASSERT_EQ (after.notes.size(), 2u);
    EXPECT_EQ (after.notes[0].note, 37);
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
    // Where --mode is given it decides, on either side of --state; the first row has none and
    // takes the state's Melody.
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
        // An empty result counts as not drums: a Drums row needs at least one note to pass, while
        // a Melody row may have none, since a thump need not yield a pitch.
        const bool drumNotes = ! r.notes.empty() && r.notes[0].channel == 10;
        EXPECT_EQ (drumNotes, c.drums) << c.args.joinIntoString (" ");
        for (const auto& n : r.notes)
            EXPECT_EQ (n.channel, c.drums ? 10 : 1) << c.args.joinIntoString (" ");
    }

    // The standalone program keeps the same block in its settings file, in base 64.
    juce::MemoryBlock block;
    ASSERT_TRUE (stateFile.loadFileAsData (block));
    auto settings = folder.getChildFile ("MOONWHISPER.settings");
    // Imitates the XML of a JUCE properties file, with an unrelated value first, so that taking
    // the first VALUE would not do. toBase64Encoding writes JUCE's own form, a byte count and a
    // dot ahead of characters in a non-standard alphabet, so a standard decoder cannot read it.
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              "  <VALUE name=\"shouldMuteInput\" val=\"1\"/>\n  <VALUE name=\"filterState\" val=\""
                              + block.toBase64Encoding() + "\"/>\n</PROPERTIES>\n");
    auto fromSettings = convertWith ({ songFile.getFullPathName(), "--state", settings.getFullPathName(), "--mode", "Drums" });
    ASSERT_EQ (fromSettings.exitCode, 0) << fromSettings.error;
    EXPECT_EQ (fromSettings.notes.size(), 2u);

    // Files that are not states are refused, and nothing is written.
    auto notState = folder.getChildFile ("notes.txt");
    notState.replaceWithText ("hello");
    // Earlier calls left an out.mid here; without deleting it the check below would find that one.
    folder.getChildFile ("out.mid").deleteFile();
    auto refused = convertWith ({ songFile.getFullPathName(), "--state", notState.getFullPathName() });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.error.startsWith ("cannot use '")) << refused.error;
    EXPECT_TRUE (refused.error.endsWith ("not a saved MOONWHISPER state")) << refused.error;
    EXPECT_FALSE (folder.getChildFile ("out.mid").exists());
    auto missing = convertWith ({ songFile.getFullPathName(), "--state", folder.getChildFile ("nope").getFullPathName() });
    EXPECT_EQ (missing.exitCode, 1);

    ConverterOptions twice;
    EXPECT_FALSE (ConverterOptions::parse ({ "a.wav", "--state", "x", "--state", "y" }, twice, error));
    EXPECT_EQ (error, "--state given twice");
}

// A pad's note out of range is refused when applied, naming the pad.
TEST (Converter, PadNotesAreCheckedAgainstTheParameters)
{
    // MIDI notes end at 127, so 200 is out of range. The parameter's id is padNote7, yet the
    // message uses the option and the pad name a user would type, unlike the parameters in the
    // first test, whose message repeats the id.
    MoonwhisperProcessor p;
    EXPECT_TRUE (ParameterText::apply (p, "padNote7", "200").startsWith ("invalid value '200' for --pad-note Ride"));
}

// --drum-ears classic is the plug-in's own drums: the notes the processor plays at its
// defaults (Classic ears), moved back by the Classic delay, with the velocities it gave them;
// the default Voice ears hear the same take with their own examples.
TEST_F (ConverterFixture, ClassicEarsAreThePlugInsDrums)
{
    juce::WavAudioFormat wav;
    const auto kicks = testsignals::beatbox ("kkkk", 44100.0, 10);
    const auto hats = testsignals::beatbox ("hhhh", 44100.0, 20);
    const auto song = testsignals::beatbox ("khhkhkkh", 44100.0, 50);
    const auto kickFile = writeAudio ("k.wav", kicks, 44100.0, 1, wav);
    const auto hatFile = writeAudio ("h.wav", hats, 44100.0, 1, wav);
    const auto songFile = writeAudio ("song.wav", song, 44100.0, 1, wav);

    // Each file from a fresh start, as the converter plays it.
    ProcessorHarness h (44100.0, 512);
    h.setParameter ("mode", 1);
    for (const auto& [pad, signal] : { std::pair { 0, kicks }, std::pair { 2, hats } })
    {
        // Preparing again restarts the processor for each take but must keep the examples learned
        // so far, since the song needs both pads.
        h.processor.prepareToPlay (44100.0, 512);
        h.processor.setTeachPad (pad);
        auto padded = signal;
        // 2048 zeros, four blocks of 512, follow the take so that a hit near its end can be
        // completed while the pad is still being taught.
        padded.resize (padded.size() + 2048, 0.0f);
        h.run (padded);
        // Teaching ends before the song is played; left on, the song's hits would go to the Hat
        // pad as examples.
        h.processor.setTeachPad (-1);
    }
    h.processor.prepareToPlay (44100.0, 512);
    auto padded = song;
    padded.resize (padded.size() + 2048, 0.0f);
    // The harness counts positions on across runs, so the song starts after both takes and the
    // 2048 zeros that follow each; this must change with the padding above.
    const long long songStart = (long long) (kicks.size() + hats.size() + 2 * 2048);
    struct Played
    {
        double seconds;
        int note, velocity;
    };
    std::vector<Played> played;
    // 0x99 is a note-on on channel 10, and a note-on with velocity 0 is a note-off in MIDI, so it
    // is left out. A position becomes a time by taking off the song's start and the Classic delay
    // (false), then dividing by the rate.
    for (const auto& m : h.run (padded))
        if (m.status == 0x99 && m.data2 > 0)
            played.push_back ({ (double) (m.position - songStart - NoteEdits::drumDelaySamples (44100.0, false)) / 44100.0, m.data1, m.data2 });
    ASSERT_EQ (played.size(), 8u);

    for (const char* ears : { "classic", "voice" })
    {
        ConverterOptions options;
        juce::String error;
        ASSERT_TRUE (ConverterOptions::parse ({ songFile.getFullPathName(), "--drum-ears", ears, "--teach",
                                                "kick=" + kickFile.getFullPathName(), "--teach", "hat=" + hatFile.getFullPathName() },
                                              options, error))
            << error;
        const auto result = Converter::run (options);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        EXPECT_EQ (notesOf (result), (std::vector<int> { 36, 42, 42, 36, 42, 36, 36, 42 })) << ears;
        // The voice ears need only find the same pads; times and velocities are compared for
        // classic alone, because the bare processor ran with that kind of ears.
        if (juce::String (ears) == "classic")
        {
            ASSERT_EQ (result.notes.size(), played.size());
            for (size_t i = 0; i < played.size(); ++i)
            {
                // A sample lasts about 2.3e-5 s, so 1e-6 s allows for rounding but not for a shift
                // by a single sample.
                EXPECT_NEAR (result.notes[i].startSeconds, played[i].seconds, 1.0e-6) << i;
                EXPECT_EQ (result.notes[i].note, played[i].note) << i;
                EXPECT_EQ (result.notes[i].velocity, played[i].velocity) << i;
            }
        }
    }
}

// A take recorded quietly teaches its hits, and the breaths between them are passed over and
// said so, relative to the take's own loudest hits.
TEST_F (ConverterFixture, AQuietTakeTeachesItsHitsAndNotItsBreaths)
{
    juce::WavAudioFormat wav;
    std::vector<std::pair<int, std::vector<float>>> placed;
    // Noise at 0.004 against thumps at 0.025 is about 16 dB lower. The half sine raises it from
    // zero to full at the middle and back, so that a breath has no sharp start that could pass for
    // a hit.
    auto breath = testsignals::noise (13000, 0.004f, 77u);
    for (size_t i = 0; i < breath.size(); ++i)
        breath[i] *= (float) std::sin (3.14159 * (double) i / (double) breath.size());
    // Hits come every 22050 samples (0.5 s). A breath covers 8000 to 21000 after the start of its
    // hit and so ends 1050 samples before the next one.
    for (int i = 0; i < 5; ++i)
    {
        placed.emplace_back (4000 + i * 22050, testsignals::thump (44100.0, 0.025f, 90u + (uint32_t) i));   // peaks near -32 dBFS
        placed.emplace_back (4000 + i * 22050 + 8000, breath);
    }
    const auto quiet = writeAudio ("quiet-kicks.wav", testsignals::placeHits (4000 + 5 * 22050, placed), 44100.0, 1, wav);

    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ "--teach", "kick=" + quiet.getFullPathName(), "--save-state",
                                            folder.getChildFile ("quiet.state").getFullPathName() },
                                          options, error))
        << error;
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;
    // Five, not ten: the breaths are not counted. The comparison stops at the count because the
    // line may go on about the sounds passed over.
    EXPECT_TRUE (result.taughtLines().joinIntoString ("; ").startsWith ("Kick: 5 hits")) << result.taughtLines().joinIntoString ("; ");
}

// With no hits heard, the advice names only what was not tried and can help: --normalize
// when it was not given and raises the take, a higher --sensitivity when it is not at the
// top already; a take of dither alone is called silent.
TEST_F (ConverterFixture, NoHitsAdviceNamesOnlyWhatCanStillHelp)
{
    juce::WavAudioFormat wav;
    std::vector<std::pair<int, std::vector<float>>> placed;
    for (int i = 0; i < 4; ++i)
        placed.emplace_back (3000 + i * 9000, testsignals::thump (44100.0, 0.6f, 10u + (uint32_t) i));
    const auto kicks = testsignals::placeHits (3000 + 4 * 9000, placed);
    const auto taught = writeAudio ("kicks.wav", kicks, 44100.0, 1, wav);
    // Down by 40 dB: the peak falls from about -4.6 to the -44.6 dBFS that the advice quotes.
    auto quietKicks = kicks;
    for (auto& x : quietKicks)
        x *= 0.01f;

    struct Case
    {
        const char* name;
        std::vector<float> signal;
        juce::StringArray given;
        juce::String advice;   // after "no hits heard: "
    };
    // The quiet row has tried nothing, so both remedies are named; quiet-sensitive is at the top
    // sensitivity, so --normalize remains; hum has used both and gets an explanation instead. The
    // hum's -1.0 dBFS is its level after normalizing, since a sine of 0.5 peaks near -6.
    const Case cases[] {
        { "quiet", quietKicks, {}, "the input peaks at -44.6 dBFS; try --normalize, or a higher --sensitivity" },
        { "quiet-sensitive", quietKicks, { "--sensitivity", "1" }, "the input peaks at -44.6 dBFS; try --normalize" },
        { "hum", testsignals::sine (100.0, 44100.0, 44100, 0.5f), { "--normalize", "--sensitivity", "1" },
          "the input peaks at -1.0 dBFS; no hit stood out from it even at the highest --sensitivity" },
        { "dither", testsignals::noise (44100, 1.0f / 32768.0f), {}, "the input is silent apart from noise (it peaks at -90.3 dBFS, below -80.0 dBFS)" },
    };
    for (const auto& c : cases)
    {
        // At 16 bits the smallest step is 1/32768, the dither's whole amplitude: 20 log10(1/32768)
        // = -90.3 dBFS, under the -80 limit for silence.
        const auto input = writeAudio (juce::String (c.name) + ".wav", c.signal, 44100.0, 1, wav, 16);
        auto run = [&] (juce::StringArray args)
        {
            juce::StringArray all { input.getFullPathName(), "--teach", "kick=" + taught.getFullPathName() };
            all.addArray (args);
            ConverterOptions options;
            juce::String error;
            EXPECT_TRUE (ConverterOptions::parse (all, options, error)) << error;
            return Converter::run (options);
        };
        const auto result = run (c.given);
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        EXPECT_TRUE (result.notes.empty()) << c.name;
        // Hearing nothing is a warning and not a failure, so the exit code above is 0. Joining the
        // warnings makes an unexpected second one fail the comparison too.
        EXPECT_EQ (result.warnings.joinIntoString ("|"), "no hits heard: " + c.advice) << c.name;
    }

    // --normalize, named for the quiet take, brings its hits back.
    ConverterOptions normalized;
    juce::String error;
    // Reads the quiet.wav that the table's first row wrote, so that row's name and signal must
    // stay as they are.
    ASSERT_TRUE (ConverterOptions::parse ({ folder.getChildFile ("quiet.wav").getFullPathName(), "--teach",
                                            "kick=" + taught.getFullPathName(), "--normalize" },
                                          normalized, error))
        << error;
    EXPECT_EQ (notesOf (Converter::run (normalized)), (std::vector<int> { 36, 36, 36, 36 }));
}
