#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{
/** A panel of the editor drawn as a rounded frame, which lays its controls out inside that
    frame. The panel reaches a little beyond its frame, so that the frame's outline is drawn
    whole; clicks that land on the panel itself, not on a control, go on to the editor. */
class FramedPanel : public juce::Component
{
public:
    FramedPanel() { setInterceptsMouseClicks(false, true); }

    /** Places the panel so that its frame covers frameInParent. */
    void setFrameBounds(juce::Rectangle<int> frameInParent)
    {
        setBounds(frameInParent.expanded(kOutlineRoom));
    }

    /** The frame, in the panel's own coordinates. */
    juce::Rectangle<int> getFrame() const { return getLocalBounds().reduced(kOutlineRoom); }

protected:
    void paintFrame(juce::Graphics& g, juce::Colour fill, juce::Colour outline, float cornerSize,
                    float outlineThickness) const
    {
        const auto frame = getFrame().toFloat();
        g.setColour(fill);
        g.fillRoundedRectangle(frame, cornerSize);
        g.setColour(outline);
        g.drawRoundedRectangle(frame, cornerSize, outlineThickness);
    }

private:
    // Half the widest outline, rounded up, and a pixel for its smoothing.
    static constexpr int kOutlineRoom = 2;
};
} // namespace amp_ui
