#pragma once

// The Kaiser window's one special function, shared by the filters that design themselves
// with it (the decimator's half-band low-pass, the resampler's windowed sinc).
// J. F. Kaiser, "Nonrecursive digital filter design using the I0-sinh window function",
// Proc. IEEE Int. Symp. Circuits and Systems, 1974.
namespace kaiser
{
// Zeroth-order modified Bessel function of the first kind, by its power series.
inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64; ++k)
    {
        const double ratio = x / (2.0 * k);
        term *= ratio * ratio;
        sum += term;
        if (term < 1.0e-14 * sum)
            break;
    }
    return sum;
}
} // namespace kaiser
