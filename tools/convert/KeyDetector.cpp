#include "tools/convert/KeyDetector.h"

#include "core/shared/ScaleTable.h"
#include "tools/convert/KeyNames.h"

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
enum Row
{
    major,
    naturalMinor,
    harmonicMinor,
    dorian,
    mixolydian,
    pentatonicMajor,
    pentatonicMinor,
    blues
};

// The handicap of each scale, in the log-likelihood of the whole melody (see the class
// comment): none for the diatonic scales; for the others about what one or two notes outside
// their set cost, so that a few notes are not enough to leave a diatonic reading.
constexpr double scalePrior[] = { 0.0, 0.0, -2.0, 0.0, 0.0, -3.0, -3.0, -2.0 };
static_assert (std::size (scalePrior) == scaleTable.size());

// A scale whose intervals hold a minor third and no major third is heard as minor.
bool isMinorScale (int row)
{
    const auto& s = scaleTable[(size_t) row];
    bool majorThird = false;
    for (int i = 0; i < s.count; ++i)
        majorThird = majorThird || s.intervals[i] == 4;
    return ! majorThird;
}

bool isRareMode (int row)
{
    return row == dorian || row == mixolydian;
}
} // namespace

void KeyDetector::addNote (int midiNote, double seconds)
{
    if (midiNote < 0 || ! (seconds > 0.0) || ! std::isfinite (seconds))
        return;
    durations[(size_t) (midiNote % 12)] += seconds;
    counts[(size_t) (midiNote % 12)] += std::min (1.0, seconds / fullNoteSeconds);
}

void KeyDetector::clear()
{
    durations.fill (0.0);
    counts.fill (0.0);
}

double KeyDetector::correlation (int tonic, bool minor) const
{
    const auto& profile = minor ? minorProfile : majorProfile;
    double meanX = 0.0, meanY = 0.0;
    for (int i = 0; i < 12; ++i)
    {
        meanX += durations[(size_t) i];
        meanY += profile[(size_t) i];
    }
    meanX /= 12.0;
    meanY /= 12.0;
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int pc = 0; pc < 12; ++pc)
    {
        const double x = durations[(size_t) pc] - meanX;
        const double y = profile[(size_t) ((pc - tonic + 12) % 12)] - meanY;
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
}

double KeyDetector::shareInScale (int key, int scale) const
{
    double inside = 0.0, total = 0.0;
    for (double c : counts)
        total += c;
    const auto& s = scaleTable[(size_t) scale];
    for (int i = 0; i < s.count; ++i)
        inside += counts[(size_t) ((key + s.intervals[i]) % 12)];
    return total > 0.0 ? inside / total : 0.0;
}

KeyDetector::Estimate KeyDetector::estimate (int fixedKey, int fixedScale) const
{
    Estimate best;
    double total = 0.0;
    for (double c : counts)
        total += c;
    if (! (total > 0.0))
        return best;

    const bool keyFixed = fixedKey >= 0 && fixedKey < 12;
    const bool scaleFixed = fixedScale >= 0 && fixedScale < (int) scaleTable.size();
    // Ranked by the pitch set's likelihood first; among equal ones (the same pitch set, or
    // sets that hold the notes equally well) by how well the tonic fits, a rare mode with its
    // handicap.
    double bestLikelihood = -1.0e300, bestTonic = -1.0e300;
    for (int scale = 0; scale < (int) scaleTable.size(); ++scale)
    {
        if (scaleFixed && scale != fixedScale)
            continue;
        const int size = scaleTable[(size_t) scale].count;
        const double inside = std::log ((1.0 - outsideRate) / size);
        const double outside = std::log (outsideRate / (12 - size));
        for (int key = 0; key < 12; ++key)
        {
            if (keyFixed && key != fixedKey)
                continue;
            const double share = shareInScale (key, scale);
            double likelihood = total * (share * inside + (1.0 - share) * outside) + scalePrior[scale];
            const double r = correlation (key, isMinorScale (scale));
            const double tonic = r - (isRareMode (scale) ? rareModeMargin : 0.0);
            // An implausible tonic (a blues scale on a note heard once) costs a little too.
            likelihood += tonicWeight * tonic;
            // Ties keep the first: the lower key, the earlier row of the table.
            const bool better = likelihood > bestLikelihood + 1.0e-9
                                || (likelihood > bestLikelihood - 1.0e-9 && tonic > bestTonic + 1.0e-12);
            if (better)
            {
                bestLikelihood = likelihood;
                bestTonic = tonic;
                best = { true, false, key, scale, (float) std::clamp (r, 0.0, 1.0), (float) share };
            }
        }
    }
    best.fits = 1.0 - best.inScale <= maxOutside + 1.0e-9;
    return best;
}

std::string KeyDetector::describe (const Estimate& estimate)
{
    char details[64];
    std::snprintf (details, sizeof (details), " (confidence %.2f, %d%% of the notes in the scale)",
                   (double) estimate.confidence, (int) std::floor (100.0 * estimate.inScale + 1.0e-6));
    return KeyNames::name (estimate.key, estimate.scale) + details;
}
