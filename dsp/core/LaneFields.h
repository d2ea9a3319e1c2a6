#pragma once

#include "dsp/core/Lanes.h"

#include <cmath>
#include <cstddef>
#include <type_traits>

/** The fields of a stage's per-sample values, listed once. A struct over a lane value type V
    (a double for one channel, Double2 for two side by side) names each of its fields, with
    what it is, in one static function:

        template <typename F, typename... S> static constexpr void forEachField(F&& f, S&... s)
        {
            f(lanes::constant, s.share...); // set by the settings and the rate
            f(lanes::state, s.stored...);   // carries from one sample to the next
            f(lanes::parts, s.section...);  // a struct that lists its own fields
        }

    f is called with the same field of each struct given. A field is a lane value, a struct
    listing its own, or an array of either. Packing two one-channel structs into a two-lane one,
    unpacking the state again, copying state and clearing it all walk this one list, so that
    a field added to a stage cannot be missed by one of them; listedBytes() lets the struct
    check at compile time that its list names every field. */
namespace amp_dsp::lanes
{
struct Constant
{
};
struct State
{
};
struct Parts
{
};
inline constexpr Constant constant {};
inline constexpr State state {};
inline constexpr Parts parts {};

namespace detail
{
/** Calls `f(kind, field...)` for every lane value of the structs, through parts and arrays. */
template <typename F> struct LeafWalk
{
    F& f;

    template <typename... T> constexpr void operator()(Constant kind, T&... field) const
    {
        leaf(kind, field...);
    }
    template <typename... T> constexpr void operator()(State kind, T&... field) const
    {
        leaf(kind, field...);
    }
    template <typename First, typename... T>
    constexpr void operator()(Parts kind, First& first, T&... rest) const
    {
        using Field = std::remove_const_t<First>;
        if constexpr (std::is_array_v<Field>)
        {
            for (std::size_t i = 0; i < std::extent_v<Field>; ++i)
                (*this)(kind, first[i], rest[i]...);
        }
        else
            Field::forEachField(*this, first, rest...);
    }

    template <typename Kind, typename First, typename... T>
    constexpr void leaf(Kind kind, First& first, T&... rest) const
    {
        using Field = std::remove_const_t<First>;
        if constexpr (std::is_array_v<Field>)
        {
            for (std::size_t i = 0; i < std::extent_v<Field>; ++i)
                leaf(kind, first[i], rest[i]...);
        }
        else
            f(kind, first, rest...);
    }
};

template <typename Kind> inline constexpr bool isState = std::is_same_v<Kind, State>;
} // namespace detail

/** Calls `f(kind, value...)` for each lane value the structs' lists name (the same one of
    each struct), kind being Constant or State. */
template <typename F, typename... S> constexpr void forEachLeaf(F&& f, S&... structs)
{
    detail::LeafWalk<F> walk { f };
    walk(parts, structs...);
}

/** Two one-channel structs side by side as the two lanes of `both`: every field. A field that
    is no lane value (a pointer to a shared table) is the first one's; the two must agree. */
template <typename Both, typename One> void pack(Both& both, const One& first, const One& second) noexcept
{
    forEachLeaf(
        [](auto, auto& lanes, const auto& a, const auto& b)
        {
            if constexpr (isPair<std::decay_t<decltype(lanes)>>)
                lanes = pair(a, b);
            else
                lanes = a;
        },
        both, first, second);
}

/** Each lane's state back into its own struct (constants are left as they are). */
template <typename Both, typename One> void unpack(const Both& both, One& first, One& second) noexcept
{
    forEachLeaf(
        [](auto kind, const auto& lanes, auto& a, auto& b)
        {
            if constexpr (detail::isState<decltype(kind)>)
            {
                a = lanes[0];
                b = lanes[1];
            }
        },
        both, first, second);
}

/** `to` takes over the state of `from` (constants are left as they are). */
template <typename T> void copyState(T& to, const T& from) noexcept
{
    forEachLeaf(
        [](auto kind, auto& a, const auto& b)
        {
            if constexpr (detail::isState<decltype(kind)>)
                a = b;
        },
        to, from);
}

/** Every state value set to 0 (constants are left as they are). */
template <typename T> void clearState(T& s) noexcept
{
    forEachLeaf(
        [](auto kind, auto& a)
        {
            if constexpr (detail::isState<decltype(kind)>)
                a = std::decay_t<decltype(a)> {};
        },
        s);
}

/** The level, about -200 dBFS, below which a stage's state may be taken as having come to
    rest once its input is silent: set to its resting values, it then stays there to the bit. */
inline constexpr double settlingLevel = 1.0e-10;

/** Where every state value lies within `threshold` of its value in `rest` (the state a stage
    settles to in silence), sets it to that value; true when it then equals `rest` in every
    state value (of either sign, for zeros). For one-channel structs of doubles. */
template <typename T> bool settleState(T& s, const T& rest, double threshold) noexcept
{
    bool near = true;
    forEachLeaf(
        [&near, threshold](auto kind, const auto& a, const auto& b)
        {
            if constexpr (detail::isState<decltype(kind)>)
                near = near && std::abs(a - b) < threshold;
        },
        s, rest);
    if (!near)
        return false;
    copyState(s, rest);
    return true;
}

/** settleState() towards all zeros. */
template <typename T> bool settleStateToZero(T& s, double threshold) noexcept
{
    T zero = s;
    clearState(zero);
    return settleState(s, zero, threshold);
}

/** Bytes of the values the struct's list names: its size when the list names every field
    (for a struct of doubles, which has no padding). */
template <typename T> constexpr std::size_t listedBytes() noexcept
{
    T s {};
    std::size_t bytes = 0;
    forEachLeaf([&bytes](auto, const auto& value) { bytes += sizeof(value); }, s);
    return bytes;
}
} // namespace amp_dsp::lanes
