#include "analysis/LowVoiceDetector.h"

#include <algorithm>

LowVoiceDetector::LowVoiceDetector()
{
    prepare (44100.0, 55.0, 2000.0);
}

void LowVoiceDetector::prepare (double analysisRate, double lowestFrequency, double highestFrequency)
{
    detector.prepare (analysisRate / 2.0, lowestFrequency, highestFrequency);
    int64_t size = 1;
    while (size < 2 * (int64_t) detector.getWindowSize() + Decimator::taps)
        size *= 2;
    input.assign ((size_t) (2 * size), 0.0f);
    mask = size - 1;
    reset();
}

void LowVoiceDetector::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    pushed = 0;
    filtered = 0;
}

float LowVoiceDetector::filteredAt (int64_t output) const noexcept
{
    // The 63 inputs that end at input 2 * output, oldest first; before the first input the
    // ring holds zeros, as the decimator's history does. The sum is Decimator::push's, term
    // for term.
    constexpr int taps = Decimator::taps, centre = taps / 2;
    const float* w = input.data() + ((2 * output - (taps - 1)) & mask);
    const auto& c = halfBand.getCoefficients();
    float sum = c[(size_t) centre] * w[centre];
    for (int offset = 1; offset <= centre; offset += 2)
        sum += c[(size_t) (centre - offset)] * (w[centre - offset] + w[centre + offset]);
    return sum;
}

PitchResult LowVoiceDetector::analyse() noexcept
{
    const int64_t made = outputsMade();
    for (int64_t j = std::max (filtered, made - detector.getWindowSize()); j < made; ++j)
        detector.storeSample (filteredAt (j));
    filtered = made;
    return detector.analyse();
}
