#include "analysis/PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float dipThreshold = 0.15f;
constexpr double silenceLevel = 1.0e-5;
}

PitchDetector::PitchDetector()
{
    prepare (44100.0, 55.0, 2000.0);
}

void PitchDetector::prepare (double newSampleRate, double lowestFrequency, double highestFrequency)
{
    sampleRate = newSampleRate;
    windowSize = 1024;
    hopSize = 256;
    minLag = std::max (2, (int) std::floor (newSampleRate / highestFrequency));
    maxLag = std::min ((int) std::ceil (newSampleRate / lowestFrequency) + 1, 512);
    correlationLength = windowSize - maxLag;

    // Smallest power of two that holds the linear correlation of W and windowSize points.
    const int linearLength = 2046 - maxLag;
    fftSize = 1;
    while (fftSize < linearLength)
        fftSize *= 2;
    fftSize = std::max (fftSize, 2);

    ring.assign ((size_t) windowSize, 0.0f);
    frame.assign ((size_t) windowSize, 0.0f);
    difference.assign ((size_t) maxLag, 0.0f);
    correlation.assign ((size_t) maxLag, 0.0f);
    aReal.assign ((size_t) fftSize, 0.0f);
    aImag.assign ((size_t) fftSize, 0.0f);
    bReal.assign ((size_t) fftSize, 0.0f);
    bImag.assign ((size_t) fftSize, 0.0f);
    energyPrefix.assign ((size_t) windowSize + 1, 0.0);

    writeIndex = 0;
    hopCounter = 0;
    totalSamples = 0;

    buildFftTables();
}

void PitchDetector::buildFftTables()
{
    const int n = fftSize;

    swapPairs.clear();
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i)
    {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                reversed |= 1 << (bits - 1 - b);
        if (i < reversed)
        {
            swapPairs.push_back ((uint32_t) i);
            swapPairs.push_back ((uint32_t) reversed);
        }
    }

    // The same float recurrence the butterflies would run, evaluated once per stage.
    auto fill = [n] (std::vector<float>& re, std::vector<float>& im, double sign)
    {
        re.assign ((size_t) std::max (n - 1, 1), 0.0f);
        im.assign ((size_t) std::max (n - 1, 1), 0.0f);
        for (int len = 2; len <= n; len *= 2)
        {
            const double angle = sign * twoPi / (double) len;
            const float stepRe = (float) std::cos (angle);
            const float stepIm = (float) std::sin (angle);
            float wRe = 1.0f, wIm = 0.0f;
            const int offset = len / 2 - 1;
            for (int k = 0; k < len / 2; ++k)
            {
                re[(size_t) (offset + k)] = wRe;
                im[(size_t) (offset + k)] = wIm;
                const float nextRe = wRe * stepRe - wIm * stepIm;
                const float nextIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
                wIm = nextIm;
            }
        }
    };
    fill (twiddleForwardRe, twiddleForwardIm, -1.0);
    fill (twiddleInverseRe, twiddleInverseIm, +1.0);
}

namespace
{
// One run of butterflies of a stage: u' = u + x w, x' = u - x w. The four spans never
// overlap, which lets the compiler vectorise the loop.
void butterflies (float* __restrict uRe, float* __restrict uIm, float* __restrict xRe, float* __restrict xIm,
                  const float* __restrict wRe, const float* __restrict wIm, int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const float vRe = xRe[k] * wRe[k] - xIm[k] * wIm[k];
        const float vIm = xRe[k] * wIm[k] + xIm[k] * wRe[k];
        const float ur = uRe[k], ui = uIm[k];
        uRe[k] = ur + vRe;
        uIm[k] = ui + vIm;
        xRe[k] = ur - vRe;
        xIm[k] = ui - vIm;
    }
}
} // namespace

void PitchDetector::fftInPlace (float* real, float* imag, bool inverse) const noexcept
{
    const int n = fftSize;

    for (size_t p = 0; p + 1 < swapPairs.size(); p += 2)
    {
        const uint32_t i = swapPairs[p], j = swapPairs[p + 1];
        std::swap (real[i], real[j]);
        std::swap (imag[i], imag[j]);
    }

    const float* tableRe = inverse ? twiddleInverseRe.data() : twiddleForwardRe.data();
    const float* tableIm = inverse ? twiddleInverseIm.data() : twiddleForwardIm.data();

    for (int len = 2; len <= n; len *= 2)
    {
        const int half = len / 2;
        const float* wRe = tableRe + (half - 1);
        const float* wIm = tableIm + (half - 1);
        if (half <= 2)
        {
            // Short runs: the same butterflies written out, without a call per run.
            for (int s = 0; s < n; s += len)
            {
                for (int k = 0; k < half; ++k)
                {
                    const int u = s + k, x = s + k + half;
                    const float vRe = real[x] * wRe[k] - imag[x] * wIm[k];
                    const float vIm = real[x] * wIm[k] + imag[x] * wRe[k];
                    const float ur = real[u], ui = imag[u];
                    real[u] = ur + vRe;
                    imag[u] = ui + vIm;
                    real[x] = ur - vRe;
                    imag[x] = ui - vIm;
                }
            }
        }
        else
        {
            for (int s = 0; s < n; s += len)
                butterflies (real + s, imag + s, real + s + half, imag + s + half, wRe, wIm, half);
        }
    }

    if (inverse)
    {
        const float scale = 1.0f / (float) n;
        for (int i = 0; i < n; ++i)
        {
            real[i] *= scale;
            imag[i] *= scale;
        }
    }
}

PitchResult PitchDetector::pushSample (float sample) noexcept
{
    ring[(size_t) writeIndex] = sample;
    writeIndex = (writeIndex + 1) % windowSize;
    ++totalSamples;
    ++hopCounter;

    if (hopCounter >= hopSize && totalSamples >= windowSize)
    {
        hopCounter = 0;
        return analyse();
    }
    return {};
}

PitchResult PitchDetector::analyse() noexcept
{
    // Oldest sample first.
    const int tail = windowSize - writeIndex;
    std::copy (ring.begin() + writeIndex, ring.end(), frame.begin());
    std::copy (ring.begin(), ring.begin() + writeIndex, frame.begin() + tail);

    PitchResult result;
    result.valid = true;

    double sumSquares = 0.0;
    for (int i = 0; i < windowSize; ++i)
        sumSquares += (double) frame[(size_t) i] * (double) frame[(size_t) i];
    result.level = (float) std::sqrt (sumSquares / (double) windowSize);
    if (result.level < silenceLevel)
        return result;

    energyPrefix[0] = 0.0;
    for (int i = 0; i < windowSize; ++i)
        energyPrefix[(size_t) i + 1] = energyPrefix[(size_t) i] + (double) frame[(size_t) i] * (double) frame[(size_t) i];

    computeCorrelation();

    const int w = correlationLength;
    const double e0 = energyPrefix[(size_t) w] - energyPrefix[0];
    for (int t = 0; t < maxLag; ++t)
    {
        const double d = (energyPrefix[(size_t) (w + t)] - energyPrefix[(size_t) t]) + e0
                       - 2.0 * (double) correlation[(size_t) t];
        difference[(size_t) t] = (float) std::max (d, 0.0);
    }

    // Cumulative-mean normalisation.
    difference[0] = 1.0f;
    double runningSum = 0.0;
    for (int t = 1; t < maxLag; ++t)
    {
        runningSum += (double) difference[(size_t) t];
        if (runningSum > 0.0)
        {
            const float weighted = (float) t * difference[(size_t) t];
            difference[(size_t) t] = (float) ((double) weighted / runningSum);
        }
        else
        {
            difference[(size_t) t] = 1.0f;
        }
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
    std::fill (aReal.begin(), aReal.end(), 0.0f);
    std::fill (aImag.begin(), aImag.end(), 0.0f);
    std::fill (bReal.begin(), bReal.end(), 0.0f);
    std::fill (bImag.begin(), bImag.end(), 0.0f);

    const int w = correlationLength;
    for (int i = 0; i < w; ++i)
        aReal[(size_t) (w - 1 - i)] = frame[(size_t) i];

    // The last sample of the window never enters a product.
    const int bLength = std::min (maxLag + w - 1, windowSize);
    std::copy (frame.begin(), frame.begin() + bLength, bReal.begin());

    fftInPlace (aReal.data(), aImag.data(), false);
    fftInPlace (bReal.data(), bImag.data(), false);

    for (int k = 0; k < fftSize; ++k)
    {
        const float ar = aReal[(size_t) k], ai = aImag[(size_t) k];
        const float br = bReal[(size_t) k], bi = bImag[(size_t) k];
        aReal[(size_t) k] = ar * br - ai * bi;
        aImag[(size_t) k] = ar * bi + ai * br;
    }

    fftInPlace (aReal.data(), aImag.data(), true);

    for (int t = 0; t < maxLag; ++t)
        correlation[(size_t) t] = aReal[(size_t) (t + w - 1)];
}
