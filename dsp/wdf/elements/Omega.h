#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

/** Fast approximations of log, exp and the Wright omega function, used by the diode roots.
    omega(x) solves w + ln(w) = x; the diode equations reduce to it. */
namespace amp_dsp::wdft
{
namespace detail
{
/** Cubic c0 + c1 x + c2 x^2 + c3 x^3, evaluated in two independent halves. */
template <typename T> constexpr T cubic(T x, T c0, T c1, T c2, T c3) noexcept
{
    return (c0 + c1 * x) + (c2 + c3 * x) * (x * x);
}

template <typename T> struct FloatBits;

template <> struct FloatBits<double>
{
    using Int = std::uint64_t;
    static constexpr int mantissaBits = 52;
    static constexpr int exponentBias = 1023;
    static constexpr Int exponentMask = 0x7ffull;
};

template <> struct FloatBits<float>
{
    using Int = std::uint32_t;
    static constexpr int mantissaBits = 23;
    static constexpr int exponentBias = 127;
    static constexpr Int exponentMask = 0xffu;
};

template <typename T> typename FloatBits<T>::Int toBits(T x) noexcept
{
    typename FloatBits<T>::Int bits;
    std::memcpy(&bits, &x, sizeof(x));
    return bits;
}

template <typename T> T fromBits(typename FloatBits<T>::Int bits) noexcept
{
    T x;
    std::memcpy(&x, &bits, sizeof(x));
    return x;
}
} // namespace detail

/** log2(m) for m in [1, 2], cubic fit. */
template <typename T> constexpr T log2Approx(T m) noexcept
{
    return detail::cubic(m, T(-2.213475204444817), T(3.148297929334117), T(-1.098865286222744),
                         T(0.1640425613334452));
}

/** 2^f for f in [0, 1], cubic fit (exact at both ends). */
template <typename T> constexpr T pow2Approx(T f) noexcept
{
    return detail::cubic(f, T(1), T(0.6931471805599453), T(0.2274112777602189), T(0.07944154167983575));
}

/** Natural log of a positive normal number: exponent read from the bits, mantissa through
    the cubic. Absolute error below 4e-3. */
template <typename T> T logApprox(T x) noexcept
{
    static_assert(std::is_floating_point_v<T>);
    using Bits = detail::FloatBits<T>;
    using Int = typename Bits::Int;
    constexpr Int mantissaMask = (Int(1) << Bits::mantissaBits) - 1;
    const Int bits = detail::toBits(x);
    const auto exponent = int((bits >> Bits::mantissaBits) & Bits::exponentMask) - Bits::exponentBias;
    const T mantissa
        = detail::fromBits<T>((bits & mantissaMask) | (Int(Bits::exponentBias) << Bits::mantissaBits));
    constexpr T ln2 = T(0.69314718055994530942);
    return ln2 * (T(exponent) + log2Approx(mantissa));
}

/** e^x, relative error below 1e-3. Results are floored at 2^-126 (never 0); arguments that
    are not numbers give that floor too. */
template <typename T> T expApprox(T x) noexcept
{
    static_assert(std::is_floating_point_v<T>);
    using Bits = detail::FloatBits<T>;
    using Int = typename Bits::Int;
    constexpr T log2e = T(1.44269504088896340736);
    constexpr T lowest = T(-126);
    constexpr T highest = T(Bits::exponentBias);
    T t = log2e * x;
    t = t > lowest ? t : lowest; // also catches NaN
    t = t < highest ? t : highest;
    const auto whole = static_cast<int>(t); // truncates towards zero
    const int exponent = t < T(0) ? whole - 1 : whole;
    const T fraction = t - T(exponent); // in [0, 1]
    const T scale = detail::fromBits<T>(Int(exponent + Bits::exponentBias) << Bits::mantissaBits);
    return scale * pow2Approx(fraction);
}

/** Crudest Wright omega: max(x, 0). */
template <typename T> constexpr T omega1(T x) noexcept
{
    return x > T(0) ? x : T(0);
}

/** Wright omega, piecewise: 0, a cubic, then x. */
template <typename T> constexpr T omega2(T x) noexcept
{
    constexpr T lower = T(-3.684303659906469);
    constexpr T upper = T(1.972967391708859);
    if (x < lower)
        return T(0);
    if (x > upper)
        return x;
    return detail::cubic(x, T(5.836596684310648e-1), T(4.451353886588814e-1), T(1.126446405111627e-1),
                         T(9.451797158780131e-3));
}

/** Wright omega, piecewise: 0, a cubic up to 8, then x - ln(x). */
template <typename T> T omega3(T x) noexcept
{
    constexpr T lower = T(-3.341459552768620);
    constexpr T upper = T(8);
    if (x < lower)
        return T(0);
    if (x < upper)
        return detail::cubic(x, T(6.313183464296682e-1), T(3.631952663804445e-1), T(4.775931364975583e-2),
                             T(-1.314293149877800e-3));
    return x - logApprox(x);
}

/** Wright omega: omega3 refined by one Newton-type step on w = e^(x - w). Absolute error
    below 1.2e-3 up to x = -3.35 and at most 4.5e-2 above (worst near x = 7 and x = 8);
    relative error below 1.4e-3 from x = 16 on. */
template <typename T> T omega4(T x) noexcept
{
    const T y = omega3(x);
    return y - (y - expApprox(x - y)) / (y + T(1));
}

/** The diode roots' default way to evaluate the Wright omega function. */
struct Omega4
{
    template <typename T> static T omega(T x) noexcept { return omega4(x); }
};
} // namespace amp_dsp::wdft
