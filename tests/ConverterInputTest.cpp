// The converter end to end on its input: WAV, AIFF and FLAC at their own rates, a note that
// sounds to the end of the file, a file cut short, and a recording too quiet to hear.

#include "ConverterFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

TEST_F (ConverterFixture, ConvertsWavAiffAndFlacAtTheirOwnRates)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    struct Case { juce::String name; juce::AudioFormat* format; double rate; int channels; int block; };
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
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        EXPECT_EQ (result.sampleRate, c.rate);
        EXPECT_EQ (notesOf (result), (std::vector<int> { 64, 67, 72 })) << c.name;

        // The MIDI file sits next to the input and carries the same notes at 1920 ticks/s.
        auto midiFile = input.withFileExtension (".mid");
        ASSERT_TRUE (midiFile.existsAsFile()) << c.name;
        juce::FileInputStream in (midiFile);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in));
        EXPECT_EQ (file.getTimeFormat(), 960);
        ASSERT_EQ (file.getNumTracks(), 1);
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
        ASSERT_EQ (ons.size(), 3u);
        for (size_t i = 0; i < ons.size(); ++i)
            EXPECT_EQ (ons[i].first, std::round (result.notes[i].startSeconds * 1920.0)) << c.name;
        EXPECT_NEAR (result.notes[0].startSeconds, 0.4, 0.04) << "the first note starts with the sound";
    }
}

TEST_F (ConverterFixture, ClosesANoteThatSoundsToTheEnd)
{
    juce::WavAudioFormat wav;
    auto input = writeAudio ("held.wav", testsignals::sine (440.0, 44100.0, 22050, 0.5f), 44100.0, 1, wav);
    auto output = folder.getChildFile ("held.mid");

    // Offline tracking ends the note where its sound ends, within half an analysis window.
    {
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
    EXPECT_EQ (lastOff, 960.0);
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
    juce::Random random (7);
    for (auto& x : noise)
        x = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
    const auto hiss = Converter::run (optionsFor (writeAudio ("noise.wav", noise, 44100.0, 1, wav)));
    ASSERT_EQ (hiss.warnings.size(), 1);
    EXPECT_TRUE (hiss.warnings[0].contains ("above the gate")) << hiss.warnings[0];
}

// The advice names only what was not tried and can help, and each remedy it names brings the
// notes back; a take of dither alone, which no gain turns into a voice, is called silent.
TEST_F (ConverterFixture, QuietAdviceNamesOnlyWhatCanStillHelp)
{
    juce::WavAudioFormat wav;
    const auto melody = tune (44100.0);
    float melodyPeak = 0.0f;
    for (auto x : melody)
        melodyPeak = std::max (melodyPeak, std::abs (x));
    // The tune with its peak at `tuneDb`, and a click in the first rest at `clickDb` (none at 0).
    auto take = [&] (double tuneDb, double clickDb)
    {
        auto signal = melody;
        for (auto& x : signal)
            x *= (float) juce::Decibels::decibelsToGain (tuneDb) / melodyPeak;
        if (clickDb < 0.0)
            signal[4410] = (float) juce::Decibels::decibelsToGain (clickDb);
        return signal;
    };
    auto dither = testsignals::noise ((int) melody.size(), 1.0f / 32768.0f);   // a 16-bit file's last bit

    struct Case
    {
        const char* name;
        std::vector<float> signal;
        juce::StringArray given;
        juce::StringArray remedies;   // each as the advice starts it; none: nothing to try
    };
    const Case cases[] {
        { "quiet", take (-64.0, 0.0), {}, { "--normalize" } },
        { "quiet-lowest-gate", take (-64.0, 0.0), { "--gate", "-60dB" }, { "--normalize" } },
        { "soft", take (-40.0, 0.0), {}, { "--normalize", "--gate -" } },
        { "normalized-high-gate", take (-30.0, -1.0), { "--normalize", "--gate", "-22dB" }, { "--gate -" } },
        // Normalizing alone leaves it below the gate given, and no gate alone reaches it.
        { "under-a-click-high-gate", take (-70.0, -40.0), { "--gate", "-22dB" }, { "--normalize with --gate -" } },
        { "dither", dither, {}, {} },
        { "dither-normalized", dither, { "--normalize" }, {} },
    };
    for (const auto& c : cases)
    {
        const auto input = writeAudio (juce::String (c.name) + ".wav", c.signal, 44100.0, 1, wav, 16);
        auto run = [&] (juce::StringArray args)
        {
            args.insert (0, input.getFullPathName());
            args.addArray ({ "--tracking", "live" });
            ConverterOptions options;
            juce::String error;
            EXPECT_TRUE (ConverterOptions::parse (args, options, error)) << error;
            return Converter::run (options);
        };
        const auto result = run (c.given);
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.error;
        ASSERT_TRUE (result.notes.empty()) << c.name;
        ASSERT_EQ (result.warnings.size(), 1) << c.name << ": " << result.warnings.joinIntoString ("|");
        const auto advice = result.warnings[0];
        if (c.remedies.isEmpty())
        {
            EXPECT_FALSE (advice.contains ("try")) << c.name << ": " << advice;
            EXPECT_EQ (advice, "no notes heard: the input is silent apart from noise (it peaks at -90.3 dBFS, below -80.0 dBFS)")
                << c.name;
            continue;
        }
        const auto remedies = juce::StringArray::fromTokens (advice.fromLastOccurrenceOf ("; try ", false, false), ",", "");
        ASSERT_EQ (remedies.size(), c.remedies.size()) << c.name << ": " << advice;
        for (int i = 0; i < remedies.size(); ++i)
        {
            const auto remedy = remedies[i].trim().replace ("or ", "", false);
            EXPECT_TRUE (remedy.startsWith (c.remedies[i])) << c.name << ": " << advice;
            // It can help: with it the tune is heard.
            auto args = c.given;
            args.addTokens (remedy.replace (" with ", " "), " ", "");
            EXPECT_EQ (notesOf (run (args)), (std::vector<int> { 64, 67, 72 })) << c.name << " with " << remedy;
        }
    }
}

TEST_F (ConverterFixture, WarnsOfATruncatedWav)
{
    juce::WavAudioFormat wav;
    auto whole = writeAudio ("whole.wav", tune (44100.0), 44100.0, 1, wav, 16);
    const auto complete = Converter::run (optionsFor (whole));
    ASSERT_EQ (complete.exitCode, 0) << complete.error;
    EXPECT_TRUE (complete.warnings.isEmpty()) << complete.warnings.joinIntoString ("|");

    // Cut after 1.3 of its 2.0 seconds: the notes heard before the cut, and a warning.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const size_t header = bytes.getSize() - tune (44100.0).size() * 2;
    auto cut = folder.getChildFile ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), header + (size_t) (1.3 * 44100) * 2));
    const auto truncated = Converter::run (optionsFor (cut));
    ASSERT_EQ (truncated.exitCode, 0) << truncated.error;
    ASSERT_EQ (truncated.warnings.size(), 1);
    EXPECT_EQ (truncated.warnings[0], "'" + cut.getFullPathName()
                                          + "' is cut short: it holds 1.30 s of the 2.00 s its header announces; only those 1.30 s are heard");
    EXPECT_EQ (notesOf (truncated), (std::vector<int> { 64, 67 }));
}
