#include "analysis/PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float dipThreshold = 0.15f;
}

PitchDetector::PitchDetector()
{
    prepare (44100.0, 55.0, 2000.0);
}

void PitchDetector::prepare (double newSampleRate, double lowestFrequency, double highestFrequency, int window)
{
    sampleRate = newSampleRate;
    windowSize = window;
    hopSize = 256;
    minLag = std::max (2, (int) std::floor (newSampleRate / highestFrequency));
    maxLag = std::min ((int) std::ceil (newSampleRate / lowestFrequency) + 1, windowSize / 2);
    correlationLength = windowSize - maxLag;

    // Smallest power of two that holds the linear correlation of W and windowSize points.
    const int linearLength = 2 * windowSize - 2 - maxLag;
    fftSize = 1;
    while (fftSize < linearLength)
        fftSize *= 2;
    fftSize = std::max (fftSize, 2);

    ring.assign ((size_t) windowSize, 0.0f);
    frame.assign ((size_t) windowSize, 0.0f);
    reversedHead.assign ((size_t) windowSize, 0.0f);
    difference.assign ((size_t) maxLag, 0.0f);
    correlation.assign ((size_t) maxLag, 0.0f);
    aReal.assign ((size_t) fftSize, 0.0f);
    aImag.assign ((size_t) fftSize, 0.0f);
    bReal.assign ((size_t) fftSize, 0.0f);
    bImag.assign ((size_t) fftSize, 0.0f);
    energyPrefix.assign ((size_t) windowSize + 1, 0.0);
    runningSums.assign ((size_t) maxLag, 0.0);

    writeIndex = 0;
    hopCounter = 0;
    totalSamples = 0;

    int order = 0;
    while ((1 << order) < fftSize)
        ++order;
    fft.setOrder (order);
}

void PitchDetector::fftInPlace (float* real, float* imag, bool inverse) const noexcept
{
    fft.transform (real, imag, inverse);
}

void PitchDetector::storeSample (float sample) noexcept
{
    ring[(size_t) writeIndex] = sample;
    writeIndex = writeIndex + 1 == windowSize ? 0 : writeIndex + 1;
    ++totalSamples;
}

PitchResult PitchDetector::analyse() noexcept
{
    // Oldest sample first.
    const int tail = windowSize - writeIndex;
    std::copy (ring.begin() + writeIndex, ring.end(), frame.begin());
    std::copy (ring.begin(), ring.begin() + writeIndex, frame.begin() + tail);

    PitchResult result;
    result.valid = true;

    // The running sum of squares: its last value is the window's sum, added in the same order.
    energyPrefix[0] = 0.0;
    for (int i = 0; i < windowSize; ++i)
        energyPrefix[(size_t) i + 1] = energyPrefix[(size_t) i] + (double) frame[(size_t) i] * (double) frame[(size_t) i];
    result.level = (float) std::sqrt (energyPrefix[(size_t) windowSize] / (double) windowSize);
    if (result.level < quietestAnalysed)
        return result;

    computeCorrelation();

    const int w = correlationLength;
    const double e0 = energyPrefix[(size_t) w] - energyPrefix[0];
    for (int t = 0; t < maxLag; ++t)
    {
        const double d = (energyPrefix[(size_t) (w + t)] - energyPrefix[(size_t) t]) + e0
                       - 2.0 * (double) correlation[(size_t) t];
        difference[(size_t) t] = (float) std::max (d, 0.0);
    }

    // Cumulative-mean normalisation: the running sums first (one chain of additions), then
    // the divisions, which do not wait for one another.
    difference[0] = 1.0f;
    double runningSum = 0.0;
    for (int t = 1; t < maxLag; ++t)
    {
        runningSum += (double) difference[(size_t) t];
        runningSums[(size_t) t] = runningSum;
    }
    for (int t = 1; t < maxLag; ++t)
    {
        const double sum = runningSums[(size_t) t];
        const float weighted = (float) t * difference[(size_t) t];
        difference[(size_t) t] = sum > 0.0 ? (float) ((double) weighted / sum) : 1.0f;
    }

    if (minLag >= maxLag - 1)
        return result;

    int found = -1;
    for (int t = minLag; t <= maxLag - 2; ++t)
    {
        if (difference[(size_t) t] < dipThreshold)
        {
            found = t;
            break;
        }
    }
    if (found < 0)
        return result;

    int j = found;
    while (j + 1 < maxLag && difference[(size_t) j + 1] < difference[(size_t) j])
        ++j;

    float refinedLag = (float) j;
    if (j > 0 && j < maxLag - 1)
    {
        const float a = difference[(size_t) j - 1];
        const float b = difference[(size_t) j];
        const float c = difference[(size_t) j + 1];
        const float den = 2.0f * (2.0f * b - a - c);
        if (std::fabs (den) > 1.0e-12f)
            refinedLag = (float) j + (c - a) / den;
    }

    result.clarity = 1.0f - difference[(size_t) j];
    result.frequency = (float) (sampleRate / (double) refinedLag);
    return result;
}

void PitchDetector::computeCorrelation() noexcept
{
    // A: the first W samples, reversed; B: the window but its last sample, which never
    // enters a product. Both are real and at most half the transform long, so the
    // transforms skip the zero parts; of the inverse only the maxLag values read are made.
    const int w = correlationLength;
    for (int i = 0; i < w; ++i)
        reversedHead[(size_t) (w - 1 - i)] = frame[(size_t) i];
    const int bLength = std::min (maxLag + w - 1, windowSize);

    fft.forwardHalfReal (reversedHead.data(), w, aReal.data(), aImag.data());
    fft.forwardHalfReal (frame.data(), bLength, bReal.data(), bImag.data());
    fft.inverseProductReal (aReal.data(), aImag.data(), bReal.data(), bImag.data(), w - 1, maxLag, correlation.data());
}
