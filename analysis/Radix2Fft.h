#pragma once

#include <cstdint>
#include <vector>

// Iterative radix-2 decimation-in-time FFT over separate real and imaginary float arrays.
//
// Bit-reversal permutation, then butterflies over spans 2, 4, ..., N. Each span's twiddle
// step cos/sin(-+2 pi / span) is computed in double precision and rounded to float; the
// running twiddle starts at (1, 0) and advances by a float complex multiply. That sequence
// depends only on the span, so it is tabulated once per order and the butterflies read it
// from the table (bit-identical to running the recurrence inline). The forward transform
// is unnormalised; the inverse scales by 1 / N.
class Radix2Fft
{
public:
    explicit Radix2Fft (int order);

    // Re-sizes the transform and its tables (allocates: never call on the audio thread).
    void setOrder (int order);

    int getOrder() const noexcept { return order; }
    int getSize() const noexcept { return size; }

    // buffer holds 2 * size floats: the real input in [0, size); on return the spectrum,
    // interleaved (re, im) for all size bins.
    void performForward (float* buffer) noexcept;

    // In-place transform of two arrays of getSize() floats.
    void transform (float* real, float* imag, bool inverse) const noexcept;

private:
    int order = 0;
    int size = 1;
    std::vector<float> re, im;

    std::vector<uint32_t> swapPairs;
    // Per span len the len / 2 twiddles start at offset len / 2 - 1.
    std::vector<float> forwardRe, forwardIm, inverseRe, inverseIm;
};
