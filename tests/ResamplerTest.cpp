// The offline tracker's resampler: what it passes, what it removes, where its samples sit.
#include "analysis/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

std::vector<float> sineAt (double frequency, double rate, int length, double amplitude = 0.5)
{
    std::vector<float> s ((size_t) length);
    for (int i = 0; i < length; ++i)
        s[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / rate));
    return s;
}

std::vector<float> resampleAll (const std::vector<float>& input, double from, double to, int block)
{
    Resampler r (from, to);
    std::vector<float> out;
    for (size_t i = 0; i < input.size(); i += (size_t) block)
        r.process (input.data() + i, (int) std::min<size_t> ((size_t) block, input.size() - i), out);
    r.finish (out);
    return out;
}
} // namespace

// Every rate the converter meets, common or odd (44056 Hz has no small ratio to 44.1 kHz and
// takes the interpolated table), up and down: a tone in the pass band comes out as the same
// tone sampled at the new rate, in level and in time; the count of samples is the same
// duration at the new rate; the result does not depend on how the input was cut into blocks.
TEST (Resampler, KeepsThePassBandInLevelAndTime)
{
    constexpr double to = 44100.0;
    for (double from : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44056.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const int length = (int) (0.5 * from);
        // Below 0.7 of the lower Nyquist frequency (2.8 kHz at 8 kHz) and the voice's range.
        for (double f : { 110.0, 440.0, 0.35 * std::min (from, to) })
        {
            const auto input = sineAt (f, from, length);
            const auto out = resampleAll (input, from, to, 333);
            ASSERT_EQ ((int64_t) out.size(), (int64_t) std::ceil ((double) length * to / from)) << from;
            const auto expected = sineAt (f, to, (int) out.size());
            double worst = 0.0;
            // Away from the ends, where the input starts and stops abruptly.
            for (size_t i = (size_t) (0.05 * to); i + (size_t) (0.05 * to) < out.size(); ++i)
                worst = std::max (worst, (double) std::fabs (out[i] - expected[i]));
            EXPECT_LT (worst, 0.5 * 2.0e-3) << from << " Hz, a " << f << " Hz tone";
            EXPECT_EQ (resampleAll (input, from, to, 4096), out) << from << " Hz: block size changed the output";
        }
    }
}

namespace
{
// Amplitude of the `frequency` Hz component of the middle half of `x` (Hann-windowed).
double amplitudeAt (const std::vector<float>& x, double frequency, double rate)
{
    const size_t a = x.size() / 4, b = 3 * x.size() / 4;
    double re = 0.0, im = 0.0, weights = 0.0;
    for (size_t i = a; i < b; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * (double) (i - a) / (double) (b - a));
        re += w * x[i] * std::cos (twoPi * frequency * (double) i / rate);
        im += w * x[i] * std::sin (twoPi * frequency * (double) i / rate);
        weights += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / weights;
}
} // namespace

// Going down, a tone above the new Nyquist frequency does not fold back below it; going up,
// a tone does not leave an image above the old Nyquist frequency. The tone itself passes.
TEST (Resampler, NothingAliasesOrImages)
{
    struct Case { double from, tone, ghost; };
    constexpr double to = 44100.0;
    for (const auto& c : { Case { 96000.0, 24300.0, to - 24300.0 }, Case { 192000.0, 30000.0, to - 30000.0 },
                           Case { 48000.0, 23000.0, to - 23000.0 }, Case { 16000.0, 5000.0, 16000.0 - 5000.0 },
                           Case { 8000.0, 2500.0, 8000.0 - 2500.0 }, Case { 22050.0, 7000.0, 22050.0 - 7000.0 } })
    {
        const auto out = resampleAll (sineAt (c.tone, c.from, (int) (0.5 * c.from)), c.from, to, 1000);
        const double ghost = 20.0 * std::log10 (std::max (amplitudeAt (out, c.ghost, to), 1.0e-12) / 0.5);
        EXPECT_LT (ghost, -80.0) << c.from << " Hz: a " << c.tone << " Hz tone leaves " << c.ghost << " Hz";
        if (c.tone < 0.5 * to)
        {
            EXPECT_NEAR (amplitudeAt (out, c.tone, to), 0.5, 0.005) << c.from << " Hz: a " << c.tone << " Hz tone";
        }
    }
}

TEST (Resampler, MapsPositionsBothWaysAndPassesEqualRatesThrough)
{
    Resampler down (192000.0, 44100.0);
    EXPECT_EQ (down.toInput (44100), 192000);
    EXPECT_EQ (down.toOutput (192000), 44100);
    EXPECT_EQ (down.toInput (1), 4);   // 4.35 samples
    Resampler up (16000.0, 44100.0);
    EXPECT_EQ (up.toInput (441), 160);
    EXPECT_EQ (up.toOutput (16000 * 3600), 44100 * 3600);

    Resampler same (44100.0, 44100.0);
    ASSERT_TRUE (same.passesThrough());
    const auto noise = sineAt (1234.5, 44100.0, 1000);
    std::vector<float> out;
    same.process (noise.data(), 1000, out);
    same.finish (out);
    EXPECT_EQ (out, noise);
}
