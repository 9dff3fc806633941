#include "tools/KeyDetector.h"

#include "core/ScaleTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Krumhansl and Kessler (1982), probe-tone ratings from the tonic upwards.
const std::array<double, 12> KeyDetector::majorProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                         2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
const std::array<double, 12> KeyDetector::minorProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                         2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

namespace
{
constexpr int majorRow = 0;
constexpr int naturalMinorRow = 1;

const char* const keyNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// A scale whose intervals hold a minor third and no major third is heard as minor.
bool isMinorScale (int row)
{
    const auto& s = scaleTable[(size_t) row];
    bool majorThird = false;
    for (int i = 0; i < s.count; ++i)
        majorThird = majorThird || s.intervals[i] == 4;
    return ! majorThird;
}
} // namespace

void KeyDetector::addNote (int midiNote, double seconds)
{
    if (midiNote < 0 || ! (seconds > 0.0) || ! std::isfinite (seconds))
        return;
    weights[(size_t) (midiNote % 12)] += seconds;
}

void KeyDetector::clear()
{
    weights.fill (0.0);
}

double KeyDetector::correlation (int tonic, bool minor) const
{
    const auto& profile = minor ? minorProfile : majorProfile;
    double meanX = 0.0, meanY = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        meanX += weights[(size_t) i];
        meanY += profile[(size_t) i];
    }
    meanX /= 12.0;
    meanY /= 12.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int pc = 0; pc < 12; ++pc)
    {
        const double x = weights[(size_t) pc] - meanX;
        const double y = profile[(size_t) ((pc - tonic + 12) % 12)] - meanY;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
}

KeyDetector::Estimate KeyDetector::estimate (int fixedKey, int fixedScale) const
{
    Estimate best;
    double total = 0.0;
    for (double w : weights)
        total += w;
    if (! (total > 0.0))
        return best;

    const bool keyFixed = fixedKey >= 0 && fixedKey < 12;
    const bool scaleFixed = fixedScale >= 0 && fixedScale < (int) scaleTable.size();
    double bestR = -2.0;
    for (int key = 0; key < 12; ++key)
    {
        if (keyFixed && key != fixedKey)
            continue;
        for (int row : { majorRow, naturalMinorRow })
        {
            const int scale = scaleFixed ? fixedScale : row;
            if (scaleFixed && row != majorRow)
                continue;   // one profile per fixed scale
            const double r = correlation (key, isMinorScale (scale));
            // Ties (a histogram that fits two keys equally) keep the first: lower key, major.
            if (r > bestR + 1e-12)
            {
                bestR = r;
                best = { true, key, scale, (float) std::clamp (r, 0.0, 1.0) };
            }
        }
    }
    return best;
}

std::string KeyDetector::describe (const Estimate& estimate)
{
    char confidence[16];
    std::snprintf (confidence, sizeof (confidence), "%.2f", (double) estimate.confidence);
    return std::string (keyNames[estimate.key % 12]) + " " + scaleTable[(size_t) estimate.scale].name + " (confidence "
           + confidence + ")";
}
