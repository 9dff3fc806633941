/*
 * Learns a mean per pad and a scale per feature from the taught hits, then assigns a new hit to
 * the pad with the nearest scaled mean. update() starts afresh from the whole list on each call,
 * so the list must hold every example that should count, and classify() only reads what it left.
 */
#include "analysis/VoiceDrumModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

void VoiceDrumModel::update (const std::vector<VoiceExample>& examples) noexcept
{
    constexpr int n = VoiceFeatures::size;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::array<double, n> sum {}, sumSquares {};
    std::array<std::array<double, n>, numPads> padSums {};
    counts = {};
    loudest.fill (nan);
    quietest = nan;
    total = 0;
    for (const auto& e : examples)
    {
        // Used as an index unchecked: the pad must be 0 to 7.
        const auto pad = (size_t) e.pad;
        ++counts[pad];
        ++total;
        for (int i = 0; i < n; ++i)
        {
            const double v = e.voice[i];
            sum[(size_t) i] += v;
            sumSquares[(size_t) i] += v * v;
            padSums[pad][(size_t) i] += v;
        }
        // Written as a negation so that the initial NaN, which fails every comparison, gives way
        // to the first level.
        if (! (e.voice.levelDb <= loudest[pad]))
            loudest[pad] = e.voice.levelDb;
        if (! (e.voice.levelDb >= quietest))
            quietest = e.voice.levelDb;
    }
    for (size_t p = 0; p < numPads; ++p)
        for (int i = 0; i < n; ++i)
            means[p][(size_t) i] = counts[p] > 0 ? (float) (padSums[p][(size_t) i] / counts[p]) : 0.0f;
    std::array<double, n> within {};
    // A second pass, because the deviations need the finished means.
    for (const auto& e : examples)
            for (int i = 0; i < n; ++i)
            {
                const double d = e.voice[i] - means[(size_t) e.pad][(size_t) i];
                within[(size_t) i] += d * d;
            }
    // Each feature is measured in units of a spread halfway between the whole set's and the
    // spread within a pad pooled over the pads; with one example per pad there is no spread
    // within a pad yet, and the whole set's stands alone.
    int padsTaught = 0;
    for (const int c : counts)
        padsTaught += c > 0 ? 1 : 0;
    // Five hits over two pads leave 3; one hit per pad leaves 0.
    const int freedom = total - padsTaught;
    for (int i = 0; i < n; ++i)
    {
        double variance = 1.0;
        if (total > 0)
        {
            const double mean = sum[(size_t) i] / total;
            // Rounding can push the difference slightly below zero.
            variance = std::max (0.0, sumSquares[(size_t) i] / total - mean * mean);
            if (freedom > 0)
                variance = 0.5 * variance + 0.5 * within[(size_t) i] / freedom;
        }
        // The small term caps the scale at 1000 for a feature that never varies.
        inverseSpread[(size_t) i] = (float) (1.0 / std::sqrt (variance + 1.0e-6));
    }
}

int VoiceDrumModel::classify (const VoiceFeatures& hit) const noexcept
{
    int best = -1;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int p = 0; p < numPads; ++p)
    {
        if (counts[(size_t) p] == 0)
            continue;
        // Left squared, since a root would not change which pad is nearest.
        float distance = 0.0f;
        for (int i = 0; i < VoiceFeatures::size; ++i)
        {
            const float d = (hit[i] - means[(size_t) p][(size_t) i]) * inverseSpread[(size_t) i];
            distance += d * d;
        }
        // The first taught pad is taken whatever its distance, so -1 comes back only when no pad
        // is taught.
        if (best < 0 || distance < bestDistance)   // a tie goes to the lower pad
        {
            best = p;
            bestDistance = distance;
        }
    }
    return best;
}

float VoiceDrumModel::loudestOfPad (int pad) const noexcept
{
    // As unsigned, a negative pad becomes huge and fails the same test.
    return (unsigned) pad < numPads ? loudest[(size_t) pad] : std::numeric_limits<float>::quiet_NaN();
}
