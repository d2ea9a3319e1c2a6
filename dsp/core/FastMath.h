#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace amp_dsp::maths
{
/** The transcendental functions of the circuit stages, in double precision without calls
    into libm: polynomial kernels after exact range reduction, with error bounds far below
    what can be heard (exp and log within 1e-12 relative, tanh within 1e-12 absolute,
    tested). A build with VANDREL_EXACT_MATH uses the standard library's functions instead,
    as the reference the fast ones are measured against. */

#if VANDREL_EXACT_MATH
inline constexpr bool exact = true;
#else
inline constexpr bool exact = false;
#endif

namespace detail
{
/** 2^n for an integer n in [-1022, 1023], exactly. */
inline double powerOfTwo(std::int64_t n) noexcept
{
    const std::uint64_t bits = static_cast<std::uint64_t>(n + 1023) << 52;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

/** e^r for |r| <= ln(2) / 2: Taylor series to r^11 (error below 1e-15 relative). */
inline double expKernel(double r) noexcept
{
    constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0, c6 = 1.0 / 720.0,
                     c7 = 1.0 / 5040.0, c8 = 1.0 / 40320.0, c9 = 1.0 / 362880.0, c10 = 1.0 / 3628800.0,
                     c11 = 1.0 / 39916800.0;
    // Estrin's scheme: fewer dependent steps than Horner's in a latency-bound chain.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double p01 = 1.0 + r;
    const double p23 = c2 + c3 * r;
    const double p45 = c4 + c5 * r;
    const double p67 = c6 + c7 * r;
    const double p89 = c8 + c9 * r;
    const double p1011 = c10 + c11 * r;
    const double q0 = p01 + p23 * r2;
    const double q1 = p45 + p67 * r2;
    const double q2 = p89 + p1011 * r2;
    return q0 + (q1 + q2 * r4) * r4;
}
} // namespace detail

/** e^x. Below about -708 the result is 0, above about 709.7 it is infinite; NaN stays NaN. */
inline double exp(double x) noexcept
{
    if constexpr (exact)
        return std::exp(x);

    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2High = 0.693147180369123816490; // ln 2 split so that n * ln2High is exact
    constexpr double ln2Low = 1.90821492927058770002e-10;

    if (!(x > -708.0))
        return x != x ? x : 0.0;
    if (x > 709.7)
        return HUGE_VAL;

    // Rounded to the nearest integer by the addition of 1.5 * 2^52 (exact below 2^51).
    constexpr double rounder = 6755399441055744.0;
    const double n = (x * log2e + rounder) - rounder;
    const double r = (x - n * ln2High) - n * ln2Low;
    return detail::expKernel(r) * detail::powerOfTwo(static_cast<std::int64_t>(n));
}

/** The natural logarithm; 0 gives -infinity, a negative number or NaN gives NaN. */
inline double log(double x) noexcept
{
    if constexpr (exact)
        return std::log(x);

    if (!(x > 0.0) || x == HUGE_VAL)
        return x == 0.0 ? -HUGE_VAL : (x == HUGE_VAL ? x : std::numeric_limits<double>::quiet_NaN());

    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    std::int64_t exponent = static_cast<std::int64_t>((bits >> 52) & 0x7ff);
    if (exponent == 0)
    {
        // Subnormal: scale into the normal range first.
        const double scaled = x * 18014398509481984.0; // 2^54
        std::memcpy(&bits, &scaled, sizeof bits);
        exponent = static_cast<std::int64_t>((bits >> 52) & 0x7ff) - 54;
    }
    exponent -= 1023;

    // m in [sqrt(1/2), sqrt(2)), x = m 2^exponent.
    bits = (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++exponent;
    }

    // log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172: odd series to s^17.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double p0 = 2.0 + (2.0 / 3.0) * s2;
    const double p1 = (2.0 / 5.0) + (2.0 / 7.0) * s2;
    const double p2 = (2.0 / 9.0) + (2.0 / 11.0) * s2;
    const double p3 = (2.0 / 13.0) + (2.0 / 15.0) * s2;
    const double p4 = 2.0 / 17.0;
    const double series = p0 + (p1 + (p2 + (p3 + p4 * s4) * s4) * s4) * s4;

    constexpr double ln2High = 0.693147180369123816490;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    const auto e = static_cast<double>(exponent);
    return (e * ln2High + s * series) + e * ln2Low;
}

/** x^y for x > 0 (as e^(y log x)); 0^y is 0 for y > 0. */
inline double pow(double x, double y) noexcept
{
    if constexpr (exact)
        return std::pow(x, y);

    if (x == 0.0 && y > 0.0)
        return 0.0;
    return maths::exp(y * maths::log(x));
}

/** tanh x, odd and bounded by 1; NaN stays NaN. Branch-free apart from its clamps: the
    nonlinear stages call it on every sample. */
inline double tanh(double x) noexcept
{
    if constexpr (exact)
        return std::tanh(x);

    // tanh a = (1 - e) / (1 + e) with e = e^(-2a) in (0, 1]: nothing overflows, and near 0
    // the error stays below 2e-16 absolute. From a = 19.1 on, e is below half an ulp of 1
    // and the result is 1 exactly.
    constexpr double highest = 19.1;
    const double a = std::abs(x);
    const double y = -2.0 * (a > highest ? highest : a); // NaN passes

    // e^y = 2^n e^r: n = y log2(e) rounded (by the addition of 1.5 * 2^52, which leaves n in
    // the low bits), r = y - n ln 2 in [-ln(2) / 2, ln(2) / 2].
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2High = 0.693147180369123816490;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double rounder = 6755399441055744.0;
    const double shifted = y * log2e + rounder;
    const double n = shifted - rounder;
    const double r = (y - n * ln2High) - n * ln2Low;
    std::uint64_t nBits, rounderBits;
    std::memcpy(&nBits, &shifted, sizeof nBits);
    std::memcpy(&rounderBits, &rounder, sizeof rounderBits);
    const std::uint64_t scaleBits = (nBits - rounderBits + 1023u) << 52; // n in [-56, 0]
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    const double e = detail::expKernel(r) * scale;

    return std::copysign((1.0 - e) / (1.0 + e), x);
}
} // namespace amp_dsp::maths
