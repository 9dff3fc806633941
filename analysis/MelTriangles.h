#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

// Triangular filters (peak 1, not area-normalised) on the bins 0..fftSize/2 of a transform,
// their edges evenly spaced on the mel scale (2595 log10(1 + f/700)) from lowHz to Nyquist.
template <std::size_t Bands, std::size_t Bins>
void fillMelTriangles (std::array<std::array<float, Bins>, Bands>& bands, double sampleRate, float lowHz)
{
    const auto mel = [] (float hz) { return 2595.0f * std::log10 (1.0f + hz / 700.0f); };
    const auto hzOfMel = [] (float m) { return 700.0f * (std::pow (10.0f, m / 2595.0f) - 1.0f); };
    const float low = mel (lowHz), high = mel ((float) sampleRate / 2.0f);
    std::array<float, Bands + 2> edges {};
    for (std::size_t j = 0; j < Bands + 2; ++j)
        edges[j] = hzOfMel (low + (high - low) * (float) j / (float) (Bands + 1));
    const float binHz = (float) sampleRate / (float) (2 * (Bins - 1));
    for (std::size_t b = 0; b < Bands; ++b)
    {
        const float lo = edges[b], mid = edges[b + 1], hi = edges[b + 2];
        for (std::size_t k = 0; k < Bins; ++k)
        {
            const float f = (float) k * binHz;
            bands[b][k] = std::max (0.0f, std::min ((f - lo) / (mid - lo), (hi - f) / (hi - mid)));
        }
    }
}
