/*
 * Checks the pitch detector from the transform it is built on up to the frequencies it reports.
 * The transform is compared with a plain float version, first bit for bit and then against the
 * direct DFT, and its shortcuts are compared with the full transform. On that footing the
 * correlation is rebuilt from full transforms and from the plain sum, and the last tests feed
 * tones, noise and silence and look at frequency, clarity and level. A detector is prepared first,
 * then fed one sample at a time; its correlation and difference arrays are read after a result
 * marked valid and describe that latest analysis.
 */
#include "analysis/PitchDetector.h"
#include "analysis/Radix2Fft.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
// The transform written the plain way: bit reversal, then per stage the twiddle
// recurrence w <- w * step in float. The tabulated transform must match it bit for bit.
void referenceFft (std::vector<float>& re, std::vector<float>& im, bool inverse)
{
    // The size must be a power of two: the reversal below halves it bit by bit, and the stages
    // double up to it.
    const int n = (int) re.size();
    // Here j counts upwards with its bits in reverse order: a carry runs from the top bit down.
    // For n = 8 it goes 4, 2, 6, 1, 5, 3, 7 as i goes from 1 to 7.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair is met twice, once from either side; swapping only when i is the smaller keeps
        // the second meeting from undoing the first.
        if (i < j)
        {
            std::swap (re[(size_t) i], re[(size_t) j]);
            std::swap (im[(size_t) i], im[(size_t) j]);
        }
    }
    for (int len = 2; len <= n; len <<= 1)
    {
        // The angle is worked out in double and only its cosine and sine are rounded to float.
        // Rounding earlier could change the last bits of the step, and with them everything the
        // bitwise comparison sees.
        const double angle = (inverse ? 1.0 : -1.0) * 2.0 * M_PI / len;
        const float stepRe = (float) std::cos (angle), stepIm = (float) std::sin (angle);
        for (int s = 0; s < n; s += len)
        {
            // The twiddle starts again at 1 for every block, so rounding errors build up along one
            // block only and are the same in all blocks of a stage.
            float wRe = 1.0f, wIm = 0.0f;
            for (int k = 0; k < len / 2; ++k)
            {
                const size_t a = (size_t) (s + k), b = (size_t) (s + k + len / 2);
                const float vRe = re[b] * wRe - im[b] * wIm;
                const float vIm = re[b] * wIm + im[b] * wRe;
                const float uRe = re[a], uIm = im[a];
                re[a] = uRe + vRe;
                im[a] = uIm + vIm;
                re[b] = uRe - vRe;
                im[b] = uIm - vIm;
                // Both parts of the next twiddle come from the old pair, so neither may be
                // overwritten before the other is computed.
                const float nRe = wRe * stepRe - wIm * stepIm;
                const float nIm = wRe * stepIm + wIm * stepRe;
                wRe = nRe;
                wIm = nIm;
            }
        }
    }
    if (inverse)
    {
        // For a power of two 1 / n is exact in float, so scaling adds no rounding error short of
        // the denormal range.
        const float scale = 1.0f / (float) n;
        for (int i = 0; i < n; ++i)
        {
            re[(size_t) i] *= scale;
            im[(size_t) i] *= scale;
        }
    }
}

// Feeds the whole signal and keeps the result of the last analysis in it; with no analysis at all
// the default PitchResult comes back. The detector is not prepared again here, so samples of an
// earlier call still count towards its window.
PitchResult lastValid (PitchDetector& detector, const std::vector<float>& signal)
{
    PitchResult last;
    for (float x : signal)
        if (auto r = detector.pushSample (x); r.valid)
            last = r;
    return last;
}
} // namespace

TEST (PitchDetector, PrepareDerivesLagsAndTransformSize)
{
    // Expected values follow from the rate: the smallest lag is the whole part of rate / 2000, and
    // the largest is capped at 512. At 8000 Hz, 8000 / 55 = 145.45 goes with a lag bound of 147.
    // The correlation length is what the bound leaves of a 1024-sample window: 1024 - 147 = 877,
    // and 1024 - 402 = 622.
    struct Case { double rate; int minLag, maxLag, w, fft; };
    const Case cases[] = {
        { 44100.0, 22, 512, 512, 2048 },
        { 48000.0, 24, 512, 512, 2048 },
        { 22050.0, 11, 402, 622, 2048 },
        { 8000.0, 4, 147, 877, 2048 },
        { 192000.0, 96, 512, 512, 2048 },
    };
    for (const auto& c : cases)
    {
        PitchDetector d;
        d.prepare (c.rate, 55.0, 2000.0);
        EXPECT_EQ (d.getMinLag(), c.minLag) << c.rate;
        EXPECT_EQ (d.getMaxLag(), c.maxLag) << c.rate;
        EXPECT_EQ (d.getCorrelationLength(), c.w) << c.rate;
        EXPECT_EQ (d.getFftSize(), c.fft) << c.rate;
    }
}

TEST (PitchDetector, TransformMatchesPlainRecurrenceBitForBitAndTheDft)
{
    PitchDetector d;
    d.prepare (44100.0, 55.0, 2000.0);
    const int n = d.getFftSize();
    auto re = testsignals::noise (n, 1.0f, 7u);
    auto im = testsignals::noise (n, 1.0f, 99u);

    for (bool inverse : { false, true })
    {
        // The transforms work in place, so both sides need fresh copies of the same input.
        auto r1 = re, i1 = im, r2 = re, i2 = im;
        d.fftInPlace (r1.data(), i1.data(), inverse);
        referenceFft (r2, i2, inverse);
        // Comparing memory rather than values also tells -0 from +0, which == would not.
        EXPECT_EQ (0, std::memcmp (r1.data(), r2.data(), sizeof (float) * (size_t) n)) << inverse;
        EXPECT_EQ (0, std::memcmp (i1.data(), i2.data(), sizeof (float) * (size_t) n)) << inverse;
    }

    // A few bins against the direct DFT.
    auto r = re, i = im;
    d.fftInPlace (r.data(), i.data(), false);
    // The bins include the edges: the constant term, the middle bin and the last one, which stands
    // for frequency -1.
    for (int k : { 0, 1, 5, 100, n / 2, n - 1 })
    {
        std::complex<double> sum;
        for (int j = 0; j < n; ++j)
            sum += std::complex<double> (re[(size_t) j], im[(size_t) j]) * std::polar (1.0, -2.0 * M_PI * k * j / n);
        EXPECT_NEAR (r[(size_t) k], sum.real(), 1e-2) << k;
        EXPECT_NEAR (i[(size_t) k], sum.imag(), 1e-2) << k;
    }

    // Forward then inverse returns the input.
    d.fftInPlace (r.data(), i.data(), true);
    for (int j = 0; j < n; ++j)
        ASSERT_NEAR (r[(size_t) j], re[(size_t) j], 5e-5);
}

// The shortcuts for real, half-empty inputs and for a partly read inverse give exactly the
// values of the full transform (compared with ==, so only the sign of a zero may differ).
TEST (PitchDetector, HalfRealTransformsEqualTheFullTransform)
{
    // Order 2 gives n = 4, where several of the lengths and ranges below fall together or shrink
    // to 0 or 1.
    for (int order : { 2, 3, 4, 7, 11 })
    {
        Radix2Fft fft (order);
        const int n = fft.getSize();
        const auto a = testsignals::noise (n, 1.0f, 11u + (uint32_t) order);
        const auto b = testsignals::noise (n, 0.5f, 23u + (uint32_t) order);

        // Forward: any length up to the half (and the plain path beyond it).
        for (int count : { 0, 1, n / 4 - 1, n / 4, n / 4 + 1, n / 2 - 1, n / 2, n / 2 + 1, n })
        {
            // Only the first `count` samples go in and the rest is zero. The shortcut is handed
            // the full noise array, so a read beyond `count` would change its result.
            std::vector<float> fullRe (a.begin(), a.begin() + count), fullIm ((size_t) n, 0.0f);
            fullRe.resize ((size_t) n, 0.0f);
            fft.transform (fullRe.data(), fullIm.data(), false);
            std::vector<float> re ((size_t) n, 7.0f), im ((size_t) n, 7.0f);   // garbage: must be overwritten
            fft.forwardHalfReal (a.data(), count, re.data(), im.data());
            for (int k = 0; k < n; ++k)
            {
                ASSERT_EQ (re[(size_t) k], fullRe[(size_t) k]) << order << " " << count << " " << k;
                ASSERT_EQ (im[(size_t) k], fullIm[(size_t) k]) << order << " " << count << " " << k;
            }
        }

        // Inverse of a product, read in parts: both halves, across the middle, the ends.
        std::vector<float> aRe = a, aIm = b, bRe = b, bIm = a;
        std::reverse (bIm.begin(), bIm.end());
        std::vector<float> pRe ((size_t) n), pIm ((size_t) n);
        for (int k = 0; k < n; ++k)
        {
            // The comparison is exact, so the product has to round as the one inside the shortcut
            // does; another grouping of the terms could differ in the last bit.
            pRe[(size_t) k] = aRe[(size_t) k] * bRe[(size_t) k] - aIm[(size_t) k] * bIm[(size_t) k];
            pIm[(size_t) k] = aRe[(size_t) k] * bIm[(size_t) k] + aIm[(size_t) k] * bRe[(size_t) k];
        }
        fft.transform (pRe.data(), pIm.data(), true);
        struct Range { int first, count; };
        for (const Range range : { Range { 0, n }, Range { 0, 1 }, Range { n / 4 - 1, n / 4 + 1 }, Range { n / 2 - 1, 2 },
                                   Range { n / 2, n / 2 }, Range { n - 1, 1 } })
        {
            // One element more than asked for keeps its 7 unless the call writes too far.
            std::vector<float> out ((size_t) range.count + 1, 7.0f);
            fft.inverseProductReal (aRe.data(), aIm.data(), bRe.data(), bIm.data(), range.first, range.count, out.data());
            for (int j = 0; j < range.count; ++j)
                ASSERT_EQ (out[(size_t) j], pRe[(size_t) (range.first + j)]) << order << " " << range.first << " " << j;
            EXPECT_EQ (out[(size_t) range.count], 7.0f) << "wrote past the requested outputs";
        }
    }
}

// On a processor with 256-bit vectors the butterflies run eight lanes wide; the bits must be
// those of the baseline code (on other processors both sides run the baseline code).
TEST (PitchDetector, WideAndBaselineButterfliesGiveTheSameBits)
{
    for (int order : { 3, 9, 11 })
    {
        Radix2Fft wide (order), baseline (order);
        baseline.useWideLanes (false);
        EXPECT_FALSE (baseline.usesWideLanes());
        const int n = wide.getSize();
        const auto a = testsignals::noise (n, 1.0f, 3u), b = testsignals::noise (n, 1.0f, 4u);
        auto same = [n] (const std::vector<float>& x, const std::vector<float>& y)
        { return std::memcmp (x.data(), y.data(), sizeof (float) * (size_t) n) == 0; };

        for (bool inverse : { false, true })
        {
            auto r1 = a, i1 = b, r2 = a, i2 = b;
            wide.transform (r1.data(), i1.data(), inverse);
            baseline.transform (r2.data(), i2.data(), inverse);
            EXPECT_TRUE (same (r1, r2) && same (i1, i2)) << order << " " << inverse;
        }

        std::vector<float> r1 ((size_t) n), i1 ((size_t) n), r2 ((size_t) n), i2 ((size_t) n);
        // One sample short of half the size: for order 11 that is 1023, the length of the
        // detector's second input.
        wide.forwardHalfReal (a.data(), n / 2 - 1, r1.data(), i1.data());
        baseline.forwardHalfReal (a.data(), n / 2 - 1, r2.data(), i2.data());
        EXPECT_TRUE (same (r1, r2) && same (i1, i2)) << order;

        std::vector<float> out1 ((size_t) n), out2 ((size_t) n);
        // Each side goes on with its own spectra, so a difference in the forward step would carry
        // on into this comparison.
        wide.inverseProductReal (r1.data(), i1.data(), a.data(), b.data(), 0, n, out1.data());
        baseline.inverseProductReal (r2.data(), i2.data(), a.data(), b.data(), 0, n, out2.data());
        EXPECT_TRUE (same (out1, out2)) << order;
    }
}

// The detector's correlation is, value for value, the one of the three full transforms:
// A = the first W samples reversed, B = the window but its last sample, inverse of A * B.
TEST (PitchDetector, CorrelationEqualsThreeFullTransforms)
{
    for (double rate : { 44100.0, 48000.0, 22050.0, 8000.0 })
    {
        PitchDetector d;
        d.prepare (rate, 55.0, 2000.0);
        const int n = d.getFftSize(), w = d.getCorrelationLength(), maxLag = d.getMaxLag();
        // Voice first, then noise: 6000 samples in all, with windows in the voice, in the noise
        // and across the join. Analyses on samples 1024, 1280 and so on make 20 of them.
        auto signal = testsignals::voice (196.0, rate, 3000, 0.4f, 0.5);
        const auto hiss = testsignals::noise (3000, 0.2f, 5u);
        signal.insert (signal.end(), hiss.begin(), hiss.end());

        int analyses = 0;
        for (size_t i = 0; i < signal.size(); ++i)
        {
            if (! d.pushSample (signal[i]).valid)
                continue;
            ++analyses;
            // The window ends with the sample just pushed. The first valid result comes at i =
            // 1023, which puts the start at index 0, so the pointer never lies before the signal.
            const float* frame = signal.data() + i + 1 - 1024;
            std::vector<float> aRe ((size_t) n, 0.0f), aIm ((size_t) n, 0.0f), bRe ((size_t) n, 0.0f), bIm ((size_t) n, 0.0f);
            // Reversing A turns the convolution into a correlation: frame[j] sits at w - 1 - j and
            // meets frame[j + t] at output w - 1 + t, whatever j is. Lag t is therefore read at t
            // + w - 1.
            for (int j = 0; j < w; ++j)
                aRe[(size_t) (w - 1 - j)] = frame[j];
            // The largest lag is maxLag - 1, so the last sample needed is w - 1 + maxLag - 1 =
            // 1022, making 1023 samples. The full product then has at most 1023 + 877 - 1 = 1899
            // values, which fit in 2048 without wrapping round.
            std::copy (frame, frame + std::min (maxLag + w - 1, 1024), bRe.begin());
            d.fftInPlace (aRe.data(), aIm.data(), false);
            d.fftInPlace (bRe.data(), bIm.data(), false);
            for (int k = 0; k < n; ++k)
            {
                const float ar = aRe[(size_t) k], ai = aIm[(size_t) k], br = bRe[(size_t) k], bi = bIm[(size_t) k];
                aRe[(size_t) k] = ar * br - ai * bi;
                aIm[(size_t) k] = ar * bi + ai * br;
            }
            d.fftInPlace (aRe.data(), aIm.data(), true);
            for (int t = 0; t < maxLag; ++t)
                ASSERT_EQ (d.getCorrelation()[(size_t) t], aRe[(size_t) (t + w - 1)]) << rate << " sample " << i << " lag " << t;
        }
        EXPECT_GT (analyses, 10) << rate;
    }
}

TEST (PitchDetector, CorrelationEqualsTheDirectSum)
{
    for (double rate : { 44100.0, 22050.0 })
    {
        PitchDetector d;
        d.prepare (rate, 55.0, 2000.0);
        // Exactly 1024 samples give a single analysis, whose window is the signal itself, so lags
        // can be summed from index 0.
        auto signal = testsignals::voice (233.0, rate, 1024);
        auto r = lastValid (d, signal);
        ASSERT_TRUE (r.valid);
        const int w = d.getCorrelationLength();
        for (int lag : { 0, 1, 50, d.getMaxLag() - 1 })
        {
            double sum = 0.0;
            for (int j = 0; j < w; ++j)
                sum += (double) signal[(size_t) j] * signal[(size_t) (j + lag)];
            // The tolerance is relative for large sums and stays at 1e-3 for sums below 1, where a
            // relative one would shrink to nothing.
            EXPECT_NEAR (d.getCorrelation()[(size_t) lag], sum, 1e-3 * std::max (1.0, std::fabs (sum))) << rate << " " << lag;
        }
    }
}

TEST (PitchDetector, FirstAnalysisOnThe1024thSampleThenEvery256)
{
    PitchDetector d;
    d.prepare (44100.0, 55.0, 2000.0);
    // Valid only says that an analysis ran, not that a pitch was found. Samples are counted from
    // 1, and the next analysis after 1792 would be at 2048, past the end.
    std::vector<int> validAt;
    for (int i = 1; i <= 1800; ++i)
        if (d.pushSample (0.1f).valid)
            validAt.push_back (i);
    EXPECT_EQ (validAt, (std::vector<int> { 1024, 1280, 1536, 1792 }));

    // A second prepare starts filling again with cleared history.
    d.prepare (44100.0, 55.0, 2000.0);
    // The first run stopped 8 samples after an analysis. Had the counters survived prepare, the
    // next result would come after 248 samples instead of 1024.
    int first = 0;
    for (int i = 1; i <= 1100 && first == 0; ++i)
        if (d.pushSample (0.1f).valid)
            first = i;
    EXPECT_EQ (first, 1024);
}

TEST (PitchDetector, SilenceAndQuietWindowsReportOnlyTheLevel)
{
    PitchDetector d;
    d.prepare (44100.0, 55.0, 2000.0);

    // The three signals go through one detector. Each is a multiple of 256 long and at least 1024,
    // so the last analysis falls on its final sample and sees nothing of the signal before it.
    auto silent = lastValid (d, std::vector<float> (2048, 0.0f));
    EXPECT_TRUE (silent.valid);
    EXPECT_EQ (silent.frequency, 0.0f);
    EXPECT_EQ (silent.clarity, 0.0f);
    EXPECT_EQ (silent.level, 0.0f);

    // RMS just under 1e-5: a sine of amplitude 1.4e-5 has RMS 0.99e-5.
    auto quiet = lastValid (d, testsignals::sine (440.0, 44100.0, 2048, 1.4e-5f));
    EXPECT_EQ (quiet.frequency, 0.0f);
    EXPECT_NEAR (quiet.level, 0.99e-5f, 0.02e-5f);

    // Noise has no dip below the threshold.
    auto hiss = lastValid (d, testsignals::noise (4096, 0.3f));
    EXPECT_EQ (hiss.frequency, 0.0f);
    EXPECT_EQ (hiss.clarity, 0.0f);
    // Noise spread evenly over +-a has an RMS of a / sqrt (3), here about 0.173.
    EXPECT_NEAR (hiss.level, 0.3f / std::sqrt (3.0f), 0.02f);
}

TEST (PitchDetector, FindsSungPitchesAcrossTheRange)
{
    // Whole lags are too coarse for these tolerances: 440 Hz has a period of 100.23 samples and
    // lag 100 alone would give 441 Hz; near 1500 Hz the neighbouring lags 29 and 30 give 1521 and
    // 1470 Hz.
    struct Case { double rate; double frequency; double toleranceHz; };
    const Case cases[] = {
        { 44100.0, 440.0, 0.5 },   { 44100.0, 110.0, 0.2 }, { 44100.0, 98.0, 0.2 },
        { 44100.0, 880.0, 2.0 },   { 44100.0, 1500.0, 8.0 }, { 48000.0, 261.63, 0.5 },
        { 22050.0, 196.0, 0.5 },   { 96000.0, 330.0, 0.5 },
    };
    for (const auto& c : cases)
    {
        PitchDetector d;
        d.prepare (c.rate, 55.0, 2000.0);
        auto r = lastValid (d, testsignals::sine (c.frequency, c.rate, 4096, 0.5f));
        EXPECT_NEAR (r.frequency, c.frequency, c.toleranceHz) << c.rate << " Hz " << c.frequency;
        EXPECT_GT (r.clarity, 0.85f) << c.frequency;
    }

    PitchDetector d;
    d.prepare (44100.0, 55.0, 2000.0);
    auto r = lastValid (d, testsignals::sine (440.0, 44100.0, 4096, 0.5f));
    EXPECT_NEAR (r.frequency, 440.0f, 0.2f);
    EXPECT_GT (r.clarity, 0.99f);
    EXPECT_NEAR (r.level, 0.5f / std::sqrt (2.0f), 0.005f);
}

TEST (PitchDetector, NotesBelowTheLagCapAreNotReportedAtTheirPitch)
{
    // 44100 / 511 = 86.3 Hz is the lowest period the search can see.
    PitchDetector d;
    d.prepare (44100.0, 55.0, 2000.0);
    auto r = lastValid (d, testsignals::sine (65.0, 44100.0, 8192, 0.5f));
    // The period of 65 Hz is 678 samples, beyond the last lag of 511. Either no pitch (0) or some
    // other frequency passes; only an answer within 5 Hz of the tone fails.
    EXPECT_GT (std::fabs (r.frequency - 65.0f), 5.0f);
}

TEST (PitchDetector, DipAtTheLastLagIsNotRefined)
{
    // At 8 kHz the lag range ends at 146: a tone with a period of 146.4 samples has its dip there, so the
    // walk reaches the last lag and the frequency is sampleRate / 146 exactly.
    PitchDetector d;
    d.prepare (8000.0, 55.0, 2000.0);
    auto r = lastValid (d, testsignals::sine (8000.0 / 146.4, 8000.0, 4096, 0.5f));
    ASSERT_GT (r.frequency, 0.0f);
    // A lag refined towards the true period would give about 54.64 Hz, while 8000 / 146 is 54.79
    // Hz, far more than the few float steps allowed here.
    EXPECT_FLOAT_EQ (r.frequency, (float) (8000.0 / 146.0));
    // The last of the 4096 samples also triggers the last analysis, so the difference array still
    // belongs to this result.
    EXPECT_FLOAT_EQ (r.clarity, 1.0f - d.getDifference()[146]);
}
