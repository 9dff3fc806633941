/*
 * Drives the drum synth with triggers and rendered blocks, then checks both the sound and the
 * voice state it exposes. A test prepares a fresh synth at 44100 Hz, triggers pads by index and
 * pulls samples through a helper that also checks that both channels are the same. Voice times
 * move on with rendering, so the order of triggers and renders decides what a test sees.
 */
#include "sound/DrumSynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Both buffers start at zero, so the result is the same whether the synth writes or adds. A
// channel mismatch is recorded without stopping the test, and the first channel is returned for
// both.
std::vector<float> render (DrumSynth& synth, int samples)
{
    std::vector<float> a ((size_t) samples, 0.0f), b ((size_t) samples, 0.0f);
    synth.render (a.data(), b.data(), samples);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            ADD_FAILURE() << "channels differ at " << i;
    return a;
}

int activeVoices (const DrumSynth& synth)
{
    int count = 0;
    for (int v = 0; v < DrumSynth::numVoices; ++v)
        count += synth.getVoice (v).active ? 1 : 0;
    return count;
}
} // namespace

TEST (DrumSynth, SeedsLevelsAndInvalidPads)
{
    DrumSynth synth;
    synth.prepare (44100.0);
    // 8 and -1 lie just outside the pads 0 to 7: they must neither take a voice nor count as a
    // trigger.
    synth.trigger (8, 1.0f);
    synth.trigger (-1, 1.0f);
    EXPECT_EQ (activeVoices (synth), 0);
    EXPECT_EQ (synth.getTriggerCount(), 0u);

    // Levels are held between 0.05 and 1: 2.0 becomes 1.0, 0.01 becomes 0.05, and 0.5 passes
    // unchanged.
    synth.trigger (0, 2.0f);
    synth.trigger (1, 0.01f);
    synth.trigger (2, 0.5f);
    // Each accepted trigger moves the seed on by 2654435761 in wrapping 32-bit arithmetic, so the
    // third is 1013926448. The two rejected pads above must not have advanced it.
    EXPECT_EQ (synth.getVoice (0).noiseSeed, 22222u);
    EXPECT_EQ (synth.getVoice (1).noiseSeed, 2654457983u);
    EXPECT_EQ (synth.getVoice (2).noiseSeed, 22222u + 2u * 2654435761u);
    EXPECT_EQ (synth.getVoice (0).level, 1.0f);
    EXPECT_EQ (synth.getVoice (1).level, 0.05f);
    EXPECT_EQ (synth.getVoice (2).level, 0.5f);

    synth.prepare (44100.0);
    synth.trigger (4, 1.0f);
    EXPECT_EQ (synth.getVoice (0).noiseSeed, 22222u) << "prepare restarts the seed sequence";
}

TEST (DrumSynth, FirstKickSample)
{
    DrumSynth synth;
    synth.prepare (44100.0);
    synth.trigger (0, 1.0f);
    const auto out = render (synth, 1);

    const float dt = (float) (1.0 / 44100.0);
    const float tone = std::sin (6.28318530717958647692f * 115.0f * dt);
    const uint32_t seed = 22222u * 1664525u + 1013904223u;
    // The shift leaves 23 bits, 0 to 8388607, which the offset and division map to -1 up to just
    // under 1. Here the seed is 3643240405, shifted 7115703, so white is about 0.6965.
    const float white = (float) ((int32_t) (seed >> 9) - 4194304) / 4194304.0f;
    const float k = std::exp (-6.28318530717958647692f * 1800.0f / 44100.0f);
    // The first step of a one-pole low-pass starting from zero passes 1 - k of its input, about
    // 0.226 here.
    const float noise = 0.92f * white * (1.0f - k);
    const float v = tone + noise * 0.1f;
    EXPECT_NEAR (out[0], (v - 0.16f * v * v * v) * 0.4f, 1e-7f);
}

TEST (DrumSynth, ARetriggerRestartsOnlyThatPad)
{
    DrumSynth synth;
    synth.prepare (44100.0);
    synth.trigger (0, 1.0f);
    synth.trigger (0, 1.0f);   // two kicks in one block: one kick
    EXPECT_EQ (activeVoices (synth), 1);
    render (synth, 2000);
    synth.trigger (1, 1.0f);
    render (synth, 2000);
    // The kick has run 4000 samples, 0.0907 s, and the snare will have run 2000, 0.0454 s; the two
    // limits sit just below these.
    EXPECT_GT (synth.getVoice (0).time, 0.08);

    synth.trigger (0, 0.7f);
    EXPECT_EQ (synth.getVoice (0).time, 0.0) << "the kick's own voice restarts";
    EXPECT_EQ (synth.getVoice (0).level, 0.7f);
    EXPECT_TRUE (synth.getVoice (1).active) << "the snare keeps sounding";
    EXPECT_GT (synth.getVoice (1).time, 0.04);
    EXPECT_EQ (activeVoices (synth), 2);

    // Every pad at once still finds a voice each.
    for (int pad = 0; pad < 8; ++pad)
        synth.trigger (pad, 1.0f);
    EXPECT_EQ (activeVoices (synth), 8);
}

TEST (DrumSynth, EveryRecipeFallsSilentAfterItsLifetime)
{
    for (int pad = 0; pad < 8; ++pad)
    {
        DrumSynth synth;
        synth.prepare (44100.0);
        synth.trigger (pad, 1.0f);
        // A decay of exp(-t / decaySeconds) reaches 0.0005 after ln 2000, about 7.6, decay times.
        const double life = DrumSynth::recipes[(size_t) pad].decaySeconds * std::log (1.0 / 0.0005);
        // Stops 441 samples, 10 ms, before the end; the 882 samples rendered later reach 10 ms
        // past it, so the voice must stop within that span.
        const auto body = render (synth, (int) (life * 44100.0) - 441);
        EXPECT_TRUE (synth.getVoice (0).active) << pad;
        float peak = 0.0f;
        for (float x : body)
        {
            // A NaN would leave the peak as it was, since std::max keeps its first argument then,
            // so finiteness needs its own check.
            peak = std::max (peak, std::fabs (x));
            ASSERT_TRUE (std::isfinite (x));
        }
        EXPECT_GT (peak, 0.01f) << pad;
        EXPECT_LT (peak, 0.5f) << pad;

        const auto tail = render (synth, 882);
        EXPECT_FALSE (synth.getVoice (0).active) << pad;
        const auto after = render (synth, 100);
        for (float x : after)
            ASSERT_EQ (x, 0.0f) << pad;
    }
}

TEST (DrumSynth, RideIsAConstantToneAndHatsDifferOnlyInDecayAndCutoff)
{
    const auto& ride = DrumSynth::recipes[7];
    EXPECT_EQ (ride.startHz, 520.0f);
    EXPECT_EQ (ride.endHz, 520.0f);
    const auto& hat = DrumSynth::recipes[2];
    const auto& open = DrumSynth::recipes[3];
    EXPECT_EQ (hat.toneLevel, 0.0f);
    EXPECT_EQ (open.toneLevel, 0.0f);
    EXPECT_EQ (hat.noiseLevel, open.noiseLevel);
    EXPECT_EQ (hat.bandAmount, open.bandAmount);
    EXPECT_NE (hat.decaySeconds, open.decaySeconds);

    // A clap is louder at its bursts than between them.
    DrumSynth synth;
    synth.prepare (44100.0);
    synth.trigger (5, 1.0f);
    const auto out = render (synth, (int) (0.03 * 44100));
    auto energy = [&out] (double fromMs, double toMs)
    {
        double e = 0.0;
        // 44.1 samples make a millisecond. The windows 9 to 11 ms and 6.5 to 8.5 ms hold 89 and 88
        // samples, so their sums compare without averaging.
        for (int i = (int) (fromMs * 44.1); i < (int) (toMs * 44.1); ++i)
            e += out[(size_t) i] * out[(size_t) i];
        return e;
    };
    EXPECT_GT (energy (9.0, 11.0), 1.5 * energy (6.5, 8.5));
}
