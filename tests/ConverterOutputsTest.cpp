// The converter's outputs: nothing left behind by a failure, the processed audio and its
// formats, plots, output folders, and an output failing after others were written.

#include "ConverterFixture.h"
#include "TestSignals.h"
#include "core/plugin/MoonwhisperProcessor.h"
#include "tools/convert/BatchConverter.h"
#include "tools/convert/PianoRoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// Each case counts what the fixture's folder holds before and after the run, so a half-written
// output, a temporary file or a created folder shows as a difference.
TEST_F (ConverterFixture, FailuresLeaveNoFileBehind)
{
    juce::WavAudioFormat wav;
    auto good = writeAudio ("good.wav", tune (44100.0), 44100.0, 1, wav);
    auto garbage = folder.getChildFile ("noise.wav");
    // A file that exists but holds no audio: it fails later than a missing one, with cannot read
    // instead of cannot open.
    garbage.replaceWithText ("this is not audio at all");
    auto surround = writeAudio ("surround.wav", tune (44100.0), 44100.0, 3, wav);

    // The error is checked by its beginning, as what follows can name paths in the fixture's
    // folder. In these cases code 2 goes with a request that is wrong in itself, an output equal
    // to the input or a value no key has, and code 1 with a file that cannot be opened, read,
    // converted or written.
    struct Case { juce::File input; juce::File output; std::vector<std::pair<juce::String, juce::String>> values;
                  int code; juce::String starts; };
    // Three channels are refused as cannot convert. A missing folder for a plain file name is not
    // created, so nowhere/e.mid fails, unlike an output given with a trailing '/'.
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
        // Counted anew for each case and through subfolders, with folders included. A count does
        // not show a changed file, which the check of keep.mid below is for.
        const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, true).size();
        const auto result = Converter::run (options);
        EXPECT_EQ (result.exitCode, c.code) << c.starts;
        EXPECT_TRUE (result.error.startsWith (c.starts)) << result.error;
        EXPECT_FALSE (result.error.containsChar ('\n'));
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before)
            << "nothing written for: " << result.error;
    }

    // A failed conversion keeps an existing MIDI file untouched.
    auto existing = folder.getChildFile ("keep.mid");
    existing.replaceWithText ("old");
    auto options = optionsFor (garbage, existing);
    EXPECT_NE (Converter::run (options).exitCode, 0);
    EXPECT_EQ (existing.loadFileAsString(), "old");
}

TEST_F (ConverterFixture, WritesTheProcessedAudio)
{
    juce::WavAudioFormat wav;
    // 24000 samples at 48000 Hz are half a second; this length marks the end of the input in the
    // checks below.
    const auto tone = testsignals::voice (220.0, 48000.0, 24000, 0.3f);
    auto input = writeAudio ("tone.wav", tone, 48000.0, 2, wav);

    // Failures in here are expectations, since a fatal gtest assertion returns nothing and cannot
    // stand in a function that returns a value. The written rate must be that of the input.
    auto audioOf = [&] (const juce::StringArray& extra)
    {
        double writtenRate = 0.0;
        juce::StringArray args { input.getFullPathName() };
        args.addArray (extra);
        auto audio = convertWithAudioOut (args, &writtenRate);
        EXPECT_EQ (writtenRate, 48000.0);
        return audio;
    };

    const auto synth = audioOf ({});
    ASSERT_EQ (synth.getNumChannels(), 2);
    ASSERT_GT (synth.getNumSamples(), 24000) << "the sound's tail follows the input";
    EXPECT_GT (synth.getRMSLevel (0, 0, 24000), 0.01f) << "the built-in sound plays by default";

    // Without the built-in sound nothing follows the input.
    const auto nothing = audioOf ({ "--no-sound" });
    EXPECT_EQ (nothing.getNumSamples(), 24000);
    // Exactly zero: without --monitor the input itself is not passed on, so with the sound off too
    // nothing is left to hear.
    EXPECT_EQ (nothing.getMagnitude (0, nothing.getNumSamples()), 0.0f);

    // --monitor passes the input on without delay: sample i of the output is sample i of the tone.
    // The tolerance is finer than 16-bit rounding, which can be off by 1.5e-5. A step of 101 meets
    // the wave, about 218 samples long, at changing points.
    const auto dry = audioOf ({ "--monitor", "--no-sound" });
    for (int i = 0; i < 24000; i += 101)
        ASSERT_NEAR (dry.getSample (1, i), tone[(size_t) i], 1e-5f);

    // Processed audio needs something to process, so --audio-out is refused when there is only a
    // state to save.
    ConverterOptions o;
    juce::String error;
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
        // Half a second is also what the echo check below reads: it starts 0.30 s after the input
        // and lasts 0.20 s. Shorter audio must stop the test here.
        ASSERT_GT (heard.getNumSamples(), length + (int) (0.5 * rate)) << "the tail is written";
        EXPECT_LT (heard.getNumSamples(), length + (int) (10.0 * rate)) << "the tail ends once quiet";

        // The two sides differ: chorus and echo are in stereo.
        double difference = 0.0;
        for (int i = 0; i < length; ++i)
            difference += std::abs (heard.getSample (0, i) - heard.getSample (1, i));
        EXPECT_GT (difference / length, 1.0e-3);

        // The echo of the last note is heard 380 ms after it, past the end of the input.
        const int echo = length + (int) (0.30 * rate);
        // The louder side is taken, because the echo moves from side to side and may fall on
        // either. The window from 0.30 to 0.50 s holds the 380 ms.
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
    // Counted rather than checked one by one, so that clipping gives a single failure with the
    // number of samples instead of thousands. From 0.99 up a sample counts as full scale.
    int atFullScale = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mixed.getNumSamples(); ++i)
            atFullScale += std::abs (mixed.getSample (ch, i)) >= 0.99f ? 1 : 0;
    EXPECT_EQ (atFullScale, 0);
    EXPECT_GT (mixed.getMagnitude (0, length), 0.9f) << "the mix is limited, not turned down";
    const auto dryOnly = audioOf (loud, { "--normalize", "--monitor", "--no-sound" });
    float peak = 0.0f;
    for (const float x : sung)
        peak = std::max (peak, std::abs (x));
    const float gain = ConverterOptions::normalizePeak / peak;
    // Samples that should reach 0.75 or more are left out, which leaves room for a limiter to bend
    // the peaks; below that the voice must come through unchanged.
    for (int i = 0; i < length; i += 37)
        if (std::abs (sung[(size_t) i] * gain) < 0.75f)
        {
            // The second channel is read although the input is mono, so the voice has to reach
            // that side too.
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

    // The arguments are a copy, as the input is put in front of them. The output is set after
    // parsing, so each run writes the same out.mid and no -o is needed.
    auto run = [&] (juce::StringArray args)
    {
        args.insert (0, input.getFullPathName());
        ConverterOptions o;
        juce::String error;
        EXPECT_TRUE (ConverterOptions::parse (args, o, error)) << error;
        o.output = folder.getChildFile ("out.mid");
        return Converter::run (o);
    };
    // Turns the MIDI events into times and raw bytes, which can be compared with ==. Order, times
    // and every byte must then agree exactly.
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
        const auto heard = run ({ "--tracking", tracking, "--pitchMode", "Free", "--audio-out",
                                  folder.getChildFile ("heard.wav").getFullPathName() });
        const auto silent = run ({ "--tracking", tracking, "--pitchMode", "Free" });
        // Checked first because two failed runs could both have no events and so compare equal.
        ASSERT_EQ (heard.exitCode, 0) << heard.error;
        ASSERT_EQ (silent.exitCode, 0) << silent.error;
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
        // Set to the opposite of what the state should hold, so the test passes only if loading
        // changes it. The processor's own default could otherwise hide a missing value.
        loaded.parameters.getParameter ("internalSound")->setValueNotifyingHost (c.soundOn ? 0.0f : 1.0f);
        loaded.setStateInformation (block.getData(), (int) block.getSize());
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
    // The time axis starts at x = 64 and stops 12 pixels before the right edge, so 1200 - 64 - 12
    // = 1124 pixels cover the whole input. A note centred halfway through falls at 64 + 562 = 626.
    const int x = 64 + (int) ((first.startSeconds + first.durationSeconds * 0.5) / seconds * (1200 - 64 - 12));
    // Rows are 12 pixels high and the one for 73 starts at 138; adding 5 lands inside the row.
    // Note 72 gives 138 + 12 + 5 = 155.
    const int y = 138 + (73 - first.note) * 12 + 5;
    const auto lit = image.getPixelAt (x, y);
    EXPECT_GT (lit.getGreen(), 150) << "note " << first.note << " at " << x << "," << y;
    // The same moment one row higher, a semitone above the note, has to be dark. This shows that
    // the light pixel belongs to the note and not to the background.
    const auto unlit = image.getPixelAt (x, y - 12);
    EXPECT_LT (unlit.getGreen(), 100);
}

TEST_F (ConverterFixture, PlotsInTheFormatItsNameAsks)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    // Pairs a name with the bytes a file of that kind begins with, so a picture of one format
    // under another's name fails.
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
        ASSERT_GE (bytes.getSize(), magic.size());
        EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), magic.size()), magic) << c.name;
        if (magic == "<?xml")
        {
            // An SVG is checked as XML, and a null result means that it is not well formed.
            const auto svg = juce::XmlDocument::parse (picture);
            ASSERT_NE (svg, nullptr) << c.name;
            EXPECT_TRUE (svg->hasTagName ("svg"));
            EXPECT_EQ (svg->getIntAttribute ("width"), 1200);
            // getChildByName looks at direct children only, so at least one path and one text must
            // stand directly under svg.
            EXPECT_NE (svg->getChildByName ("path"), nullptr) << "the waveform";
            EXPECT_NE (svg->getChildByName ("text"), nullptr) << "the names";
        }
        else
        {
            EXPECT_EQ (juce::ImageFileFormat::loadFrom (picture).getWidth(), 1200) << c.name;
        }
        // Where file names ignore case, p.png and P.PNG are one file; deleting it keeps a case
        // from reading the picture of the one before.
        picture.deleteFile();
    }

    // Any other name is refused before anything is converted.
    for (const juce::String name : { "p.gif", "p", "p.png.txt", "p.svgz" })
    {
        ConverterOptions o;
        juce::String error;
        // The last ending decides, so p.png.txt is refused, and a bare p is refused too, while
        // --audio-out takes a name without an ending.
        EXPECT_FALSE (ConverterOptions::parse ({ input.getFullPathName(), "--plot", folder.getChildFile (name).getFullPathName() }, o, error))
            << name;
        EXPECT_EQ (error, "option --plot needs a file name ending in .png, .jpg, .jpeg or .svg, got '"
                              + folder.getChildFile (name).getFullPathName() + "'");
    }
}

// -o names a MIDI file or a folder; --audio-out's extension chooses the audio format; "-o -" is
// standard output and --no-midi writes none. What is not one of those is refused in one line.
// --audio-out writes the format its name asks for, read back by that format's own reader.
TEST_F (ConverterFixture, AudioOutWritesTheFormatOfItsName)
{
    juce::WavAudioFormat wav;
    const auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    struct Case
    {
        const char* name;
        // A function instead of an object, so each case makes its own format, which the unique_ptr
        // below then owns.
        std::function<juce::AudioFormat*()> format;
        unsigned bits;   // 0: not checked (Ogg Vorbis)
    };
    // A name without an ending is written as WAV.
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
        // One output and no more: --no-midi really leaves the MIDI out. It also guards the index
        // below.
        ASSERT_EQ (result.written.size(), 1u);
        EXPECT_EQ (result.written[0].what, "the audio");
        EXPECT_EQ (result.written[0].where, out.getFullPathName());
        std::unique_ptr<juce::AudioFormat> format (c.format());
        // The reader takes over the stream, hence release(), and true has the stream deleted if
        // the format cannot read it. A WAV written under the name heard.flac would give null here.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (out.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << "not a " << format->getFormatName();
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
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
        // Kept as text because juce::File drops a trailing '/', which is what tells a new folder
        // from a file.
        juce::String output;
        juce::File folderWritten;
    };
    // The folder is made when missing, even two levels deep as for two/deep. An existing one needs
    // no '/'.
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
        // One input goes through Converter, several through BatchConverter, and both must name the
        // files alike: tune.wav becomes tune.mid.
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
        // As many entries as inputs, so no temporary file stays behind. This works because each
        // case has a folder of its own that starts empty.
        EXPECT_EQ (c.folderWritten.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.inputs.size());
    }
    // The MIDI goes into the folder and not beside the input as well.
    EXPECT_FALSE (input.withFileExtension (".mid").exists());
}

// An output that fails after others were written says which were; here the plot (a link to
// /dev/full) meets a full disk after the MIDI file and the note list are in place.
TEST_F (ConverterFixture, ALaterFailedOutputNamesTheOutputsWrittenBeforeIt)
{
    // /dev/full is a Linux device on which every write fails for want of space.
    if (! juce::File ("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full";
    juce::WavAudioFormat wav;
    const auto input = writeAudio ("tune.wav", tune (44100.0), 44100.0, 1, wav);
    const auto midi = folder.getChildFile ("tune.mid");
    const auto notes = folder.getChildFile ("tune.csv");
    const auto plot = folder.getChildFile ("tune.png");
    // The link bears the .png name the parser wants, while what is written to it goes to the
    // device.
    ASSERT_TRUE (juce::File ("/dev/full").createSymbolicLink (plot, false));
    ConverterOptions options;
    juce::String error;
    ASSERT_TRUE (ConverterOptions::parse ({ input.getFullPathName(), "-o", midi.getFullPathName(), "--notes",
                                            notes.getFullPathName(), "--plot", plot.getFullPathName() },
                                          options, error))
        << error;
    const auto result = Converter::run (options);
    EXPECT_EQ (result.exitCode, 1);
    // The text fixes the order of writing: the MIDI file, then the notes, then the plot. A new
    // order would change which files are listed.
    EXPECT_EQ (result.error, "cannot write '" + plot.getFullPathName() + "': no space left on device (written before it: " + midi.getFullPathName()
                                 + ", " + notes.getFullPathName() + ")");
    // What was written before the failure stays; it is reported, not taken back.
    EXPECT_TRUE (midi.existsAsFile());
    EXPECT_TRUE (notes.existsAsFile());
}
