/*
 * Reads and writes the scale as text through one clamp, so both directions keep the same limits.
 */
#include "plugin/state/EditorScale.h"

#include "plugin/state/SavedState.h"

#include <algorithm>
#include <cmath>

namespace amp_ui::EditorScale
{
float clamp(double scale) noexcept
{
    // std::clamp would let NaN through; infinity too gives 1, not the nearer limit.
    if (!std::isfinite(scale))
        return kDefault;
    return static_cast<float>(
        std::clamp(scale, static_cast<double>(kMinimum), static_cast<double>(kMaximum)));
}

float fromText(const juce::String& text)
{
    double scale = 0.0;
    return SavedState::parseFiniteNumber(text, scale) ? clamp(scale) : kDefault;
}

juce::String toText(float scale)
{
    return SavedState::shortestText(clamp(scale));
}
} // namespace amp_ui::EditorScale
