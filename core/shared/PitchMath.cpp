/*
 * Stateless conversions from an analysed frame to MIDI numbers, and from wheel values back to
 * semitones. Callers test isVoiced first, because noteFromFrequency takes a logarithm and needs a
 * frequency above zero.
 */
#include "core/shared/PitchMath.h"

#include "core/shared/ScaleTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

bool isVoiced (float frequency, float clarity, float level, const TrackerSettings& settings) noexcept
{
    return frequency > 0.0f && clarity >= settings.minClarity && level >= settings.gate;
}

float noteFromFrequency (float frequency, int octave) noexcept
{
    // 220 Hz is one octave below A4: -12 + 69 gives 57, and an octave shift of 1 makes it 69.
    return std::log2 (frequency / 440.0f) * 12.0f + 69.0f + (float) octave * 12.0f;
}

int velocityFromLevel (float level) noexcept
{
    // A level of 0.05 gives 0.6, then 0.6 * 107 + 20 = 84.2, so velocity 84.
    const float loudness = std::min (level * 12.0f, 1.0f);
    return std::clamp ((int) (loudness * 107.0f + 20.0f), 1, 127);
}

int quantizeNote (float note, const TrackerSettings& settings) noexcept
{
    if (settings.pitchMode == TrackerSettings::Chromatic || settings.pitchMode == TrackerSettings::Free)
        return (int) std::lroundf (note);

    const auto& row = scaleTable[(size_t) std::clamp (settings.scale, 0, 7)];
    const int base = (int) std::floor ((note - (float) settings.key) / 12.0f);

    // Ascending pitch order, strict improvement only: an exact tie keeps the lower note.
    float bestDistance = 1.0e9f;
    int best = 0;
    // The nearest note can lie in the next octave: in C major 71.8 has base 5, yet 72, from octave
    // 6, wins by 0.2 against 0.8 for 71.
    for (int octave = base - 1; octave <= base + 1; ++octave)
    {
        for (int i = 0; i < row.count; ++i)
        {
            const int candidate = settings.key + 12 * octave + row.intervals[i];
            const float distance = std::fabs ((float) candidate - note);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = candidate;
            }
        }
    }
    return best;
}

int bendValue (float semitones, float bendRange) noexcept
{
    const float t = semitones / bendRange * -8192.0f;
    const long value = 8192L - (long) t;
    // With a range of 2, one semitone up gives 12288; two give 16384, one past the 14-bit limit,
    // hence the clamp. The range must not be zero.
    return (int) std::clamp (value, 0L, 16383L);
}

float bendSemitones (int value, float bendRange) noexcept
{
    // A power-of-two scale: the same bits as dividing by 8192.
    return (float) (value - 8192) * (1.0f / 8192.0f) * bendRange;
}

float medianInPlace (float* values, int count) noexcept
{
    if (count <= 0)
        return std::numeric_limits<float>::quiet_NaN();
    float* const middle = values + count / 2;
    std::nth_element (values, middle, values + count);
    if (count % 2 == 1)
        return *middle;
    const float upper = *middle;
    // nth_element leaves nothing larger before the middle, so the lower middle value is the
    // maximum there: 4, 1, 3, 2 gives 3 and 2, so 2.5.
    const float lower = *std::max_element (values, middle);
    return 0.5f * (lower + upper);
}
