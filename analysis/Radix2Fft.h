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

    // The butterflies run on 256-bit vectors where the processor has them (AVX2), otherwise
    // on the baseline ones; both give the same bits. Turning them off is for comparing the two.
    void useWideLanes (bool use) noexcept;
    bool usesWideLanes() const noexcept { return wideLanes; }
    int getSize() const noexcept { return size; }

    // buffer holds 2 * size floats: the real input in [0, size); on return the spectrum,
    // interleaved (re, im) for all size bins.
    void performForward (float* buffer) noexcept;

    // In-place transform of two arrays of getSize() floats.
    void transform (float* real, float* imag, bool inverse) const noexcept;

    // The pair of transforms behind a linear correlation, each bit-identical to transform()
    // but without the work whose result is known in advance: the inputs are real and only
    // their first half (at most) is non-zero, and only part of the inverse is read.
    //
    // Forward transform of x[0 .. count) followed by zeros (count <= getSize() / 2): the
    // samples go straight to their bit-reversed places and the first two spans, where the
    // imaginary parts and every second input are zeros, skip the products with those zeros.
    // Uses the object's scratch arrays, hence not const.
    void forwardHalfReal (const float* x, int count, float* real, float* imag) noexcept;

    // The real part of inverse (A * B) at indices first .. first + count - 1, scaled by 1 / N,
    // into out, for spectra A and B of getSize() bins (A * B taken bin by bin in float, as
    // re = ar br - ai bi, im = ar bi + ai br). The products go straight to their bit-reversed
    // places; the last span computes only the requested outputs. Uses the object's scratch
    // arrays, hence not const.
    void inverseProductReal (const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                             int first, int count, float* out) noexcept;

private:
    void permute (float* real, float* imag) const noexcept;
    // The butterflies of every span from firstSpan up to and including lastSpan.
    void spans (float* real, float* imag, int firstSpan, int lastSpan, bool inverse) const noexcept;

    int order = 0;
    int size = 1;
    bool wideLanes = false;
    std::vector<float> re, im;
    std::vector<float> productRe, productIm;   // inverseProductReal's products in bin order

    std::vector<uint32_t> swapPairs;
    // Bit reversal over order - 2 bits: the group of four bins that the first two spans combine.
    std::vector<uint32_t> quarterReversed;
    // The same over order - 3 bits: the group of eight that the first three spans combine.
    std::vector<uint32_t> eighthReversed;
    // Per span len the len / 2 twiddles start at offset len / 2 - 1.
    std::vector<float> forwardRe, forwardIm, inverseRe, inverseIm;
};
