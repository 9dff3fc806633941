// Offline tracking writes the same notes whatever rate a recording was made at.
#include "TestSignals.h"
#include "tools/convert/Converter.h"
#include "tools/convert/ConverterOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

struct SungNote
{
    int note;           // MIDI note, -1 for a breath
    double seconds;
};

// A sung line as one continuous signal, sampled at `rate`: voice-like notes (six harmonics,
// vibrato of 0.4 semitones at 5.5 Hz, a 10 ms attack and release) and breaths. Every rate
// samples the same curve, so each rate's file holds the same music (the sixth harmonic of
// the highest note, 2.4 kHz, is below every rate's Nyquist frequency).
std::vector<float> sing (const std::vector<SungNote>& line, double rate)
{
    double total = 0.0;
    for (const auto& n : line)
        total += n.seconds;
    std::vector<float> out ((size_t) std::ceil (total * rate), 0.0f);
    double start = 0.0;
    for (const auto& n : line)
    {
        if (n.note >= 0)
        {
            const double f0 = testsignals::midiToHz (n.note);
            const auto first = (size_t) std::ceil (start * rate);
            const auto last = std::min (out.size(), (size_t) std::ceil ((start + n.seconds) * rate));
            for (size_t i = first; i < last; ++i)
            {
                const double t = (double) i / rate - start;
                // Phase of a tone whose frequency swings by +-0.4 semitones: f0 (1 + d sin) to
                // first order, integrated.
                const double depth = std::pow (2.0, 0.4 / 12.0) - 1.0;
                const double phase = twoPi * f0 * (t + depth * (1.0 - std::cos (twoPi * 5.5 * t)) / (twoPi * 5.5));
                double s = 0.0;
                for (int h = 1; h <= 6; ++h)
                    s += std::sin (phase * h) / (h * h);
                const double edge = std::min ({ 1.0, t / 0.01, (n.seconds - t) / 0.01 });
                out[i] = (float) (0.2 * s * std::max (0.0, edge));
            }
        }
        start += n.seconds;
    }
    return out;
}

juce::File writeWav (const juce::File& file, const std::vector<float>& signal, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer == nullptr)
        return file;
    stream.release();
    juce::AudioBuffer<float> buffer (1, (int) signal.size());
    buffer.copyFrom (0, 0, signal.data(), (int) signal.size());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

std::string describe (const std::vector<ConvertedNote>& notes)
{
    std::ostringstream s;
    for (const auto& n : notes)
        s << n.note << "@" << std::lround (n.startSeconds * 1000.0) << "ms ";
    return s.str();
}

// Notes matched one to one (in order: one voice) with the same pitch and onsets within 50 ms;
// the F-measure of that matching.
double noteF (const std::vector<ConvertedNote>& reference, const std::vector<ConvertedNote>& estimate)
{
    size_t matched = 0, j = 0;
    for (const auto& r : reference)
    {
        while (j < estimate.size() && estimate[j].startSeconds < r.startSeconds - 0.05)
            ++j;
        if (j < estimate.size() && estimate[j].note == r.note && std::fabs (estimate[j].startSeconds - r.startSeconds) <= 0.05)
        {
            ++matched;
            ++j;
        }
    }
    return reference.empty() && estimate.empty() ? 1.0 : 2.0 * (double) matched / (double) (reference.size() + estimate.size());
}

class ConverterRate : public ::testing::Test
{
protected:
    juce::File folder = juce::File::createTempFile ("moonwhisper-rate-test");
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    ConversionResult convert (const std::vector<SungNote>& line, double rate)
    {
        const auto input = writeWav (folder.getChildFile ("sung-" + juce::String ((int) rate) + ".wav"), sing (line, rate), rate);
        ConverterOptions options;
        options.input = input;
        options.output = folder.getChildFile ("sung.mid");
        options.parameterValues.emplace_back ("pitchMode", "Chromatic");
        return Converter::run (options);
    }
};
} // namespace

// Quick notes (a repeated note re-sung after a 40 ms breath, eighth notes of 180 ms, a legato
// step) with vibrato: at 44.1 kHz they come out one for one; at every other rate from 16 to
// 192 kHz the same notes come out, at the same times (within 50 ms, scored as the accuracy
// benchmark scores), and a note ends where it ends at 44.1 kHz, within 20 ms.
TEST_F (ConverterRate, OfflineNotesDoNotDependOnTheSampleRate)
{
    const std::vector<SungNote> line {
        { -1, 0.3 }, { 55, 0.30 }, { -1, 0.04 }, { 55, 0.30 }, { 57, 0.30 }, { -1, 0.04 }, { 57, 0.30 },
        { 59, 0.18 }, { 60, 0.18 }, { 62, 0.36 }, { -1, 0.15 }, { 64, 0.22 }, { 62, 0.22 }, { 60, 0.5 }, { -1, 0.3 },
    };
    const auto reference = convert (line, 44100.0);
    ASSERT_EQ (reference.exitCode, 0) << reference.error;
    const std::vector<int> sung { 55, 55, 57, 57, 59, 60, 62, 64, 62, 60 };
    std::vector<int> heard;
    for (const auto& n : reference.notes)
        heard.push_back (n.note);
    ASSERT_EQ (heard, sung) << describe (reference.notes);

    for (double rate : { 16000.0, 22050.0, 32000.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const auto result = convert (line, rate);
        ASSERT_EQ (result.exitCode, 0) << rate << ": " << result.error;
        EXPECT_EQ (result.sampleRate, rate);
        EXPECT_GE (noteF (reference.notes, result.notes), 0.95)
            << rate << " Hz: " << describe (result.notes) << "\n at 44.1 kHz: " << describe (reference.notes);
        if (result.notes.size() != reference.notes.size())
            continue;
        for (size_t i = 0; i < result.notes.size(); ++i)
            EXPECT_NEAR (result.notes[i].startSeconds + result.notes[i].durationSeconds,
                         reference.notes[i].startSeconds + reference.notes[i].durationSeconds, 0.02)
                << rate << " Hz, note " << i;
        EXPECT_TRUE (result.warnings.isEmpty()) << rate << " Hz: " << result.warnings.joinIntoString (" | ");
    }
}

// Telephone-band rates hold only the sound below 4 kHz: the notes of a voice whose fundamental
// is in the file still come out, and the converter says what such a rate can cost.
TEST_F (ConverterRate, NarrowBandRatesAreConvertedWithAWarning)
{
    const std::vector<SungNote> line { { -1, 0.2 }, { 52, 0.35 }, { -1, 0.05 }, { 52, 0.35 }, { 55, 0.35 }, { 59, 0.5 }, { -1, 0.2 } };
    const auto reference = convert (line, 44100.0);
    ASSERT_EQ (reference.exitCode, 0) << reference.error;
    ASSERT_EQ (reference.notes.size(), 4u) << describe (reference.notes);
    EXPECT_TRUE (reference.warnings.isEmpty());
    for (double rate : { 8000.0, 11025.0 })
    {
        const auto result = convert (line, rate);
        ASSERT_EQ (result.exitCode, 0) << result.error;
        EXPECT_GE (noteF (reference.notes, result.notes), 0.95) << rate << " Hz: " << describe (result.notes);
        ASSERT_EQ (result.warnings.size(), 1) << rate;
        const auto& warning = result.warnings[0];
        EXPECT_TRUE (warning.contains ("is sampled at " + juce::String ((int) rate) + " Hz")) << warning;
        EXPECT_TRUE (warning.contains ("telephone") && warning.contains ("16 kHz")) << warning;
    }
}
