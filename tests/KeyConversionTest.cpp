// The converter's key detection end to end: what --print-key says and what --key auto and
// --scale auto convert with.

#include "TestSignals.h"
#include "tools/convert/Converter.h"
#include "tools/convert/ConverterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
class KeyConversion : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("moonwhisper-key-test");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // A mono 44.1 kHz WAV of voice-like notes, 0.3 s each.
    juce::File sing (const juce::String& name, const std::vector<int>& tune)
    {
        const auto signal = testsignals::melody (tune, 44100.0, 0.3);
        auto file = folder.getChildFile (name);
        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 24, {}, 0));
        if (writer == nullptr)
        {
            ADD_FAILURE() << "cannot write " << name;
            return file;
        }
        stream.release();   // the writer owns it now
        juce::AudioBuffer<float> buffer (1, (int) signal.size());
        buffer.copyFrom (0, 0, signal.data(), (int) signal.size());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    // Parses the arguments after the input's name, as the command line does.
    static ConversionResult convert (const juce::File& input, const juce::StringArray& args)
    {
        juce::StringArray all { input.getFullPathName() };
        all.addArray (args);
        ConverterOptions options;
        juce::String error;
        EXPECT_TRUE (ConverterOptions::parse (all, options, error)) << error;
        return Converter::run (options);
    }

    static std::vector<int> notesOf (const ConversionResult& r)
    {
        std::vector<int> notes;
        for (const auto& n : r.notes)
            notes.push_back (n.note);
        return notes;
    }
};
} // namespace

// --print-key says what --key auto and --scale auto convert with, whichever of them is given,
// and the notes sung in that key come out as sung: a D minor tune keeps its F (converted in
// D Major it became F#), a G major tune its F# (in C Major it became G).
TEST_F (KeyConversion, PrintsTheKeyTheConversionUses)
{
    struct Tune
    {
        const char* name;
        std::vector<int> notes;
        const char* key;
    };
    const Tune tunes[] = {
        { "d-minor.wav", { 62, 64, 65, 67, 69, 65, 64, 62, 69, 70, 69, 65, 64, 62, 57, 62 }, "D Natural Minor" },
        { "g-major.wav", { 67, 71, 74, 72, 71, 69, 67, 66, 67, 69, 71, 67, 62, 66, 67 }, "G Major" },
        { "e-flat-major.wav", { 63, 67, 70, 68, 67, 65, 63, 62, 63, 65, 67, 63, 58, 62, 63 }, "Eb Major" },
    };
    const juce::StringArray optionSets[] = { { "--key", "auto" }, { "--scale", "auto" }, { "--key", "auto", "--scale", "auto" } };
    for (const auto& tune : tunes)
    {
        const auto input = sing (tune.name, tune.notes);
        const auto printed = convert (input, { "--print-key" });
        ASSERT_EQ (printed.exitCode, 0) << printed.error;
        EXPECT_EQ (printed.keyUsed, tune.key) << tune.name;
        EXPECT_TRUE (printed.detectedKey.startsWith (juce::String (tune.key) + " (confidence ")) << printed.detectedKey;
        for (const auto& args : optionSets)
        {
            const auto what = juce::String (tune.name) + " " + args.joinIntoString (" ");
            auto withOutput = args;
            withOutput.addArray ({ "-o", folder.getChildFile ("out.mid").getFullPathName() });
            const auto converted = convert (input, withOutput);
            ASSERT_EQ (converted.exitCode, 0) << what << ": " << converted.error;
            EXPECT_EQ (converted.keyUsed, tune.key) << what;
            EXPECT_EQ (converted.detectedKey, printed.detectedKey) << what;
            EXPECT_EQ (notesOf (converted), tune.notes) << what;

            auto previewArgs = args;
            previewArgs.add ("--print-key");
            EXPECT_EQ (convert (input, previewArgs).keyUsed, converted.keyUsed) << what << " --print-key";
        }
    }
}

// Tunes in scales beyond major and minor keep their notes, and a tune with many notes outside
// every scale is converted in Chromatic mode (and --print-key says so) rather than having
// its sung notes moved to wrong ones.
TEST_F (KeyConversion, KeepsTheNotesSung)
{
    struct Tune
    {
        const char* name;
        std::vector<int> notes;
        const char* keyUsed;
    };
    const Tune tunes[] = {
        // D Dorian: B natural and C, never B-flat or C#.
        { "d-dorian.wav", { 62, 64, 65, 67, 69, 71, 72, 71, 69, 65, 67, 64, 62, 71, 69, 62 }, nullptr },
        // A major pentatonic: A B C# E F#, no D or G#.
        { "a-pentatonic.wav", { 69, 71, 73, 76, 78, 76, 73, 71, 69, 66, 69, 73, 76, 73, 71, 69 }, nullptr },
        // Chromatic steps and leaps over eleven pitch classes.
        { "chromatic.wav", { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 66, 63, 60 }, "Chromatic" },
    };
    for (const auto& tune : tunes)
    {
        const auto input = sing (tune.name, tune.notes);
        const auto converted = convert (input, { "--key", "auto", "--scale", "auto", "-o",
                                                 folder.getChildFile ("out.mid").getFullPathName() });
        ASSERT_EQ (converted.exitCode, 0) << tune.name << ": " << converted.error;
        EXPECT_EQ (notesOf (converted), tune.notes) << tune.name << " in " << converted.detectedKey;
        const auto printed = convert (input, { "--print-key" });
        EXPECT_EQ (printed.keyUsed, converted.keyUsed) << tune.name;
        if (tune.keyUsed != nullptr)
        {
            EXPECT_EQ (converted.keyUsed, tune.keyUsed) << tune.name;
            EXPECT_TRUE (converted.detectedKey.startsWith ("none fits")) << converted.detectedKey;
        }
    }
}
