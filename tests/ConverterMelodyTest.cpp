// The converter's melody end to end: Live, Steady and offline tracking against the plug-in,
// low voices, a saved latency, bends in Free mode, velocities and the key found in the tune.

#include "ConverterFixture.h"
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

// "--tracking live" writes what the plug-in writes, event for event and sample for sample.
TEST_F (ConverterFixture, LiveTrackingIsThePluginsOutput)
{
    juce::WavAudioFormat wav;
    const auto sung = testsignals::melody ({ 57, 60, 60, 64, -1, 67, 65, 64, 62 }, 44100.0, 0.2);
    auto input = writeAudio ("live.wav", sung, 44100.0, 1, wav);
    // The plug-in takes the mode as a number and the converter takes it as a name, so 0, 1 and 2
    // must keep the order of the name array below: 1 here goes with "Chromatic" there.
    for (int pitchMode : { 0, 1, 2 })
    {
        // A new harness for each mode starts the plug-in afresh, so nothing held over from the
        // previous run can alter the expected events.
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
        for (int i = 0; i < result.events.getNumEvents(); ++i)
        {
            const auto& m = result.events.getEventPointer (i)->message;
            // Event times are in seconds. Scaling by the file's rate gives the sample, 0.1 s
            // becoming 4410, and rounding to the nearest absorbs floating-point error that
            // truncation could turn into a position one sample early.
            const auto position = (long long) std::llround (m.getTimeStamp() * 44100.0);
            // The bytes are status, data1 and data2. The second field is filled with 0 and takes
            // no part in the comparison below.
            written.push_back ({ position, 0, m.getRawData()[0], m.getRawData()[1], m.getRawData()[2] });
        }
        ASSERT_EQ (written.size(), expected.size()) << "pitch mode " << pitchMode;
        // Two empty lists would also be equal, so this floor makes sure the loop below has events
        // to compare.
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
    // A -1 is a rest that fills a 0.3 s slot as a note does: it is left out of the expected notes
    // but still delays the onsets after it.
    const std::vector<int> tune { 60, 60, 67, 67, 69, 69, 67, 67, -1, 65, 65, 64, 64, 62, 62, 60 };
    // Each note sung for 260 ms, then 40 ms of breath.
    std::vector<float> sung;
    for (int note : tune)
    {
        // The sounding part is 11466 samples, and the resize below pads the slot to 13230 with
        // 1764 zeros of breath. That gap is what separates two notes of equal pitch, such as the
        // opening 60, 60.
        auto part = note < 0 ? std::vector<float> ((size_t) (0.26 * 44100.0), 0.0f)
                             : testsignals::voice (testsignals::midiToHz (note), 44100.0, (int) (0.26 * 44100.0));
        part.resize ((size_t) (0.3 * 44100.0), 0.0f);
        sung.insert (sung.end(), part.begin(), part.end());
    }
    juce::WavAudioFormat wav;
    auto input = writeAudio ("twinkle.wav", sung, 44100.0, 1, wav);
    const auto result = Converter::run (optionsFor (input));
    ASSERT_EQ (result.exitCode, 0) << result.error;
    std::vector<int> expected;
    std::vector<double> onsets;
    for (size_t i = 0; i < tune.size(); ++i)
        if (tune[i] >= 0)
        {
            expected.push_back (tune[i]);
            // The index counts rests too, so the 65 that follows the rest, at index 9, is due at
            // 2.7 s.
            onsets.push_back (0.3 * (double) i);
        }
    // The whole list has to match, so two repeated notes joined into one, or an octave error, stop
    // the test here before onsets are compared by index.
    ASSERT_EQ (notesOf (result), expected);
    // The 30 ms allowed is a tenth of a slot, too little for a note to be mistaken for its
    // neighbour.
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (result.notes[i].startSeconds, onsets[i], 0.03) << "note " << i;
}

// Bass and baritone notes below the live detector's floor (about 86 Hz) are heard offline.
TEST_F (ConverterFixture, OfflineTrackingHearsLowVoices)
{
    juce::WavAudioFormat wav;
    // The lowest note, 36, is about 65.4 Hz. One period of it spans about 674 samples at 44100 Hz
    // but 1468 at 96000 Hz, so a search limited to a fixed number of samples could pass at one
    // rate and fail at the other.
    for (double rate : { 44100.0, 96000.0 })
        for (int note : { 36, 38, 40, 41 })
        {
            // The name carries both note and rate, so each of the eight inputs has a file of its
            // own.
            auto input = writeAudio ("low" + juce::String (note) + "-" + juce::String ((int) rate) + ".wav", testsignals::voice (testsignals::midiToHz (note), rate, (int) (0.8 * rate)), rate, 1, wav);
            auto options = optionsFor (input);
            // Scale mode could move a wrong semitone back into C major, hiding a 37 tracked for a
            // 36. Chromatic shows the semitone that was tracked.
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
    // Tracking 1 and pitch mode 1 must stand for the same choices as "steady" and "Chromatic" in
    // the converter's arguments below, or the two event lists could not be compared.
    h.setParameter ("tracking", 1);
    h.setParameter ("pitchMode", 1);
    auto padded = sung;
    // The plug-in's events come out late by its latency. The 4096 samples of silence exceed that
    // delay, so the last events are out before the run ends and the counts can agree.
    padded.resize (sung.size() + 4096, 0.0f);
    const auto expected = h.run (padded);
    const int latency = h.processor.latencyForTracking();
    // The value is pinned, about 54.6 ms at 44100 Hz, because the comparison below subtracts
    // whatever the plug-in reports, and a changed latency could otherwise pass unnoticed.
    ASSERT_EQ (latency, 2406);

    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "--tracking", "steady", "--pitchMode", "Chromatic" }, options, error)) << error;
    const auto result = Converter::run (options);
    ASSERT_EQ (result.exitCode, 0) << result.error;
    ASSERT_EQ (result.events.getNumEvents(), (int) expected.size());
    ASSERT_GT (expected.size(), 10u);
    for (int i = 0; i < result.events.getNumEvents(); ++i)
    {
        const auto& m = result.events.getEventPointer (i)->message;
        // A plug-in event at sample 12406 has to stand at sample 10000 in the converter's result.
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
    // GoogleTest's ASSERT macros return void and cannot be used in a lambda that returns a value,
    // so a failed parse is only recorded here and the callers check the exit code.
    auto convertWith = [&] (const juce::StringArray& args)
    {
        ConverterOptions o;
        juce::String e;
        EXPECT_TRUE (ConverterOptions::parse (args, o, e)) << e;
        // The events are read from the result in memory, so no conversion in this test needs its
        // MIDI file.
        o.noMidi = true;
        return Converter::run (o);
    };
    auto steadyState = folder.getChildFile ("steady.state");
    const auto saved = convertWith ({ input.getFullPathName(), "--tracking", "steady", "--save-state", steadyState.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.error;
    juce::MemoryBlock block;
    ASSERT_TRUE (steadyState.loadFileAsData (block));
    // The same state is stored again in the layout of a JUCE properties file. MemoryBlock's text
    // form is JUCE's own variant of base64 with the size in front, so it has to be decoded by the
    // matching JUCE call, not by a standard decoder.
    auto settings = folder.getChildFile ("MOONWHISPER.settings");
    settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\""
                              + block.toBase64Encoding() + "\"/>\n</PROPERTIES>\n");

    for (const auto* pitchMode : { "Scale", "Free" })
    {
        // This run loads no state and gives the reference times for the three runs below.
        const auto plain = convertWith ({ input.getFullPathName(), "--pitchMode", pitchMode });
        ASSERT_EQ (plain.exitCode, 0) << plain.error;
        ASSERT_EQ (plain.notes.size(), 3u) << Converter::formatNotes (plain.notes);
        // The first and third lists name no tracking, so they also check that the Steady choice
        // inside the state does not take over. The second asks for offline outright.
        const juce::StringArray loaded[] = {
            { input.getFullPathName(), "--state", steadyState.getFullPathName(), "--pitchMode", pitchMode },
            { input.getFullPathName(), "--state", steadyState.getFullPathName(), "--tracking", "offline", "--pitchMode", pitchMode },
            { input.getFullPathName(), "--state", settings.getFullPathName(), "--pitchMode", pitchMode },
        };
        for (const auto& args : loaded)
        {
            const auto r = convertWith (args);
            ASSERT_EQ (r.exitCode, 0) << r.error;
            ASSERT_EQ (r.events.getNumEvents(), plain.events.getNumEvents()) << args.joinIntoString (" ");
            // Times are compared exactly, without a tolerance, so even a shift of one sample
            // fails.
            for (int i = 0; i < r.events.getNumEvents(); ++i)
                EXPECT_EQ (r.events.getEventPointer (i)->message.getTimeStamp(), plain.events.getEventPointer (i)->message.getTimeStamp())
                    << args.joinIntoString (" ") << ", event " << i;
        }
    }
}

// A Free-mode file tells the receiver its bend range before any note, and sends a bend only
// when the value changes.
TEST_F (ConverterFixture, FreeModeFilesCarryTheBendRangeAndOnlyChangedBends)
{
    juce::WavAudioFormat wav;
    // 69.3 is 0.3 semitones above A4, about 447.7 Hz, held for half a second. No whole semitone
    // fits it, so Free mode needs a bend away from the centre.
    auto signal = testsignals::sine (testsignals::midiToHz (69.3), 44100.0, 22050, 0.3f);
    auto glide = testsignals::melody ({ 64, 64, 67 }, 44100.0, 0.3);
    signal.insert (signal.end(), glide.begin(), glide.end());
    auto input = writeAudio ("free.wav", signal, 44100.0, 1, wav);
    auto output = folder.getChildFile ("free.mid");

    // The last field is the range in semitones that the file must announce, or 0 for the modes
    // that must write neither controllers nor bends.
    struct Case { const char* pitchMode; const char* bendRange; const char* tracking; int rpn; };
    // The lower-case "free" also checks that a choice is accepted whatever its case.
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

        // The stream lives inside the loop body, so the file is closed again before the next case
        // writes to the same path.
        juce::FileInputStream in (output);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in)) << what;
        std::vector<std::pair<int, int>> controllers;
        std::vector<int> fileBends;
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
            // A bend counts as well as a note, because a receiver reads it against the range in
            // force. Once the flag is set, a later controller fails the check above.
            if (m.isPitchWheel() || m.isNoteOn())
            {
                EXPECT_EQ (controllers.size(), c.rpn > 0 ? 5u : 0u) << what << ": the range comes first";
                noteSeen = true;
            }
            if (m.isPitchWheel())
                fileBends.push_back (m.getPitchWheelValue());
        }
        // Controllers 101 and 100 at 0 select the bend range, 6 sets it in semitones, and 127 on
        // both deselects it so that a later data entry cannot change it. The order matters, so the
        // pairs are compared as a sequence.
        if (c.rpn > 0)
            EXPECT_EQ (controllers, (std::vector<std::pair<int, int>> { { 101, 0 }, { 100, 0 }, { 6, c.rpn }, { 101, 127 }, { 100, 127 } }))
                << what;
        else
            EXPECT_TRUE (controllers.empty()) << what;

        // The file's bends are the converter's bends with every repeated value left out.
        std::vector<int> changes;
        // Only neighbours are compared: 8192, 9421, 9421, 8192 becomes 8192, 9421, 8192, since
        // going back to an earlier value is a change the receiver must be told of.
        for (const auto* e : result.events)
            if (e->message.isPitchWheel() && (changes.empty() || changes.back() != e->message.getPitchWheelValue()))
                changes.push_back (e->message.getPitchWheelValue());
        EXPECT_EQ (fileBends, changes) << what;
        EXPECT_EQ (fileBends.empty(), c.rpn == 0) << what;
    }
}

// One recording goes through each form of --velocity, and the velocities of the first run, made
// without the option, are the reference for the others.
TEST_F (ConverterFixture, VelocityChoices)
{
    juce::WavAudioFormat wav;
    // Three notes at falling levels, so their velocities differ as heard.
    auto signal = tune (44100.0);
    // The first three fifths of the samples are halved and the rest quartered. The product comes
    // before the division because 3 / 5 alone would be 0 in integers.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] *= i < signal.size() * 3 / 5 ? 0.5f : 0.25f;
    auto input = writeAudio ("levels.wav", signal, 44100.0, 1, wav);
    auto output = folder.getChildFile ("levels.mid");

    // Each call writes to the same output path. The input stream closes when the lambda returns,
    // so the next call can replace the file.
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
        // JUCE's isNoteOn is false for a note-on of velocity 0, which MIDI treats as a note-off,
        // so only sounding notes are collected.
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
    const int loudest = *std::max_element (heard.begin(), heard.end());
    // With a loudest note of 127 scaling would change nothing, and the last check would pass even
    // if the option were ignored.
    ASSERT_LT (loudest, 127) << "the test needs a file whose loudest note is below 127";
    ASSERT_NE (heard.front(), heard.back()) << "the test needs notes of different levels";
    EXPECT_EQ (run ({ "--velocity", "heard" }), heard);
    EXPECT_EQ (run ({ "--velocity", "fixed:90" }), (std::vector<int> { 90, 90, 90 }));
    // 1 is the lowest velocity that still starts a note, and the capital letter checks that case
    // does not matter.
    EXPECT_EQ (run ({ "--velocity", "Fixed:1" }), (std::vector<int> { 1, 1, 1 }));
    const auto scaled = run ({ "--velocity", "scaled" });
    ASSERT_EQ (scaled.size(), 3u);
    // The loudest note becomes 127 and the others keep their ratio to it: with 80 and 40 heard, 40
    // * 127.0 / 80 is 63.5, which rounds to 64.
    for (size_t i = 0; i < scaled.size(); ++i)
        EXPECT_EQ (scaled[i], (int) std::lround (heard[i] * 127.0 / loudest)) << i;
}

// A tune in E major: under the default C Major its G#, C# and D# would move; with the key
// found they stay as sung.
TEST_F (ConverterFixture, FindsTheKeyAndConvertsInIt)
{
    // 66, 68, 73 and 75 are F#, G#, C# and D#, all outside C major, so the tune survives unchanged
    // only if the right key is used.
    const std::vector<int> tune { 64, 68, 71, 76, 75, 73, 71, 69, 68, 66, 64, 71, 64 };
    juce::WavAudioFormat wav;
    auto input = writeAudio ("e-major.wav", testsignals::melody (tune, 44100.0, 0.3), 44100.0, 1, wav);
    const auto output = folder.getChildFile ("e-major.mid");

    struct Case
    {
        const char* what;
        // Applied to a fresh set of options in each pass, so one case's settings cannot leak into
        // the next.
        std::function<void (ConverterOptions&)> set;
        const char* key;   // the estimate as printed, up to the confidence
        // The key counts semitones up from C, which makes E 4, and scale 0 is Major.
        int keyIndex, scale;
    };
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
        EXPECT_EQ (notesOf (result), tune) << c.what;
        // Reads the number that follows the word and ignores what comes after it. If the word is
        // missing the text is empty and gives 0, which fails the lower bound.
        const double confidence = result.detectedKey.fromFirstOccurrenceOf ("confidence ", false, false).getDoubleValue();
        EXPECT_GT (confidence, 0.5) << c.what;
        EXPECT_LE (confidence, 1.0) << c.what;
        EXPECT_TRUE (output.existsAsFile()) << c.what;
        // Deleted so that the existence check in the next pass proves that pass wrote the file.
        output.deleteFile();
    }

    // Without it the default C Major moves the sharps.
    const auto plain = Converter::run (optionsFor (input, output));
    ASSERT_EQ (plain.exitCode, 0);
    EXPECT_NE (notesOf (plain), tune);
    // No search was asked for, so no estimate may be reported.
    EXPECT_TRUE (plain.detectedKey.isEmpty());

    // --print-key: the estimate and no file.
    output.deleteFile();
    // No output is named, so a MIDI file written by mistake would land beside the input, where the
    // check below looks for it.
    auto printOnly = optionsFor (input);
    printOnly.printKey = true;
    const auto printed = Converter::run (printOnly);
    ASSERT_EQ (printed.exitCode, 0) << printed.error;
    EXPECT_TRUE (printed.detectedKey.startsWith ("E Major (")) << printed.detectedKey;
    EXPECT_FALSE (input.withFileExtension (".mid").existsAsFile());
    // The input is the one file left. This count depends on the earlier output having been deleted
    // first.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 1);
}

// Silence is not an error: the run succeeds with a warning and an empty estimate. Asking for a key
// in Drums mode is a usage error and is refused.
TEST_F (ConverterFixture, KeyDetectionNeedsAMelody)
{
    juce::WavAudioFormat wav;
    auto silent = writeAudio ("silent.wav", std::vector<float> (44100, 0.0f), 44100.0, 1, wav);
    auto options = optionsFor (silent);
    options.printKey = true;
    const auto nothing = Converter::run (options);
    ASSERT_EQ (nothing.exitCode, 0) << nothing.error;
    EXPECT_TRUE (nothing.detectedKey.isEmpty());
    EXPECT_EQ (nothing.warnings.size(), 1);

    auto drums = optionsFor (writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav));
    drums.keyAuto = true;
    drums.parameterValues.emplace_back ("mode", "Drums");
    const auto refused = Converter::run (drums);
    EXPECT_EQ (refused.exitCode, 2);
    // The refusal has to fit on one line.
    EXPECT_FALSE (refused.error.containsChar ('\n'));
    EXPECT_FALSE (drums.input.withFileExtension (".mid").existsAsFile());
}
