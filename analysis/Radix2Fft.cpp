/*
 * Builds the tables for one power-of-two transform size and runs the butterflies through a
 * baseline or an AVX2 build of the same kernels. setOrder() fills the bit-reversal and twiddle
 * tables and sizes the scratch arrays; the transforms only read the tables. transform() permutes
 * in place and then runs every span, while forwardHalfReal() and inverseProductReal() let a kernel
 * do the reordering together with the first two or three spans and pass the rest to spans().
 * performForward() and these two share the scratch arrays re and im, so calls to them on one
 * object must not overlap.
 */
#include "analysis/Radix2Fft.h"
#include "analysis/Radix2FftKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The same condition guards fftkernels::wide in the kernels header, so the two have to change
    // together.
    #define MOONWHISPER_WIDE_LANES 1
#else
    #define MOONWHISPER_WIDE_LANES 0
#endif

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// The same code for the baseline instruction set and, where the processor has them, for
// 256-bit vectors (eight lanes instead of four). Each lane does the same float operations in
// the same order and nothing is contracted into fused multiply-adds, so both give the same bits.
using fftkernels::FirstTwiddles;

// The kernels are always_inline, so each wrapper's target attribute decides the instructions its
// loops are compiled to. firstSpansOfProduct makes all products before the spans because
// firstSpans() reads them out of order.
#define MOONWHISPER_FFT_VARIANTS(suffix, attributes)                                                                   \
    attributes void runSpans##suffix (float* real, float* imag, int n, const float* tableRe, const float* tableIm,    \
                                      int firstSpan, int lastSpan) noexcept                                           \
    {                                                                                                                  \
        fftkernels::runSpans (real, imag, n, tableRe, tableIm, firstSpan, lastSpan);                                   \
    }                                                                                                                  \
    attributes void firstSpansOfHalfReal##suffix (const uint32_t* reversed, const float* x, float* real, float* imag,  \
                                                  int quarter, float wRe, float wIm) noexcept                         \
    {                                                                                                                  \
        fftkernels::firstSpansOfHalfReal (reversed, x, real, imag, quarter, wRe, wIm);                                 \
    }                                                                                                                  \
    attributes void firstSpansOfProduct##suffix (const uint32_t* reversed, const float* aRe, const float* aIm,        \
                                                 const float* bRe, const float* bIm, float* pRe, float* pIm,          \
                                                 float* real, float* imag, int n, FirstTwiddles t) noexcept           \
    {                                                                                                                  \
        fftkernels::multiply (aRe, aIm, bRe, bIm, pRe, pIm, n);                                                        \
        fftkernels::firstSpans (reversed, pRe, pIm, real, imag, n / 4, t);                                             \
    }                                                                                                                  \
    attributes void lastSpanReal##suffix (const float* real, const float* imag, const float* wRe, const float* wIm,   \
                                          int half, int first, int end, float scale, float* out) noexcept             \
    {                                                                                                                  \
        fftkernels::lastSpanReal (real, imag, wRe, wIm, half, first, end, scale, out);                                 \
    }

MOONWHISPER_FFT_VARIANTS (Baseline, )

#if MOONWHISPER_WIDE_LANES
MOONWHISPER_FFT_VARIANTS (Wide, __attribute__ ((target ("avx2"))))

// Eight groups at a time, from the bins in order (see fftkernels::wide), where there are.
__attribute__ ((target ("avx2"))) void firstSpansOfProductWide8 (const uint32_t* reversed, const float* aRe,
                                                                const float* aIm, const float* bRe, const float* bIm,
                                                                float* pRe, float* pIm, float* real, float* imag, int n,
                                                                FirstTwiddles t) noexcept
{
    // True from n = 32 up. For n = 16 there are only four groups, so the one-group loop runs
    // instead, and only that path writes pRe and pIm.
    if (n / 4 % 8 == 0)
        fftkernels::wide::firstSpansOfProduct (reversed, aRe, aIm, bRe, bIm, real, imag, n / 4, t);
    else
        firstSpansOfProductWide (reversed, aRe, aIm, bRe, bIm, pRe, pIm, real, imag, n, t);
}

__attribute__ ((target ("avx2"))) void firstSpansOfHalfRealWide8 (const uint32_t* reversed, const float* x, float* real,
                                                                 float* imag, int quarter, float wRe, float wIm) noexcept
{
    // forwardHalfReal() comes here only below 64 points: n = 32 gives a quarter of 8 and takes the
    // vector path, n = 4, 8 and 16 the other.
    if (quarter % 8 == 0)
        fftkernels::wide::firstSpansOfHalfReal (reversed, x, real, imag, quarter, wRe, wIm);
    else
        firstSpansOfHalfRealWide (reversed, x, real, imag, quarter, wRe, wIm);
}

__attribute__ ((target ("avx2"))) void firstThreeSpansOfHalfRealWide8 (const uint32_t* reversed, const float* x,
                                                                      float* real, float* imag, int eighth, float wRe,
                                                                      float wIm, const float* w8Re,
                                                                      const float* w8Im) noexcept
{
    // There is no fallback here: eighth must be a multiple of 8, which the caller's n >= 64 test
    // ensures.
    fftkernels::wide::firstThreeSpansOfHalfReal (reversed, x, real, imag, eighth, wRe, wIm, w8Re, w8Im);
}

bool processorHasWideLanes() noexcept
{
    // Needed before the query in case an object is constructed during static initialisation;
    // repeating it does no harm.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
#else
bool processorHasWideLanes() noexcept
{
    return false;
}
#endif

// Lays the twiddles of all spans end to end. For n = 8, span 2 takes entry 0, span 4 entries 1 and
// 2, span 8 entries 3 to 6: n - 1 in all. For n = 1 the loop does not run and one unused entry
// remains.
void fillTwiddles (std::vector<float>& re, std::vector<float>& im, int n, double sign)
{
    re.assign ((size_t) std::max (n - 1, 1), 0.0f);
    im.assign ((size_t) std::max (n - 1, 1), 0.0f);
    for (int len = 2; len <= n; len *= 2)
    {
        // The rounded step matters to the bits: for span 4 the cosine comes out near 6e-17 rather
        // than 0, which is why the kernels still multiply by it.
        const double angle = sign * twoPi / (double) len;
        const float stepRe = (float) std::cos (angle);
        const float stepIm = (float) std::sin (angle);
        float wRe = 1.0f, wIm = 0.0f;
        const int offset = len / 2 - 1;
        for (int k = 0; k < len / 2; ++k)
        {
            re[(size_t) (offset + k)] = wRe;
            im[(size_t) (offset + k)] = wIm;
            // Both next values are formed before either is stored, since nextIm still needs the
            // old wRe.
            const float nextRe = wRe * stepRe - wIm * stepIm;
            const float nextIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
            wIm = nextIm;
        }
    }
}
// `value` with its lowest `bits` bits in reverse order.
int reverseBits (int value, int bits)
{
    // With 3 bits, value 3 (011) sets bits 2 and 1 and gives 6 (110).
    int reversed = 0;
    for (int b = 0; b < bits; ++b)
        if (value & (1 << b))
            reversed |= 1 << (bits - 1 - b);
    return reversed;
}
} // namespace

Radix2Fft::Radix2Fft (int newOrder)
    : wideLanes (processorHasWideLanes())
{
    // Re-sizing leaves wideLanes alone, so a choice made with useWideLanes() outlives later
    // setOrder() calls.
    setOrder (newOrder);
}

void Radix2Fft::setOrder (int newOrder)
{
    // An order outside 0 to 24 is clamped silently, so callers should size their arrays from
    // getSize().
    order = std::clamp (newOrder, 0, 24);
    size = 1 << order;
    re.assign ((size_t) size, 0.0f);
    im.assign ((size_t) size, 0.0f);
    productRe.assign ((size_t) size, 0.0f);
    productIm.assign ((size_t) size, 0.0f);

    swapPairs.clear();
    for (int i = 0; i < size; ++i)
    {
        const int reversed = reverseBits (i, order);
        // Each pair is stored once; listing it from both ends would swap it back. Indices that are
        // their own reversal need no swap. For size 8 the pairs are (1, 4) and (3, 6).
        if (i < reversed)
        {
            swapPairs.push_back ((uint32_t) i);
            swapPairs.push_back ((uint32_t) reversed);
        }
    }

    // Below order 3 the loop has no passes, so reverseBits() never sees a negative bit count; the
    // same holds for the quarter table below order 2.
    eighthReversed.clear();
    for (int e = 0; e < size / 8; ++e)
    {
        eighthReversed.push_back ((uint32_t) reverseBits (e, order - 3));
    }

    quarterReversed.clear();
    for (int q = 0; q < size / 4; ++q)
    {
        // For size 16 the table is 0, 2, 1, 3: group 1 (places 4 to 7) starts from input 2 and
        // takes 2, 10, 6 and 14.
        quarterReversed.push_back ((uint32_t) reverseBits (q, order - 2));
    }

    fillTwiddles (forwardRe, forwardIm, size, -1.0);
    fillTwiddles (inverseRe, inverseIm, size, +1.0);
}

void Radix2Fft::performForward (float* buffer) noexcept
{
    // The input is moved out first because the interleaved result overwrites it.
    std::copy (buffer, buffer + size, re.begin());
    std::fill (im.begin(), im.end(), 0.0f);
    transform (re.data(), im.data(), false);
    for (int k = 0; k < size; ++k)
    {
        buffer[2 * k] = re[(size_t) k];
        buffer[2 * k + 1] = im[(size_t) k];
    }
}

void Radix2Fft::permute (float* real, float* imag) const noexcept
{
    for (size_t p = 0; p + 1 < swapPairs.size(); p += 2)
    {
        const uint32_t i = swapPairs[p], j = swapPairs[p + 1];
        std::swap (real[i], real[j]);
        std::swap (imag[i], imag[j]);
    }
}

// A range with firstSpan above lastSpan does nothing, which the callers rely on at small sizes,
// such as spans 8 to 4 when n is 4.
void Radix2Fft::spans (float* real, float* imag, int firstSpan, int lastSpan, bool inverse) const noexcept
{
    const float* tableRe = inverse ? inverseRe.data() : forwardRe.data();
    const float* tableIm = inverse ? inverseIm.data() : forwardIm.data();
#if MOONWHISPER_WIDE_LANES
    if (wideLanes)
    {
        runSpansWide (real, imag, size, tableRe, tableIm, firstSpan, lastSpan);
        return;
    }
#endif
    runSpansBaseline (real, imag, size, tableRe, tableIm, firstSpan, lastSpan);
}

void Radix2Fft::useWideLanes (bool use) noexcept
{
    // The processor check stays in force, since running the wide variants without AVX2 would be an
    // illegal instruction.
    wideLanes = use && processorHasWideLanes();
}

void Radix2Fft::transform (float* real, float* imag, bool inverse) const noexcept
{
    const int n = size;
    permute (real, imag);
    spans (real, imag, 2, n, inverse);

    if (inverse)
    {
        // n is a power of two, at most 2^24, so this factor is exact in float.
        const float scale = 1.0f / (float) n;
        for (int i = 0; i < n; ++i)
        {
            real[i] *= scale;
            imag[i] *= scale;
        }
    }
}

void Radix2Fft::forwardHalfReal (const float* x, int count, float* real, float* imag) noexcept
{
    const int n = size;
    count = std::clamp (count, 0, n);
    // The short cut needs the second span 4 twiddle at table index 2, which exists from order 2
    // on, and an upper half that is all zeros. Otherwise the full transform runs.
    if (order < 2 || count > n / 2)
    {
        std::copy (x, x + count, real);
        std::fill (real + count, real + n, 0.0f);
        std::fill (imag, imag + n, 0.0f);
        transform (real, imag, false);
        return;
    }

    // The samples padded with zeros to n/2, then the first two spans straight from them
    // (see fftkernels::firstSpansOfHalfReal), then the other spans.
    float* padded = re.data();
    std::copy (x, x + count, padded);
    // The kernels read all n / 2 samples whatever count is, and the scratch array still holds
    // values from earlier calls.
    std::fill (padded + count, padded + n / 2, 0.0f);
    const int quarter = n / 4;
    const float wRe = forwardRe[2], wIm = forwardIm[2];
#if MOONWHISPER_WIDE_LANES
    if (wideLanes && n >= 64)
    {
        // Span 8 too, while the groups are in registers.
        firstThreeSpansOfHalfRealWide8 (eighthReversed.data(), padded, real, imag, n / 8, wRe, wIm, forwardRe.data() + 3,
                                        forwardIm.data() + 3);
        // Spans 2, 4 and 8 are done, the last with the four twiddles from table index 3, so the
        // rest begins at 16.
        spans (real, imag, 16, n, false);
        return;
    }
    if (wideLanes)
        firstSpansOfHalfRealWide8 (quarterReversed.data(), padded, real, imag, quarter, wRe, wIm);
    else
#endif
        firstSpansOfHalfRealBaseline (quarterReversed.data(), padded, real, imag, quarter, wRe, wIm);
    spans (real, imag, 8, n, false);
}

void Radix2Fft::inverseProductReal (const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                                    int first, int count, float* out) noexcept
{
    const int n = size;
    float* real = re.data();
    float* imag = im.data();
    const float scale = 1.0f / (float) n;
    // first is clamped before count, which is then cut to the room left: with n = 1024, first =
    // 1000 and count = 100, only 24 values are written to out.
    first = std::clamp (first, 0, n);
    count = std::clamp (count, 0, n - first);

    // Below 8 points the last span is one of the first two, so it cannot be split off and done
    // separately.
    if (order < 3)
    {
        for (int k = 0; k < n; ++k)
        {
            real[k] = aRe[k] * bRe[k] - aIm[k] * bIm[k];
            imag[k] = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        }
        transform (real, imag, true);
        std::copy (real + first, real + first + count, out);
        return;
    }

    // The products in bin order, then the first two spans straight from them in bit-reversed
    // order (the same butterflies, the same twiddles), then the spans up to the last.
    const int half = n / 2;
    const FirstTwiddles t { inverseRe[0], inverseIm[0], inverseRe[1], inverseIm[1], inverseRe[2], inverseIm[2] };
    // Index half - 1 is where the twiddles of span n start, the ones the last span needs.
    const float* wRe = inverseRe.data() + (half - 1);
    const float* wIm = inverseIm.data() + (half - 1);
#if MOONWHISPER_WIDE_LANES
    if (wideLanes)
    {
        firstSpansOfProductWide8 (quarterReversed.data(), aRe, aIm, bRe, bIm, productRe.data(), productIm.data(), real,
                                  imag, n, t);
        // Stops at half because span n is left to lastSpanReal, which computes just the requested
        // real parts.
        spans (real, imag, 8, half, true);
        lastSpanRealWide (real, imag, wRe, wIm, half, first, first + count, scale, out);
        return;
    }
#endif
    firstSpansOfProductBaseline (quarterReversed.data(), aRe, aIm, bRe, bIm, productRe.data(), productIm.data(), real,
                                 imag, n, t);
    spans (real, imag, 8, half, true);
    // With n = 1024, first = 500 and count = 24, outputs 500 to 511 are the sums of butterflies
    // 500 to 511, and outputs 512 to 523 the differences of butterflies 0 to 11.
    lastSpanRealBaseline (real, imag, wRe, wIm, half, first, first + count, scale, out);
}
