#pragma once

#include "plugin/parameters/ParameterDefinition.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace amp_ui::params
{
// Audio-thread reads of raw parameter values. A missing pointer or a value that is not a
// finite number gives no value, so the stage keeps its previous setting: a saved state
// can carry "nan", and no range clamp stops a NaN.

inline std::optional<float> read(const std::atomic<float>* raw) noexcept
{
    if (raw == nullptr)
        return std::nullopt;

    const float value = raw->load(std::memory_order_relaxed);
    if (!std::isfinite(value))
        return std::nullopt;

    return value;
}

inline std::optional<float> readClamped(const std::atomic<float>* raw, float lo, float hi) noexcept
{
    if (const auto value = read(raw))
        return std::clamp(*value, lo, hi);

    return std::nullopt;
}

/** A float clamped to the parameter's own range. */
inline std::optional<float> readClamped(const std::atomic<float>* raw,
                                        const ParameterDefinition& definition) noexcept
{
    return readClamped(raw, definition.minimum, definition.maximum);
}

/** A choice's index: truncated toward zero, then kept inside the list of numItems. */
inline std::optional<int> readChoice(const std::atomic<float>* raw, int numItems) noexcept
{
    if (const auto value = read(raw))
    {
        const float truncated = std::trunc(*value);
        return static_cast<int>(std::clamp(truncated, 0.0f, static_cast<float>(numItems - 1)));
    }

    return std::nullopt;
}

/** A toggle counts as on at 0.5 and above. */
inline std::optional<bool> readToggle(const std::atomic<float>* raw) noexcept
{
    if (const auto value = read(raw))
        return *value >= 0.5f;

    return std::nullopt;
}
/** A parameter's value as its kind reads it: a float clamped to its range, a choice's index,
    a toggle as 1 (on) or 0. */
inline std::optional<float> readAs(const ParameterDefinition& definition,
                                   const std::atomic<float>* raw) noexcept
{
    switch (definition.kind)
    {
    case ParameterKind::Choice:
        if (const auto index = readChoice(raw, definition.numItems))
            return static_cast<float>(*index);
        return std::nullopt;
    case ParameterKind::Toggle:
        if (const auto on = readToggle(raw))
            return *on ? 1.0f : 0.0f;
        return std::nullopt;
    case ParameterKind::Float:
        break;
    }
    return readClamped(raw, definition);
}
} // namespace amp_ui::params
