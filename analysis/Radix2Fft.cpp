#include "analysis/Radix2Fft.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #define MOONWHISPER_WIDE_LANES 1
#else
    #define MOONWHISPER_WIDE_LANES 0
#endif

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// One run of butterflies of a span: u' = u + x w, x' = u - x w. The four runs never overlap,
// which lets the compiler vectorise the loop.
[[gnu::always_inline]] inline void butterflies (float* __restrict uRe, float* __restrict uIm, float* __restrict xRe,
                                                float* __restrict xIm, const float* __restrict wRe,
                                                const float* __restrict wIm, int count) noexcept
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

// The butterflies of the spans firstSpan .. lastSpan of an n-point transform, with the
// twiddle tables of one direction.
[[gnu::always_inline]] inline void runSpans (float* real, float* imag, int n, const float* tableRe, const float* tableIm,
                                             int firstSpan, int lastSpan) noexcept
{
    for (int len = firstSpan; len <= lastSpan; len *= 2)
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
}

// The same code for the baseline instruction set and, where the processor has them, for
// 256-bit vectors (eight lanes instead of four). Each lane does the same float operations in
// the same order and nothing is contracted into fused multiply-adds, so both give the same bits.
void runSpansBaseline (float* real, float* imag, int n, const float* tableRe, const float* tableIm, int firstSpan,
                       int lastSpan) noexcept
{
    runSpans (real, imag, n, tableRe, tableIm, firstSpan, lastSpan);
}

#if MOONWHISPER_WIDE_LANES
__attribute__ ((target ("avx2"))) void runSpansWide (float* real, float* imag, int n, const float* tableRe,
                                                     const float* tableIm, int firstSpan, int lastSpan) noexcept
{
    runSpans (real, imag, n, tableRe, tableIm, firstSpan, lastSpan);
}

bool processorHasWideLanes() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2");
}
#else
bool processorHasWideLanes() noexcept
{
    return false;
}
#endif

void fillTwiddles (std::vector<float>& re, std::vector<float>& im, int n, double sign)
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
}
} // namespace

Radix2Fft::Radix2Fft (int newOrder)
    : wideLanes (processorHasWideLanes())
{
    setOrder (newOrder);
}

void Radix2Fft::setOrder (int newOrder)
{
    order = std::clamp (newOrder, 0, 24);
    size = 1 << order;
    re.assign ((size_t) size, 0.0f);
    im.assign ((size_t) size, 0.0f);

    swapPairs.clear();
    for (int i = 0; i < size; ++i)
    {
        int reversed = 0;
        for (int b = 0; b < order; ++b)
            if (i & (1 << b))
                reversed |= 1 << (order - 1 - b);
        if (i < reversed)
        {
            swapPairs.push_back ((uint32_t) i);
            swapPairs.push_back ((uint32_t) reversed);
        }
    }

    quarterReversed.clear();
    for (int q = 0; q < size / 4; ++q)
    {
        int reversed = 0;
        for (int b = 0; b < order - 2; ++b)
            if (q & (1 << b))
                reversed |= 1 << (order - 3 - b);
        quarterReversed.push_back ((uint32_t) reversed);
    }

    fillTwiddles (forwardRe, forwardIm, size, -1.0);
    fillTwiddles (inverseRe, inverseIm, size, +1.0);
}

void Radix2Fft::performForward (float* buffer) noexcept
{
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
    wideLanes = use && processorHasWideLanes();
}

void Radix2Fft::transform (float* real, float* imag, bool inverse) const noexcept
{
    const int n = size;
    permute (real, imag);
    spans (real, imag, 2, n, inverse);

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

void Radix2Fft::forwardHalfReal (const float* x, int count, float* real, float* imag) const noexcept
{
    const int n = size;
    count = std::clamp (count, 0, n);
    if (order < 2 || count > n / 2)
    {
        std::copy (x, x + count, real);
        std::fill (real + count, real + n, 0.0f);
        std::fill (imag, imag + n, 0.0f);
        transform (real, imag, false);
        return;
    }

    // After bit reversal the group of four at 4q holds x[m], x[m + n/2], x[m + n/4] and
    // x[m + 3n/4] with m the reversal of q over order - 2 bits: the second and the fourth are
    // zeros, and so is every imaginary part. The first span's twiddle is (1, 0): it turns
    // (a, 0), (0, 0) into (a, 0), (a, 0). The second span's first twiddle is (1, 0) too, its
    // second (wRe, wIm); products with the zero parts are zeros and are left out.
    const int quarter = n / 4;
    const float wRe = forwardRe[2], wIm = forwardIm[2];
    for (int q = 0; q < quarter; ++q)
    {
        const int m = (int) quarterReversed[(size_t) q];
        const float a = m < count ? x[m] : 0.0f;
        const float c = m + quarter < count ? x[m + quarter] : 0.0f;
        const float vRe = c * wRe;
        const float vIm = c * wIm;
        float* r = real + 4 * q;
        float* i = imag + 4 * q;
        r[0] = a + c;
        i[0] = 0.0f;
        r[1] = a + vRe;
        i[1] = vIm;
        r[2] = a - c;
        i[2] = 0.0f;
        r[3] = a - vRe;
        i[3] = -vIm;
    }
    spans (real, imag, 8, n, false);
}

void Radix2Fft::inverseProductReal (const float* aRe, const float* aIm, const float* bRe, const float* bIm,
                                    int first, int count, float* out) noexcept
{
    const int n = size;
    float* real = re.data();
    float* imag = im.data();
    const float scale = 1.0f / (float) n;
    first = std::clamp (first, 0, n);
    count = std::clamp (count, 0, n - first);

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

    // The products of the four bins that land in the group at 4q, then the first two spans
    // on them while they are in registers (the same butterflies, the same twiddles).
    const int quarter = n / 4, half = n / 2;
    const float w0Re = inverseRe[0], w0Im = inverseIm[0];   // span 2
    const float w1Re = inverseRe[1], w1Im = inverseIm[1];   // span 4, first
    const float w2Re = inverseRe[2], w2Im = inverseIm[2];   // span 4, second
    for (int q = 0; q < quarter; ++q)
    {
        const int m = (int) quarterReversed[(size_t) q];
        float pRe[4], pIm[4];
        const int bins[4] = { m, m + half, m + quarter, m + half + quarter };
        for (int j = 0; j < 4; ++j)
        {
            const int k = bins[j];
            pRe[j] = aRe[k] * bRe[k] - aIm[k] * bIm[k];
            pIm[j] = aRe[k] * bIm[k] + aIm[k] * bRe[k];
        }
        // Span 2: (0, 1) and (2, 3).
        for (int j = 0; j < 4; j += 2)
        {
            const float vRe = pRe[j + 1] * w0Re - pIm[j + 1] * w0Im;
            const float vIm = pRe[j + 1] * w0Im + pIm[j + 1] * w0Re;
            const float ur = pRe[j], ui = pIm[j];
            pRe[j] = ur + vRe;
            pIm[j] = ui + vIm;
            pRe[j + 1] = ur - vRe;
            pIm[j + 1] = ui - vIm;
        }
        // Span 4: (0, 2) with the first twiddle, (1, 3) with the second.
        {
            const float vRe = pRe[2] * w1Re - pIm[2] * w1Im;
            const float vIm = pRe[2] * w1Im + pIm[2] * w1Re;
            const float ur = pRe[0], ui = pIm[0];
            pRe[0] = ur + vRe;
            pIm[0] = ui + vIm;
            pRe[2] = ur - vRe;
            pIm[2] = ui - vIm;
        }
        {
            const float vRe = pRe[3] * w2Re - pIm[3] * w2Im;
            const float vIm = pRe[3] * w2Im + pIm[3] * w2Re;
            const float ur = pRe[1], ui = pIm[1];
            pRe[1] = ur + vRe;
            pIm[1] = ui + vIm;
            pRe[3] = ur - vRe;
            pIm[3] = ui - vIm;
        }
        for (int j = 0; j < 4; ++j)
        {
            real[4 * q + j] = pRe[j];
            imag[4 * q + j] = pIm[j];
        }
    }

    spans (real, imag, 8, half, true);

    // The last span, real part only, for the requested outputs: index o < n/2 is u + v of
    // butterfly o, index o >= n/2 is u - v of butterfly o - n/2.
    const float* wRe = inverseRe.data() + (half - 1);
    const float* wIm = inverseIm.data() + (half - 1);
    const int end = first + count;
    for (int o = first; o < std::min (end, half); ++o)
    {
        const float vRe = real[o + half] * wRe[o] - imag[o + half] * wIm[o];
        out[o - first] = (real[o] + vRe) * scale;
    }
    for (int o = std::max (first, half); o < end; ++o)
    {
        const int k = o - half;
        const float vRe = real[k + half] * wRe[k] - imag[k + half] * wIm[k];
        out[o - first] = (real[k] - vRe) * scale;
    }
}
