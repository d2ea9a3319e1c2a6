#pragma once

#include <juce_graphics/juce_graphics.h>

namespace amp_ui
{
/** A font on the default typeface, height in pixels, bold or plain. Every font of the editor
    comes from here (JUCE 7 builds fonts from a height and a style flag). */
inline juce::Font makeFont(float height, bool bold = false)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}
} // namespace amp_ui
