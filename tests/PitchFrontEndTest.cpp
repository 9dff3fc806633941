#include "analysis/Decimator.h"
#include "analysis/LowVoiceDetector.h"
#include "analysis/PitchDetector.h"
#include "analysis/PitchFrontEnd.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// The low-voice detector filters only when asked; whenever and however often it is asked, it
// must hear exactly what a half-band decimator running on every sample would have given a
// detector at half the rate: a 70 Hz voice, then hiss, asked at irregular hops (at the first
// possible moment, hop after hop, after long pauses).
TEST (PitchFrontEnd, LowVoiceHearsWhatAnEagerDecimatorGives)
{
    constexpr double rate = 44100.0;
    auto signal = testsignals::voice (70.0, rate, 30000, 0.4f, 0.5);
    const auto hiss = testsignals::noise (20000, 0.3f, 9u);
    signal.insert (signal.end(), hiss.begin(), hiss.end());

    LowVoiceDetector lazy;
    lazy.prepare (rate, 55.0, 2000.0);
    Decimator decimator;
    decimator.prepare (2.0 * rate);
    PitchDetector eager;
    eager.prepare (rate / 2.0, 55.0, 2000.0);

    int asked = 0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
        lazy.push (signal[i]);
        if (float y = 0.0f; decimator.push (signal[i], y))
            eager.storeSample (y);
        ASSERT_EQ (lazy.isReady(), eager.getTotalSamples() >= eager.getWindowSize()) << i;
        const bool ask = (i % 256 == 0 && (i / 256) % 7 < 3) || i % 9001 == 0 || i == 2046;
        if (! ask || ! lazy.isReady())
            continue;
        const auto a = lazy.analyse(), b = eager.analyse();
        ++asked;
        ASSERT_TRUE (sameBits (a.frequency, b.frequency) && sameBits (a.clarity, b.clarity) && sameBits (a.level, b.level)) << i;
        ASSERT_EQ (lazy.getDetector().getDifference(), eager.getDifference()) << i;
    }
    EXPECT_GT (asked, 50);
}

// The front end's mix: the mean of the two sides, the left alone for a missing right, and
// silence for what is not a number, in the plug-in's per-sample form and the block form.
TEST (PitchFrontEnd, MixIsTheMeanAndSilencesNonNumbers)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> left { 0.5f, -1.0f, inf, nan, 3.0e38f, 0.25f };
    const std::vector<float> right { 0.25f, 1.0f, 0.0f, 0.0f, 3.0e38f, -inf };
    const std::vector<float> stereo { 0.375f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };   // 3e38 + 3e38 overflows
    const std::vector<float> mono { 0.5f, -1.0f, 0.0f, 0.0f, 0.0f, 0.25f };     // 3e38 * 2 overflows too

    std::vector<float> out (left.size());
    PitchFrontEnd::mixToMono (left.data(), right.data(), (int) left.size(), out.data());
    EXPECT_EQ (out, stereo);
    PitchFrontEnd::mixToMono (left.data(), nullptr, (int) left.size(), out.data());
    EXPECT_EQ (out, mono);
    for (size_t i = 0; i < left.size(); ++i)
        EXPECT_EQ (PitchFrontEnd::mix (left[i], right[i]), stereo[i]) << i;
}
