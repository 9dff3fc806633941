/*
 * Checks the decimator that lowers a host's sample rate by a power of two for analysis. The tests
 * prepare one for a rate, push samples through decimate() one at a time, and compare the output
 * with the input or with an expected level. settledRms() turns a tone's output into that level
 * without the start of the signal. The delay is counted in input samples, not output samples.
 */
#include "analysis/Decimator.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> decimate (Decimator& d, const std::vector<float>& in)
{
    std::vector<float> out;
    for (float x : in)
    {
        float y = 0.0f;
        if (d.push (x, y))
            out.push_back (y);
    }
    return out;
}

// RMS over the second half of a signal (the filters have settled there).
double settledRms (const std::vector<float>& s)
{
    double sum = 0.0;
    // An empty signal divides zero by zero and gives NaN, which fails both the gain and the
    // rejection check, so a decimator that puts out nothing cannot pass.
    const size_t start = s.size() / 2;
    for (size_t i = start; i < s.size(); ++i)
        sum += (double) s[i] * s[i];
    return std::sqrt (sum / (double) (s.size() - start));
}
} // namespace

TEST (Decimator, FactorBringsTheRateToTheDesignedRange)
{
    struct Row { double rate; int factor; double analysisRate; };
    const Row rows[] = {
        { 8000.0, 1, 8000.0 },     { 22050.0, 1, 22050.0 },   { 44100.0, 1, 44100.0 },
        { 48000.0, 1, 48000.0 },   { 50000.0, 1, 50000.0 },   { 64000.0, 1, 64000.0 },
        { 88200.0, 2, 44100.0 },   { 96000.0, 2, 48000.0 },   { 176400.0, 4, 44100.0 },
        { 192000.0, 4, 48000.0 },  { 352800.0, 8, 44100.0 },  { 384000.0, 8, 48000.0 },
        { 768000.0, 16, 48000.0 }, { 1.0e6, 16, 62500.0 },
    };
    for (const auto& row : rows)
    {
        Decimator d;
        d.prepare (row.rate);
        EXPECT_EQ (d.getFactor(), row.factor) << row.rate;
        // Exact comparison works because dividing by a power of two loses nothing here, as in
        // 1.0e6 / 16 = 62500.
        EXPECT_EQ (d.getAnalysisRate(), row.analysisRate) << row.rate;
        EXPECT_EQ (d.getDelaySamples(), 31 * (row.factor - 1)) << row.rate;
    }
}

TEST (Decimator, FactorOnePassesEverySampleUnchanged)
{
    Decimator d;
    d.prepare (48000.0);
    const auto in = testsignals::noise (4096, 0.9f);
    const auto out = decimate (d, in);
    ASSERT_EQ (out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ (out[i], in[i]) << i;
}

TEST (Decimator, KeepsTheVoiceBandAndRejectsWhatWouldAlias)
{
    for (double rate : { 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        Decimator d;
        d.prepare (rate);
        const double analysisRate = d.getAnalysisRate();
        // 0.2 s of signal leaves a measured half of 0.1 s, which holds whole cycles of the
        // pass-band tones (8 at 80 Hz), so the RMS does not depend on phase.
        const int length = (int) (0.2 * rate);

        // Pass band: flat within 0.01 dB up to 0.2 of the analysis rate.
        for (double f : { 80.0, 440.0, 2000.0, 8000.0, 0.2 * analysisRate })
        {
            d.reset();
            const auto out = decimate (d, testsignals::sine (f, rate, length, 0.5f));
            const double gainDb = 20.0 * std::log10 (settledRms (out) / (0.5 / std::sqrt (2.0)));
            EXPECT_NEAR (gainDb, 0.0, 0.01) << rate << " Hz rate, " << f << " Hz tone";
        }

        // Tones that would fold onto the band the detectors use (below 0.2 of the analysis
        // rate), from every multiple of the analysis rate below the host's Nyquist, are at
        // least 85 dB down.
        for (double fold : { 0.8, 1.0, 1.2, 1.8, 2.0, 2.2, 2.8, 3.0, 3.2, 3.8 })
        {
            const double f = fold * analysisRate;
            // With a factor of 2 only 0.8 is tested, since 1.0 already sits on the host's Nyquist;
            // with a factor of 8 all ten are.
            if (f >= 0.5 * rate)
                continue;
            d.reset();
            const auto out = decimate (d, testsignals::sine (f, rate, length, 0.5f));
            EXPECT_LT (settledRms (out), 0.5 / std::sqrt (2.0) * std::pow (10.0, -85.0 / 20.0))
                << rate << " Hz rate, " << f << " Hz tone";
        }
    }
}

TEST (Decimator, DelayIsWhatItSays)
{
    for (double rate : { 96000.0, 192000.0, 384000.0 })
    {
        Decimator d;
        d.prepare (rate);
        const int factor = d.getFactor();
        // An impulse placed so that it comes out exactly on an output sample.
        const int position = factor + (factor - d.getDelaySamples() % factor) % factor;
        std::vector<float> in (4096, 0.0f);
        in[(size_t) position] = 1.0f;
        const auto out = decimate (d, in);
        size_t peak = 0;
        for (size_t i = 1; i < out.size(); ++i)
            if (std::fabs (out[i]) > std::fabs (out[peak]))
                peak = i;
        // Output k belongs to input k * factor. At 96 kHz the factor is 2 and the delay 31, so the
        // impulse goes in at 2 + 1 = 3 and must peak at output 17, as 17 * 2 = 3 + 31.
        EXPECT_EQ ((int) peak * factor, position + d.getDelaySamples()) << rate;
    }
}
