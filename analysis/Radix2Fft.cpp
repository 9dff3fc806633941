#include "analysis/Radix2Fft.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// One run of butterflies of a span: u' = u + x w, x' = u - x w. The four runs never overlap,
// which lets the compiler vectorise the loop.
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

void Radix2Fft::transform (float* real, float* imag, bool inverse) const noexcept
{
    const int n = size;

    for (size_t p = 0; p + 1 < swapPairs.size(); p += 2)
    {
        const uint32_t i = swapPairs[p], j = swapPairs[p + 1];
        std::swap (real[i], real[j]);
        std::swap (imag[i], imag[j]);
    }

    const float* tableRe = inverse ? inverseRe.data() : forwardRe.data();
    const float* tableIm = inverse ? inverseIm.data() : forwardIm.data();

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
