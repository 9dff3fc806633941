#include "analysis/OfflinePitchDetector.h"

#include <algorithm>
#include <cmath>

void OfflinePitchDetector::prepare (double sampleRate, double lowestFrequency, double highestFrequency)
{
    detector.prepare (sampleRate, lowestFrequency, highestFrequency, windowSize);
    detector.setQuietestAnalysed (quietest);
    recent.assign ((size_t) windowSize, 0.0f);
    written = 0;
}

PitchResult OfflinePitchDetector::choose (PitchResult result) const noexcept
{
    // The detector left the window unanalysed when its level (the whole window's) was below
    // `quietest`, the same comparison it made.
    const bool analysed = (double) result.level >= (double) quietest;
    // The middle half of the window: samples written - 1536 .. written - 513.
    double middle = 0.0;
    for (int64_t i = written - windowSize * 3 / 4; i < written - windowSize / 4; ++i)
    {
        const float x = recent[(size_t) (i & (windowSize - 1))];
        middle += (double) x * (double) x;
    }
    result.level = (float) std::sqrt (middle / (windowSize / 2));
    result.frequency = 0.0f;
    result.clarity = 0.0f;
    if (! analysed)
        return result;

    const auto& d = detector.getDifference();
    const int first = detector.getMinLag();
    const int last = detector.getMaxLag() - 2;
    if (last - first < 2)
        return result;
    int deepest = first;
    for (int t = first + 1; t <= last; ++t)
        if (d[(size_t) t] < d[(size_t) deepest])
            deepest = t;
    const float limit = d[(size_t) deepest] + octaveMargin;
    int chosen = deepest;
    for (int t = first + 1; t < deepest; ++t)
        if (d[(size_t) t] <= limit && d[(size_t) t] <= d[(size_t) t - 1] && d[(size_t) t] <= d[(size_t) t + 1])
        {
            chosen = t;
            break;
        }
    // Noise makes a dip ragged: its first local minimum may lie on its slope, so the bottom of
    // the dip is the lowest point within an eighth of the lag after it (far less than an
    // octave).
    for (int t = chosen + 1, end = std::min (last, chosen + chosen / 8); t <= end; ++t)
        if (d[(size_t) t] < d[(size_t) chosen])
            chosen = t;
    chosen = std::clamp (chosen, first + 1, last);
    const float a = d[(size_t) chosen - 1], b = d[(size_t) chosen], c = d[(size_t) chosen + 1];
    const float den = 2.0f * (2.0f * b - a - c);
    const float lag = (float) chosen + (std::fabs (den) > 1.0e-12f ? (c - a) / den : 0.0f);
    result.clarity = std::clamp (1.0f - b, 0.0f, 1.0f);
    result.frequency = lag > 0.0f ? (float) (detector.getSampleRate() / lag) : 0.0f;
    return result;
}
