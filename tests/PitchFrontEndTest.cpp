#include "analysis/Decimator.h"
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
