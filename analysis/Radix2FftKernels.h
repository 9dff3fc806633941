#pragma once

#include <cstdint>

// The loops of Radix2Fft, written once and compiled twice: for the baseline instruction set
// and, where the processor has them, for 256-bit vectors (see Radix2Fft.cpp). Each lane does
// the same float operations in the same order and nothing is contracted into fused
// multiply-adds, so both give the same bits. Every pointer a loop writes through is
// __restrict: the arrays never overlap, which lets the compiler vectorise.
namespace fftkernels
{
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

// The butterflies of two spans in one pass over the data: span len on the pairs (a, b) and
// (c, d), then span 2 len on (a, c) and (b, d), with a, b, c, d = k, k + len / 2, k + len,
// k + 3 len / 2 of a run of 2 len. Each value goes through the same operations as in two
// passes of butterflies(); it is loaded and stored once instead of twice.
[[gnu::always_inline]] inline void butterflyPairs (float* __restrict aRe, float* __restrict aIm, float* __restrict bRe,
                                                   float* __restrict bIm, float* __restrict cRe, float* __restrict cIm,
                                                   float* __restrict dRe, float* __restrict dIm,
                                                   const float* __restrict w1Re, const float* __restrict w1Im,
                                                   const float* __restrict w2Re, const float* __restrict w2Im,
                                                   const float* __restrict w3Re, const float* __restrict w3Im,
                                                   int count) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        // Span len.
        const float v1Re = bRe[k] * w1Re[k] - bIm[k] * w1Im[k];
        const float v1Im = bRe[k] * w1Im[k] + bIm[k] * w1Re[k];
        const float a1Re = aRe[k] + v1Re, a1Im = aIm[k] + v1Im;
        const float b1Re = aRe[k] - v1Re, b1Im = aIm[k] - v1Im;
        const float v2Re = dRe[k] * w1Re[k] - dIm[k] * w1Im[k];
        const float v2Im = dRe[k] * w1Im[k] + dIm[k] * w1Re[k];
        const float c1Re = cRe[k] + v2Re, c1Im = cIm[k] + v2Im;
        const float d1Re = cRe[k] - v2Re, d1Im = cIm[k] - v2Im;
        // Span 2 len.
        const float v3Re = c1Re * w2Re[k] - c1Im * w2Im[k];
        const float v3Im = c1Re * w2Im[k] + c1Im * w2Re[k];
        aRe[k] = a1Re + v3Re;
        aIm[k] = a1Im + v3Im;
        cRe[k] = a1Re - v3Re;
        cIm[k] = a1Im - v3Im;
        const float v4Re = d1Re * w3Re[k] - d1Im * w3Im[k];
        const float v4Im = d1Re * w3Im[k] + d1Im * w3Re[k];
        bRe[k] = b1Re + v4Re;
        bIm[k] = b1Im + v4Im;
        dRe[k] = b1Re - v4Re;
        dIm[k] = b1Im - v4Im;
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
        if (half >= 4 && 2 * len <= lastSpan)
        {
            // This span and the next in one pass.
            const float* w2Re = tableRe + (len - 1);
            const float* w2Im = tableIm + (len - 1);
            for (int s = 0; s < n; s += 2 * len)
                butterflyPairs (real + s, imag + s, real + s + half, imag + s + half, real + s + len, imag + s + len,
                                real + s + len + half, imag + s + len + half, wRe, wIm, w2Re, w2Im, w2Re + half,
                                w2Im + half, half);
            len *= 2;
        }
        else if (half <= 2)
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

// The spectra's product bin by bin: re = ar br - ai bi, im = ar bi + ai br.
[[gnu::always_inline]] inline void multiply (const float* __restrict aRe, const float* __restrict aIm,
                                             const float* __restrict bRe, const float* __restrict bIm,
                                             float* __restrict pRe, float* __restrict pIm, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        pRe[k] = aRe[k] * bRe[k] - aIm[k] * bIm[k];
        pIm[k] = aRe[k] * bIm[k] + aIm[k] * bRe[k];
    }
}

// The twiddles of the first two spans: span 2's, then span 4's two.
struct FirstTwiddles
{
    float w0Re, w0Im, w1Re, w1Im, w2Re, w2Im;
};

// One butterfly on a pair held in registers: v = b * w, then a becomes a + v and b a - v.
[[gnu::always_inline]] inline void butterflyInPlace (float& aRe, float& aIm, float& bRe, float& bIm, float wRe,
                                                     float wIm) noexcept
{
    const float vRe = bRe * wRe - bIm * wIm;
    const float vIm = bRe * wIm + bIm * wRe;
    bRe = aRe - vRe;
    bIm = aIm - vIm;
    aRe = aRe + vRe;
    aIm = aIm + vIm;
}

// Spans 2 and 4 of a complex input p, read in bit-reversed order: the group of four at 4q
// holds p[m], p[m + n/2], p[m + n/4], p[m + 3n/4] with m = reversed[q].
[[gnu::always_inline]] inline void firstSpans (const uint32_t* __restrict reversed, const float* __restrict pRe,
                                               const float* __restrict pIm, float* __restrict real,
                                               float* __restrict imag, int quarter, FirstTwiddles t) noexcept
{
    const int half = 2 * quarter;
    for (int q = 0; q < quarter; ++q)
    {
        const int m = (int) reversed[q];
        float r0 = pRe[m], i0 = pIm[m];
        float r1 = pRe[m + half], i1 = pIm[m + half];
        float r2 = pRe[m + quarter], i2 = pIm[m + quarter];
        float r3 = pRe[m + half + quarter], i3 = pIm[m + half + quarter];
        // Span 2: (0, 1) and (2, 3).
        butterflyInPlace (r0, i0, r1, i1, t.w0Re, t.w0Im);
        butterflyInPlace (r2, i2, r3, i3, t.w0Re, t.w0Im);
        // Span 4: (0, 2) with the first twiddle, (1, 3) with the second.
        butterflyInPlace (r0, i0, r2, i2, t.w1Re, t.w1Im);
        butterflyInPlace (r1, i1, r3, i3, t.w2Re, t.w2Im);
        real[4 * q] = r0;
        imag[4 * q] = i0;
        real[4 * q + 1] = r1;
        imag[4 * q + 1] = i1;
        real[4 * q + 2] = r2;
        imag[4 * q + 2] = i2;
        real[4 * q + 3] = r3;
        imag[4 * q + 3] = i3;
    }
}

// Spans 2 and 4 of a real input x of n/2 samples (the rest zeros), bit-reversed as above: the
// second and the fourth of each group are zeros, and so is every imaginary part. The first
// span's twiddle is (1, 0): it turns (a, 0), (0, 0) into (a, 0), (a, 0). The second span's
// first twiddle is (1, 0) too, its second (wRe, wIm); products with the zero parts are zeros
// and are left out.
[[gnu::always_inline]] inline void firstSpansOfHalfReal (const uint32_t* __restrict reversed, const float* __restrict x,
                                                         float* __restrict real, float* __restrict imag, int quarter,
                                                         float wRe, float wIm) noexcept
{
    for (int q = 0; q < quarter; ++q)
    {
        const int m = (int) reversed[q];
        const float a = x[m];
        const float c = x[m + quarter];
        const float vRe = c * wRe;
        const float vIm = c * wIm;
        real[4 * q] = a + c;
        imag[4 * q] = 0.0f;
        real[4 * q + 1] = a + vRe;
        imag[4 * q + 1] = vIm;
        real[4 * q + 2] = a - c;
        imag[4 * q + 2] = 0.0f;
        real[4 * q + 3] = a - vRe;
        imag[4 * q + 3] = -vIm;
    }
}

// The real part of the last span of an inverse, scaled, for outputs first .. end - 1: index
// o < n/2 is u + v of butterfly o, index o >= n/2 is u - v of butterfly o - n/2.
[[gnu::always_inline]] inline void lastSpanReal (const float* __restrict real, const float* __restrict imag,
                                                 const float* __restrict wRe, const float* __restrict wIm, int half,
                                                 int first, int end, float scale, float* __restrict out) noexcept
{
    const int middle = end < half ? end : half;
    for (int o = first; o < middle; ++o)
    {
        const float vRe = real[o + half] * wRe[o] - imag[o + half] * wIm[o];
        out[o - first] = (real[o] + vRe) * scale;
    }
    for (int o = first > half ? first : half; o < end; ++o)
    {
        const int k = o - half;
        const float vRe = real[k + half] * wRe[k] - imag[k + half] * wIm[k];
        out[o - first] = (real[k] - vRe) * scale;
    }
}
} // namespace fftkernels

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    #include <immintrin.h>

namespace fftkernels::wide
{
// The eight groups of four in four vectors (value j of lane l in vector j) written to
// out + 4 * reversed[l]: a 4 x 8 transpose, then one 16-byte store per group.
__attribute__ ((target ("avx2"))) inline void storeGroups (__m256 v0, __m256 v1, __m256 v2, __m256 v3,
                                                          const uint32_t* reversed, float* out) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (v0, v1), t1 = _mm256_unpackhi_ps (v0, v1);
    const __m256 t2 = _mm256_unpacklo_ps (v2, v3), t3 = _mm256_unpackhi_ps (v2, v3);
    const __m256 g0 = _mm256_shuffle_ps (t0, t2, 0x44), g1 = _mm256_shuffle_ps (t0, t2, 0xEE);
    const __m256 g2 = _mm256_shuffle_ps (t1, t3, 0x44), g3 = _mm256_shuffle_ps (t1, t3, 0xEE);
    _mm_storeu_ps (out + 4 * reversed[0], _mm256_castps256_ps128 (g0));
    _mm_storeu_ps (out + 4 * reversed[1], _mm256_castps256_ps128 (g1));
    _mm_storeu_ps (out + 4 * reversed[2], _mm256_castps256_ps128 (g2));
    _mm_storeu_ps (out + 4 * reversed[3], _mm256_castps256_ps128 (g3));
    _mm_storeu_ps (out + 4 * reversed[4], _mm256_extractf128_ps (g0, 1));
    _mm_storeu_ps (out + 4 * reversed[5], _mm256_extractf128_ps (g1, 1));
    _mm_storeu_ps (out + 4 * reversed[6], _mm256_extractf128_ps (g2, 1));
    _mm_storeu_ps (out + 4 * reversed[7], _mm256_extractf128_ps (g3, 1));
}

// One butterfly on eight lanes: u' = u + x w, x' = u - x w, as in butterflies().
struct Lanes
{
    __m256 re, im;
};

__attribute__ ((target ("avx2"))) inline void butterfly (Lanes& u, Lanes& x, __m256 wRe, __m256 wIm) noexcept
{
    const __m256 vRe = _mm256_sub_ps (_mm256_mul_ps (x.re, wRe), _mm256_mul_ps (x.im, wIm));
    const __m256 vIm = _mm256_add_ps (_mm256_mul_ps (x.re, wIm), _mm256_mul_ps (x.im, wRe));
    x = { _mm256_sub_ps (u.re, vRe), _mm256_sub_ps (u.im, vIm) };
    u = { _mm256_add_ps (u.re, vRe), _mm256_add_ps (u.im, vIm) };
}

// Eight bins of the product, as multiply() makes them.
__attribute__ ((target ("avx2"))) inline Lanes product (const float* aRe, const float* aIm, const float* bRe,
                                                       const float* bIm, int k) noexcept
{
    const __m256 ar = _mm256_loadu_ps (aRe + k), ai = _mm256_loadu_ps (aIm + k);
    const __m256 br = _mm256_loadu_ps (bRe + k), bi = _mm256_loadu_ps (bIm + k);
    return Lanes { _mm256_sub_ps (_mm256_mul_ps (ar, br), _mm256_mul_ps (ai, bi)),
                   _mm256_add_ps (_mm256_mul_ps (ar, bi), _mm256_mul_ps (ai, br)) };
}

// firstSpans() with the products made on the way, eight groups at a time, walking the bins in
// order: since bit reversal undoes itself, bin m's group is reversed[m]. quarter % 8 == 0.
__attribute__ ((target ("avx2"))) inline void firstSpansOfProduct (const uint32_t* reversed, const float* aRe,
                                                                  const float* aIm, const float* bRe,
                                                                  const float* bIm, float* real, float* imag,
                                                                  int quarter, FirstTwiddles t) noexcept
{
    const int half = 2 * quarter;
    const __m256 w0Re = _mm256_set1_ps (t.w0Re), w0Im = _mm256_set1_ps (t.w0Im);
    const __m256 w1Re = _mm256_set1_ps (t.w1Re), w1Im = _mm256_set1_ps (t.w1Im);
    const __m256 w2Re = _mm256_set1_ps (t.w2Re), w2Im = _mm256_set1_ps (t.w2Im);
    for (int m = 0; m < quarter; m += 8)
    {
        Lanes p0 = product (aRe, aIm, bRe, bIm, m), p1 = product (aRe, aIm, bRe, bIm, m + half);
        Lanes p2 = product (aRe, aIm, bRe, bIm, m + quarter), p3 = product (aRe, aIm, bRe, bIm, m + half + quarter);
        butterfly (p0, p1, w0Re, w0Im);
        butterfly (p2, p3, w0Re, w0Im);
        butterfly (p0, p2, w1Re, w1Im);
        butterfly (p1, p3, w2Re, w2Im);
        storeGroups (p0.re, p1.re, p2.re, p3.re, reversed + m, real);
        storeGroups (p0.im, p1.im, p2.im, p3.im, reversed + m, imag);
    }
}

// firstSpansOfHalfReal(), eight groups at a time in bin order as above. quarter % 8 == 0.
__attribute__ ((target ("avx2"))) inline void firstSpansOfHalfReal (const uint32_t* reversed, const float* x,
                                                                   float* real, float* imag, int quarter, float wRe,
                                                                   float wIm) noexcept
{
    const __m256 vwRe = _mm256_set1_ps (wRe), vwIm = _mm256_set1_ps (wIm);
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps (-0.0f);
    for (int m = 0; m < quarter; m += 8)
    {
        const __m256 a = _mm256_loadu_ps (x + m), c = _mm256_loadu_ps (x + m + quarter);
        const __m256 vRe = _mm256_mul_ps (c, vwRe), vIm = _mm256_mul_ps (c, vwIm);
        storeGroups (_mm256_add_ps (a, c), _mm256_add_ps (a, vRe), _mm256_sub_ps (a, c), _mm256_sub_ps (a, vRe),
                     reversed + m, real);
        storeGroups (zero, vIm, zero, _mm256_xor_ps (vIm, sign), reversed + m, imag);
    }
}
// Eight lanes of groups of eight, value j of lane l in vector j, written to out + 8 * reversed[l].
__attribute__ ((target ("avx2"))) inline void storeGroupsOfEight (const __m256 (&v)[8], const uint32_t* reversed,
                                                                 float* out) noexcept
{
    __m256 s[8];
    for (int h = 0; h < 8; h += 4)
    {
        const __m256 t0 = _mm256_unpacklo_ps (v[h], v[h + 1]), t1 = _mm256_unpackhi_ps (v[h], v[h + 1]);
        const __m256 t2 = _mm256_unpacklo_ps (v[h + 2], v[h + 3]), t3 = _mm256_unpackhi_ps (v[h + 2], v[h + 3]);
        s[h] = _mm256_shuffle_ps (t0, t2, 0x44);
        s[h + 1] = _mm256_shuffle_ps (t0, t2, 0xEE);
        s[h + 2] = _mm256_shuffle_ps (t1, t3, 0x44);
        s[h + 3] = _mm256_shuffle_ps (t1, t3, 0xEE);
    }
    for (int l = 0; l < 4; ++l)
    {
        _mm256_storeu_ps (out + 8 * reversed[l], _mm256_permute2f128_ps (s[l], s[l + 4], 0x20));
        _mm256_storeu_ps (out + 8 * reversed[l + 4], _mm256_permute2f128_ps (s[l], s[l + 4], 0x31));
    }
}

// firstSpansOfHalfReal() and then span 8, eight groups of eight at a time in bin order:
// group 8p is made of the groups of four at 8p and 8p + 4, from x[m], x[m + n/4] and from
// x[m + n/8], x[m + 3n/8], with m = reversed[p] over order - 3 bits. Span 8's butterflies
// are those of runSpans, products with zeros included. eighth % 8 == 0.
__attribute__ ((target ("avx2"))) inline void firstThreeSpansOfHalfReal (const uint32_t* reversed, const float* x,
                                                                        float* real, float* imag, int eighth,
                                                                        float wRe, float wIm, const float* w8Re,
                                                                        const float* w8Im) noexcept
{
    const __m256 vwRe = _mm256_set1_ps (wRe), vwIm = _mm256_set1_ps (wIm);
    const __m256 zero = _mm256_setzero_ps(), sign = _mm256_set1_ps (-0.0f);
    const int quarter = 2 * eighth;
    for (int m = 0; m < eighth; m += 8)
    {
        Lanes g[8];
        for (int half = 0; half < 2; ++half)
        {
            const __m256 a = _mm256_loadu_ps (x + m + half * eighth);
            const __m256 c = _mm256_loadu_ps (x + m + half * eighth + quarter);
            const __m256 vRe = _mm256_mul_ps (c, vwRe), vIm = _mm256_mul_ps (c, vwIm);
            Lanes* group = g + 4 * half;
            group[0] = { _mm256_add_ps (a, c), zero };
            group[1] = { _mm256_add_ps (a, vRe), vIm };
            group[2] = { _mm256_sub_ps (a, c), zero };
            group[3] = { _mm256_sub_ps (a, vRe), _mm256_xor_ps (vIm, sign) };
        }
        for (int k = 0; k < 4; ++k)
            butterfly (g[k], g[k + 4], _mm256_set1_ps (w8Re[k]), _mm256_set1_ps (w8Im[k]));
        const __m256 re[8] = { g[0].re, g[1].re, g[2].re, g[3].re, g[4].re, g[5].re, g[6].re, g[7].re };
        const __m256 im[8] = { g[0].im, g[1].im, g[2].im, g[3].im, g[4].im, g[5].im, g[6].im, g[7].im };
        storeGroupsOfEight (re, reversed + m, real);
        storeGroupsOfEight (im, reversed + m, imag);
    }
}
} // namespace fftkernels::wide
#endif
