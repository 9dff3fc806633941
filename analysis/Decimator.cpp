#include "analysis/Decimator.h"
#include "analysis/KaiserWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kaiserBeta = 9.0;
constexpr double lowestAnalysisRate = 44100.0;
constexpr double decimateAbove = 50000.0;

using kaiser::besselI0;
} // namespace

Decimator::Decimator()
{
    // Half-band low-pass: an ideal cut-off at a quarter of the input rate, Kaiser-windowed,
    // normalised to unity gain at DC. Taps an even distance from the centre are exactly zero.
    constexpr int centre = taps / 2;
    const double pi = 3.14159265358979323846;
    std::array<double, taps> values {};
    double sum = 0.0;
    for (int n = 0; n < taps; ++n)
    {
        const int m = n - centre;
        double ideal = 0.5;
        if (m != 0)
            ideal = (m % 2 == 0) ? 0.0 : std::sin (pi * m / 2.0) / (pi * m);
        const double position = 2.0 * n / (taps - 1) - 1.0;
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - position * position)))
                              / besselI0 (kaiserBeta);
        values[(size_t) n] = ideal * window;
        sum += values[(size_t) n];
    }
    for (int n = 0; n < taps; ++n)
        coefficients[(size_t) n] = (float) (values[(size_t) n] / sum);
    prepare (44100.0);
}

int Decimator::factorFor (double hostSampleRate) noexcept
{
    if (! (hostSampleRate > decimateAbove))
        return 1;
    int f = 1;
    while (f < (1 << maxStages) && hostSampleRate / (2.0 * f) >= lowestAnalysisRate)
        f *= 2;
    return f;
}

void Decimator::prepare (double hostSampleRate) noexcept
{
    factor = factorFor (hostSampleRate);
    numStages = 0;
    while ((1 << numStages) < factor)
        ++numStages;
    analysisRate = hostSampleRate / factor;
    reset();
}

void Decimator::reset() noexcept
{
    for (auto& stage : stages)
        stage = Stage {};
}

bool Decimator::pushStage (Stage& stage, float x, float& out) const noexcept
{
    stage.history[(size_t) stage.writeIndex] = x;
    stage.history[(size_t) (stage.writeIndex + taps)] = x;
    stage.writeIndex = stage.writeIndex + 1 == taps ? 0 : stage.writeIndex + 1;

    stage.outputDue = ! stage.outputDue;
    if (! stage.outputDue)
        return false;

    // The last `taps` samples, oldest first; the filter is symmetric, so pairs of samples
    // share one multiply, and only the odd offsets from the centre carry weight.
    const float* w = stage.history.data() + stage.writeIndex;
    constexpr int centre = taps / 2;
    float sum = coefficients[(size_t) centre] * w[centre];
    for (int offset = 1; offset <= centre; offset += 2)
        sum += coefficients[(size_t) (centre - offset)] * (w[centre - offset] + w[centre + offset]);
    out = sum;
    return true;
}

bool Decimator::push (float x, float& out) noexcept
{
    float value = x;
    for (int s = 0; s < numStages; ++s)
        if (! pushStage (stages[(size_t) s], value, value))
            return false;
    out = value;
    return true;
}
