#pragma once

#include <array>
#include <cstddef>

// The 18 numbers that describe one beatboxed hit:
//   0..12  cepstral coefficients c1..c13 of the log mel spectrum
//   13     ln(1 + spectral centroid in Hz)
//   14     zero-crossing rate (sign changes / 1024)
//   15..17 fraction of spectral magnitude below 200 Hz, 200..2000 Hz, 2000 Hz and above
struct FeatureVector
{
    static constexpr int size = 18;
    std::array<float, size> values {};

    float& operator[] (int i) noexcept { return values[(std::size_t) i]; }
    float operator[] (int i) const noexcept { return values[(std::size_t) i]; }
};
