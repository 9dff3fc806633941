/*
 * Drives the whole processor with synthetic voice tones and drum thumps and judges the audio it
 * writes back. Each run cuts the input into harness-sized blocks, processes them in place in the
 * harness's scratch buffer and gathers the result per channel. Harnesses differing in one setting
 * or channel count are then compared on the same input. A harness keeps its state between runs,
 * which the drum test needs: it teaches first, then plays.
 */
#include "ProcessorHarness.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

// Output of a run, channel by channel, for a sung tone.
std::vector<std::vector<float>> outputOf (ProcessorHarness& h, const std::vector<float>& input)
{
    std::vector<std::vector<float>> out ((size_t) h.scratch.getNumChannels());
    for (size_t start = 0; start < input.size(); start += (size_t) h.blockSize)
    {
        const int n = (int) std::min ((size_t) h.blockSize, input.size() - start);
        // The last block is usually shorter: 44100 samples in blocks of 512 leave 68. The final
        // true reuses the existing allocation when shrinking.
        h.scratch.setSize (h.scratch.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < h.scratch.getNumChannels(); ++ch)
            h.scratch.copyFrom (ch, 0, input.data() + start, n);
        h.runBlock (h.scratch);
        for (int ch = 0; ch < h.scratch.getNumChannels(); ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), h.scratch.getReadPointer (ch), h.scratch.getReadPointer (ch) + n);
    }
    return out;
}

// A sum of squares, not a mean, so it grows with length; it is exactly zero only for pure silence.
double energy (const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += (double) v * v;
    return e;
}
} // namespace

TEST (BuiltInSound, AddsToWhatMonitorLeaves)
{
    const auto tone = testsignals::voice (220.0, rate, 22050, 0.3f);

    ProcessorHarness silent;
    silent.setParameter ("internalSound", 0.0f);
    const auto quiet = outputOf (silent, tone);
    EXPECT_EQ (energy (quiet[0]) + energy (quiet[1]), 0.0) << "monitor off, sound off: silence";
    EXPECT_FALSE (silent.processor.getMelodySynth().getVoice (0).note < 0) << "the synth follows the notes anyway";

    ProcessorHarness synthOnly;
    const auto sound = outputOf (synthOnly, tone);
    EXPECT_GT (energy (sound[0]), 1.0);

    ProcessorHarness both;
    both.setParameter ("monitor", 1.0f);
    const auto mixed = outputOf (both, tone);
    // The step of 97 shares no factor with a power-of-two block size, so the checks land at
    // varying offsets within blocks.
    for (size_t i = 0; i < tone.size(); i += 97)
        ASSERT_NEAR (mixed[0][i], tone[i] + sound[0][i], 1e-5f) << i;
}

TEST (BuiltInSound, OneChannelOutputHearsTheFirstSide)
{
    const auto tone = testsignals::voice (330.0, rate, 44100, 0.3f);
    ProcessorHarness stereo (rate, 512, 1, 2);
    ProcessorHarness mono (rate, 512, 1, 1);
    const auto wide = outputOf (stereo, tone);
    const auto narrow = outputOf (mono, tone);
    ASSERT_EQ (narrow.size(), 1u);
    for (size_t i = 0; i < tone.size(); ++i)
        ASSERT_FLOAT_EQ (narrow[0][i], wide[0][i]) << i;
    double difference = 0.0;
    for (size_t i = 0; i < tone.size(); ++i)
        difference += std::fabs (wide[0][i] - wide[1][i]);
    EXPECT_GT (difference, 0.1) << "the sides differ (chorus), and mono keeps the first";

    // A mono block longer than prepared is still rendered in full.
    ProcessorHarness longBlock (rate, 256, 1, 1);
    const auto fromLong = outputOf (longBlock, tone);
    // The tone has just run, so a note can still ring into this silent input. Sample 8000 lies far
    // past the 256 samples prepared for.
    juce::AudioBuffer<float> big (1, 8192);
    big.clear();
    longBlock.runBlock (big);
    EXPECT_GT (std::fabs (big.getSample (0, 8000)), 0.0f);
}

TEST (BuiltInSound, DrumHitsPlayTheKit)
{
    ProcessorHarness h;
    h.setParameter ("mode", 1);
    h.processor.setTeachPad (0);
    const auto kick = testsignals::placeHits (20000, { { 3000, testsignals::thump (rate) } });
    const auto taught = outputOf (h, kick);
    EXPECT_EQ (energy (taught[0]), 0.0) << "a taught hit makes no sound";

    h.processor.setTeachPad (-1);
    const auto played = outputOf (h, kick);
    EXPECT_GT (energy (played[0]), 1.0);
    // Read after both passes, so the taught hit must not have added a trigger.
    EXPECT_EQ (h.processor.getDrumSynth().getTriggerCount(), 1u);
}
