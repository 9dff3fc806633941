#include "analysis/Resampler.h"
#include "analysis/KaiserWindow.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double pi = 3.14159265358979323846;

using kaiser::besselI0;

// Kaiser's estimate of a window's transition width (cycles per sample) times its length in
// samples, for a stop band of `attenuation` dB: (A - 7.95) / (2.285 * 2 pi).
double transitionTimesLength (double beta)
{
    const double attenuation = beta / 0.1102 + 8.7;
    return (attenuation - 7.95) / (2.285 * 2.0 * pi);
}
} // namespace

Resampler::Resampler (double inRate, double outRate)
{
    inputRate = std::max<int64_t> (1, (int64_t) std::llround (inRate));
    outputRate = std::max<int64_t> (1, (int64_t) std::llround (outRate));
    const int64_t common = std::gcd (inputRate, outputRate);
    phases = outputRate / common;
    inputStep = inputRate / common;
    if (passesThrough())
        return;

    // The low-pass, in cycles per input sample: its stop band begins at the lower Nyquist
    // frequency. The window spans zeroCrossings zero crossings of the sinc on either side.
    const double nyquist = 0.5 * std::min (1.0, (double) outputRate / (double) inputRate);
    const double halfWidth0 = zeroCrossings / 2.0;   // the window's half length times the cut-off
    // Stop-band edge = cutoff + transition / 2, transition = transitionTimesLength / (2 * halfWidth).
    cutoff = nyquist / (1.0 + transitionTimesLength (kaiserBeta) / (4.0 * halfWidth0));
    const double halfWidth = halfWidth0 / cutoff;   // in input samples
    half = (int) std::ceil (halfWidth);
    taps = 2 * half;

    exact = phases <= maxExactPhases;
    tableRows = exact ? (int) phases : interpolatedPhases;
    const int rows = exact ? tableRows : tableRows + 1;   // the last row is phase 1, for blending
    table.assign ((size_t) rows * (size_t) taps, 0.0f);
    const double windowNorm = besselI0 (kaiserBeta);
    std::vector<double> row ((size_t) taps);
    for (int r = 0; r < rows; ++r)
    {
        const double phase = (double) r / (double) tableRows;
        double sum = 0.0;
        for (int i = 0; i < taps; ++i)
        {
            // Tap i weighs input sample n + i - half + 1 for the instant n + phase.
            const double x = (double) (i - half + 1) - phase;
            double value = 0.0;
            if (std::fabs (x) < halfWidth)
            {
                const double arg = 2.0 * cutoff * x;
                const double sinc = arg == 0.0 ? 1.0 : std::sin (pi * arg) / (pi * arg);
                const double position = x / halfWidth;
                const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - position * position))) / windowNorm;
                value = 2.0 * cutoff * sinc * window;
            }
            row[(size_t) i] = value;
            sum += value;
        }
        // Unity gain at DC for every phase.
        for (int i = 0; i < taps; ++i)
            table[(size_t) r * (size_t) taps + (size_t) i] = (float) (row[(size_t) i] / sum);
    }

    // Silence before the first sample: the first outputs reach back `half` samples.
    history.assign ((size_t) half, 0.0f);
    historyStart = -half;
}

bool Resampler::computeNext (float& out) const noexcept
{
    const int64_t instant = produced * inputStep;   // in 1 / phases input samples
    const int64_t n = instant / phases;
    const int64_t phase = instant % phases;
    const int64_t first = n - half + 1;
    if (first + taps > historyStart + (int64_t) history.size())
        return false;
    const float* x = history.data() + (first - historyStart);

    auto dot = [x, this] (const float* w)
    {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        int i = 0;
        for (; i + 4 <= taps; i += 4)
        {
            s0 += w[i] * x[i];
            s1 += w[i + 1] * x[i + 1];
            s2 += w[i + 2] * x[i + 2];
            s3 += w[i + 3] * x[i + 3];
        }
        for (; i < taps; ++i)
            s0 += w[i] * x[i];
        return (s0 + s1) + (s2 + s3);
    };

    if (exact)
    {
        out = dot (table.data() + (size_t) phase * (size_t) taps);
        return true;
    }
    const double position = (double) phase / (double) phases * tableRows;
    const int row = std::min ((int) position, tableRows - 1);
    const float blend = (float) (position - row);
    const float a = dot (table.data() + (size_t) row * (size_t) taps);
    const float b = dot (table.data() + (size_t) (row + 1) * (size_t) taps);
    out = a + blend * (b - a);
    return true;
}

void Resampler::process (const float* input, int numSamples, std::vector<float>& output)
{
    if (finished || numSamples <= 0)
        return;
    received += numSamples;
    if (passesThrough())
    {
        output.insert (output.end(), input, input + numSamples);
        produced += numSamples;
        return;
    }
    history.insert (history.end(), input, input + numSamples);
    for (float y = 0.0f; computeNext (y);)
    {
        output.push_back (y);
        ++produced;
    }
    // Forget what no later output reaches back to.
    const int64_t needed = (produced * inputStep) / phases - half + 1;
    if (const int64_t unused = needed - historyStart; unused > 8192)
    {
        history.erase (history.begin(), history.begin() + (std::ptrdiff_t) unused);
        historyStart = needed;
    }
}

void Resampler::finish (std::vector<float>& output)
{
    if (finished)
        return;
    finished = true;
    if (passesThrough())
        return;
    // Silence after the last sample, enough for every output before the end.
    history.insert (history.end(), (size_t) taps, 0.0f);
    for (float y = 0.0f; produced * inputStep < received * phases && computeNext (y);)
    {
        output.push_back (y);
        ++produced;
    }
}

int64_t Resampler::toInput (int64_t outputPosition) const noexcept
{
    if (passesThrough())
        return outputPosition;
    return (int64_t) std::floor ((double) outputPosition * (double) inputStep / (double) phases + 0.5);
}

int64_t Resampler::toOutput (int64_t inputPosition) const noexcept
{
    if (passesThrough())
        return inputPosition;
    return (int64_t) std::floor ((double) inputPosition * (double) phases / (double) inputStep + 0.5);
}
