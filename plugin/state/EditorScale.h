#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** The editor's scale, which belongs to the instance rather than to a sound: 1 is the window
    at its designed size, and the state and the standalone application's settings keep it as
    text. */
namespace amp_ui::EditorScale
{
inline constexpr float kMinimum = 0.75f;
inline constexpr float kMaximum = 2.0f;
inline constexpr float kDefault = 1.0f;

/** The scales the editor's menu offers. */
inline constexpr std::array<float, 5> kMenuScales { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f };

/** A scale within the limits; a value that is not a finite number gives the default. */
float clamp(double scale) noexcept;

/** A stored scale: a number ("1.5"), clamped to the limits; anything else (empty, "150 %",
    "nan") gives the default. */
float fromText(const juce::String& text);

/** The shortest text that reads back as the same scale. */
juce::String toText(float scale);
} // namespace amp_ui::EditorScale
