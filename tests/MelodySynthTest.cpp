/*
 * Drives the synth offline, block by block, and checks voice allocation, pitch, envelopes and the
 * effects against numbers worked out by hand. The synth keeps its state between calls, so the
 * tests move time forward by rendering: 4410 samples at 44100 Hz are 100 ms. Each test starts with
 * prepare, then sends notes, renders, and looks either at the voices through getVoice or at the
 * samples. Pitch is measured from the output by autocorrelation, while the effects are fed one
 * impulse directly, without any voice.
 */
#include "sound/MelodySynth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Stereo
{
    std::vector<float> a, b;
};

// Continues from where the last call stopped, so calling it and dropping the result simply lets
// time pass.
Stereo render (MelodySynth& synth, int samples)
{
    Stereo out { std::vector<float> ((size_t) samples, 0.0f), std::vector<float> ((size_t) samples, 0.0f) };
    synth.render (out.a.data(), out.b.data(), samples);
    return out;
}

// The period (in samples) with the strongest normalised autocorrelation between two lags.
double periodOf (const std::vector<float>& signal, int minLag, int maxLag)
{
    // The largest index read is n - 1 + maxLag + 1, the last sample, so every lag is scored over
    // the same number of products. The signal must be longer than maxLag + 1.
    const int n = (int) signal.size() - maxLag - 1;
    std::vector<double> score ((size_t) maxLag + 2, 0.0);
    // One extra lag on each side gives the peak two neighbours even when it lies at minLag or
    // maxLag; minLag must therefore be at least 1.
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            xy += (double) signal[(size_t) i] * signal[(size_t) (i + lag)];
            xx += (double) signal[(size_t) i] * signal[(size_t) i];
            yy += (double) signal[(size_t) (i + lag)] * signal[(size_t) (i + lag)];
        }
        // The tiny term keeps silence from dividing by zero; its score is then 0.
        score[(size_t) lag] = xy / std::sqrt (xx * yy + 1e-30);
    }
    int best = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (score[(size_t) lag] > score[(size_t) best])
            best = lag;
    const double a = score[(size_t) best - 1], b = score[(size_t) best], c = score[(size_t) best + 1];
    const double den = a - 2.0 * b + c;
    // The top of a parabola through the three scores gives a fraction of a sample: 0.8, 1.0 and
    // 0.9 move the peak by 0.5 * -0.1 / -0.3 = +0.17. A flat top keeps the whole lag.
    return best + (std::fabs (den) > 1e-12 ? 0.5 * (a - c) / den : 0.0);
}
} // namespace

TEST (MelodySynth, NinthNoteStealsTheOldestVoice)
{
    MelodySynth synth;
    synth.prepare (44100.0);
    for (int i = 0; i < 8; ++i)
    {
        synth.noteOn (60 + i, 0.8f);
        render (synth, 4410);   // every voice reaches its sustain
    }
    synth.noteOn (80, 0.5f);
    int found = -1;
    for (int v = 0; v < MelodySynth::numVoices; ++v)
        if (synth.getVoice (v).note == 80)
            found = v;
    EXPECT_EQ (found, 0) << "the first note's voice, started longest ago";
    EXPECT_EQ (synth.getVoice (0).stage, 0);
    EXPECT_EQ (synth.getVoice (0).envelope, 0.0f);
    EXPECT_EQ (synth.getVoice (1).note, 61);

    // A released voice frees a slot: the next note takes it instead of stealing.
    synth.noteOff (63);
    // About 590 ms, longer than the 550 ms a release takes from full level, so voice 3 is free by
    // the next note.
    render (synth, 26000);
    synth.noteOn (90, 1.0f);
    EXPECT_EQ (synth.getVoice (3).note, 90);
    // Voice 1 now holds the oldest note, so it would be the one lost if stealing came before the
    // search for a free voice.
    EXPECT_EQ (synth.getVoice (1).note, 61);
}

TEST (MelodySynth, VibratoStartsSpreadAndLevelsClamp)
{
    MelodySynth synth;
    synth.prepare (48000.0);
    synth.noteOn (60, 2.0f);
    synth.noteOn (62, 0.0f);
    synth.noteOn (64, 0.5f);
    EXPECT_FLOAT_EQ (synth.getVoice (0).vibratoPhase, 0.37f);
    EXPECT_FLOAT_EQ (synth.getVoice (1).vibratoPhase, 0.74f);
    // Each note adds 0.37 and wraps at 1: the third gets 1.11 - 1 = 0.11.
    EXPECT_NEAR (synth.getVoice (2).vibratoPhase, 0.11f, 1e-6f);
    EXPECT_EQ (synth.getVoice (0).level, 1.0f);
    EXPECT_EQ (synth.getVoice (1).level, 0.05f);
    EXPECT_FLOAT_EQ (synth.getVoice (2).frequency, 329.6276f);

    synth.prepare (48000.0);
    synth.noteOn (60, 1.0f);
    EXPECT_FLOAT_EQ (synth.getVoice (0).vibratoPhase, 0.37f) << "prepare restarts the count";
}

TEST (MelodySynth, BendRaisesThePitch)
{
    const double rate = 44100.0;
    MelodySynth synth;
    synth.prepare (rate);
    synth.noteOn (57, 1.0f);   // A3, 220 Hz; its sub octave makes the period that of 110 Hz
    render (synth, 4410);
    // A 110 Hz period is 400.9 samples, and two semitones up it is 357.2. Lags 300 to 500 hold
    // both, but neither half nor double of either period.
    const double before = rate / periodOf (render (synth, 4096).a, 300, 500);

    synth.setBend (2.0f);
    render (synth, 2205);   // past the chorus delay
    const double after = rate / periodOf (render (synth, 4096).a, 300, 500);
    EXPECT_NEAR (before, 110.0, 0.5);
    EXPECT_NEAR (after / before, std::pow (2.0, 2.0 / 12.0), 0.003);
}

TEST (MelodySynth, ReleaseEndsTheVoice)
{
    MelodySynth synth;
    synth.prepare (44100.0);
    synth.noteOn (60, 1.0f);
    synth.noteOff (72);   // not sounding: nothing changes
    EXPECT_EQ (synth.getVoice (0).stage, 0);

    render (synth, 441);   // 10 ms into the 45 ms attack
    const float reached = synth.getVoice (0).envelope;
    EXPECT_NEAR (reached, 441.0f / (0.045f * 44100.0f), 1e-3f);
    synth.noteOff (60);
    EXPECT_EQ (synth.getVoice (0).stage, 2);
    render (synth, 1);
    // The release falls from the level reached, not from full, by the same step per sample
    // whatever that level was.
    EXPECT_NEAR (synth.getVoice (0).envelope, reached - 1.0f / (0.55f * 44100.0f), 1e-6f);

    // From 0.22 of full level the release takes 0.22 * 550 ms = 121 ms.
    render (synth, (int) (0.115 * 44100));
    EXPECT_TRUE (synth.getVoice (0).active);
    render (synth, (int) (0.01 * 44100));
    EXPECT_FALSE (synth.getVoice (0).active);
}

TEST (MelodySynth, ChorusAndEchoImpulseResponse)
{
    struct Case { double rate; int chorusLength; int echoLength; };
    // The lines double when the delay outgrows them: at 384000 Hz the echo needs 145920 samples,
    // more than 131072, and the 11 ms chorus 4224, more than 4096.
    for (const auto& c : { Case { 44100.0, 4096, 131072 }, Case { 48000.0, 4096, 131072 }, Case { 192000.0, 4096, 131072 },
                           Case { 384000.0, 8192, 262144 }, Case { 768000.0, 16384, 524288 } })
    {
        MelodySynth synth;
        synth.prepare (c.rate);
        EXPECT_EQ (synth.getChorusLength(), c.chorusLength) << c.rate;
        EXPECT_EQ (synth.getEchoLength(), c.echoLength) << c.rate;
        const int delay = (int) (0.38 * c.rate);
        EXPECT_EQ (synth.getEchoDelay(), delay);

        const int length = delay + 10;
        std::vector<float> a ((size_t) length, 0.0f), b ((size_t) length, 0.0f);
        for (int i = 0; i < length; ++i)
            synth.effectsSample (i == 0 ? 1.0f : 0.0f, a[(size_t) i], b[(size_t) i]);

        EXPECT_FLOAT_EQ (a[0], 0.6f) << c.rate;
        EXPECT_FLOAT_EQ (b[0], 0.6f) << c.rate;

        // The chorus copy arrives around 11 ms, sides moved in opposite directions.
        const int base = (int) (0.011 * c.rate);
        // The sum over the window measures the copy's whole gain even if it is spread over
        // neighbouring samples.
        float sumA = 0.0f, sumB = 0.0f;
        int peakA = base - base / 3, peakB = peakA;
        for (int i = base - base / 3; i < base + base / 3; ++i)
        {
            sumA += a[(size_t) i];
            sumB += b[(size_t) i];
            if (a[(size_t) i] > a[(size_t) peakA]) peakA = i;
            if (b[(size_t) i] > b[(size_t) peakB]) peakB = i;
        }
        EXPECT_NEAR (sumA, 0.5f, 0.01f) << c.rate;
        EXPECT_NEAR (sumB, 0.5f, 0.01f) << c.rate;
        EXPECT_GT (peakA, peakB) << c.rate;

        // The first echo: exactly trunc(0.38 sr) samples later, at 0.3 x 0.6.
        EXPECT_NEAR (a[(size_t) delay], 0.18f, 1e-6f) << c.rate;
        EXPECT_NEAR (b[(size_t) delay], 0.18f, 1e-6f) << c.rate;
        EXPECT_NEAR (a[(size_t) delay - 1], 0.0f, 1e-6f) << c.rate;
    }
}

TEST (MelodySynth, HighRatesStayInsideTheirLines)
{
    for (double rate : { 352800.0, 384000.0, 768000.0 })
    {
        MelodySynth synth;
        synth.prepare (rate);
        synth.noteOn (48, 1.0f);
        synth.noteOn (67, 0.7f);
        double energy = 0.0;
        // About two seconds, enough at 768000 Hz to run past the end of the 524288-sample echo
        // line twice.
        for (int block = 0; block < 2 * (int) rate / 4096; ++block)
        {
            const auto out = render (synth, 4096);
            for (size_t i = 0; i < out.a.size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out.a[i]) && std::isfinite (out.b[i]));
                ASSERT_LT (std::fabs (out.a[i]), 4.0f);
                energy += out.a[i] * out.a[i];
            }
        }
        // Silence would pass the checks above, so the energy shows that the notes really sounded.
        EXPECT_GT (energy, 1.0) << rate;
    }
}
