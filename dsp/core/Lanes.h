#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/** The arithmetic of the stages' block loops for one double, or for two side by side as the
    two lanes of one computation (GCC's and Clang's vector types: SSE2 on any x86-64). A loop
    written once over a value type V serves one channel (V a double) and two (V two doubles):
    each operation below gives in every lane what the scalar one gives, to the bit, so that
    two channels worked as two lanes sound exactly as worked one after the other. The plain
    operators (+ - * / and comparisons) already do; these are the ones that need care. */
namespace amp_dsp::lanes
{
using Double2 = double __attribute__((vector_size(16)));
using Mask2 = std::int64_t __attribute__((vector_size(16)));

/** True for the two-lane type. */
template <typename V> inline constexpr bool isPair = std::is_same_v<V, Double2>;

template <typename V> constexpr V broadcast(double x) noexcept
{
    if constexpr (isPair<V>)
        return V { x, x };
    else
        return x;
}

/** The two lanes of a pair. */
constexpr Double2 pair(double first, double second) noexcept
{
    return Double2 { first, second };
}

inline double select(bool m, double a, double b) noexcept
{
    return m ? a : b;
}

template <typename M> Double2 select(M m, Double2 a, Double2 b) noexcept
{
    const auto mask = reinterpret_cast<Mask2>(m);
    return reinterpret_cast<Double2>((reinterpret_cast<Mask2>(a) & mask)
                                     | (reinterpret_cast<Mask2>(b) & ~mask));
}

/** True where a condition holds in every lane. */
inline bool all(bool m) noexcept
{
    return m;
}

inline bool all(Mask2 m) noexcept
{
    return m[0] != 0 && m[1] != 0;
}

inline bool isFinite(double x) noexcept
{
    return std::isfinite(x);
}

inline auto isFinite(Double2 x) noexcept
{
    return x - x == Double2 { 0.0, 0.0 }; // not a number for infinities and not-a-numbers
}

inline double abs(double x) noexcept
{
    return std::abs(x);
}

inline Double2 abs(Double2 x) noexcept
{
    constexpr auto magnitude = static_cast<std::int64_t>(0x7fffffffffffffffULL);
    return reinterpret_cast<Double2>(reinterpret_cast<Mask2>(x) & Mask2 { magnitude, magnitude });
}

/** std::min's choice, b < a ? b : a, lane by lane: SSE2's minimum takes its first operand
    exactly where it is below the second. */
inline double min(double a, double b) noexcept
{
    return b < a ? b : a;
}

inline Double2 min(Double2 a, Double2 b) noexcept
{
#if defined(__SSE2__)
    return _mm_min_pd(b, a);
#else
    return select(b < a, b, a);
#endif
}

/** std::max's choice, a < b ? b : a, lane by lane. */
inline double max(double a, double b) noexcept
{
    return a < b ? b : a;
}

inline Double2 max(Double2 a, Double2 b) noexcept
{
#if defined(__SSE2__)
    return _mm_max_pd(b, a);
#else
    return select(a < b, b, a);
#endif
}

/** std::clamp's choice, v < lo ? lo : (hi < v ? hi : v), for lo <= hi (a value that is not a
    number stays one). For one double, std::clamp itself: the compiler then branches, which
    costs a feedback path nothing while the branch is predicted, where a select would add its
    latency to every sample. */
inline double clamp(double v, double lo, double hi) noexcept
{
    return std::clamp(v, lo, hi);
}

inline Double2 clamp(Double2 v, double lo, double hi) noexcept
{
    return max(min(v, broadcast<Double2>(hi)), broadcast<Double2>(lo));
}

/** A scalar function of each lane. */
template <typename F> double map(double x, F&& f) noexcept
{
    return f(x);
}

template <typename F> Double2 map(Double2 x, F&& f) noexcept
{
    return Double2 { f(x[0]), f(x[1]) };
}

/** 0 where `keep` holds in every lane, else `f()` (whose lanes that hold are not used). */
template <typename F> double unlessAll(bool keep, F&& f) noexcept
{
    return keep ? 0.0 : f();
}

template <typename M, typename F> Double2 unlessAll(M keep, F&& f) noexcept
{
    return keep[0] && keep[1] ? Double2 { 0.0, 0.0 } : f();
}
} // namespace amp_dsp::lanes
