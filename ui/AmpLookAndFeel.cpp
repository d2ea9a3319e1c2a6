/*
 * Gives the editor's standard controls their colours and draws rotary sliders as shaded knobs. The
 * constructor fills the colour table that the inherited drawing code looks up. drawRotarySlider()
 * paints from back to front: track, value arc, shadow, cap, rim, pointer. The radii follow the
 * shorter side of the slider's area, while the line widths stay fixed.
 */
#include "ui/AmpLookAndFeel.h"

#include <algorithm>

namespace amp_ui
{
namespace
{
constexpr float kAreaInset = 4.0f;
// Strokes are centred on their path: half of the wider one is 1.3, so an inset of 1.5 keeps both
// arcs inside the knob's radius.
constexpr float kTrackInset = 1.5f;
constexpr float kTrackWidth = 2.4f;
constexpr float kValueArcWidth = 2.6f;
// Alphas are out of 255: about 28 % for the track, 45 % for the shadow and 75 % for the rim.
constexpr juce::uint8 kTrackAlpha = 0x47;
constexpr juce::uint8 kShadowAlpha = 0x73;
constexpr juce::uint8 kRimAlpha = 0xBF;
constexpr float kRimWidth = 1.3f;
constexpr float kCapRatio = 0.76f; // cap radius over the knob's radius
constexpr float kPointerWidth = 3.2f;
constexpr float kPointerOuter = 0.88f; // of the cap radius
// Measured inwards from kPointerOuter, so the pointer spans 0.88 down to 0.36 of the cap radius.
constexpr float kPointerLength = 0.52f;
constexpr float kPointerCorner = 1.4f;
const juce::Colour kDisabledArc { 0xFF808080 };
} // namespace

AmpLookAndFeel::AmpLookAndFeel(const AmpTheme& ampTheme) : theme(ampTheme)
{
    setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xFFFFFFFF));
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00000000));
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xFF23272E));
    setColour(juce::ComboBox::textColourId, juce::Colour(0xFFFFFFFF));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0xFF4A5260));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xFF2B303A));
    setColour(juce::TextButton::buttonOnColourId, theme.accent.darker(0.15f));
    setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFFFFFFF));
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xFFFFFFFF));
}

AmpLookAndFeel::~AmpLookAndFeel() = default;

void AmpLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // reduced() keeps the width and height at 0 or more.
    const auto bounds = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(kAreaInset);
    const float cx = bounds.getCentreX();
    const float cy = bounds.getCentreY();
    const float radius = std::min(bounds.getWidth(), bounds.getHeight()) * 0.5f;
    // Linear in the slider's position, which runs from 0 to 1: between -2 and 2 radians, 0.75
    // gives 1.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const float arcRadius = radius - kTrackInset;

    juce::Path track;
    track.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(theme.knobTrack.withAlpha(kTrackAlpha));
    g.strokePath(
        track,
        juce::PathStrokeType(kTrackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::Path valueArc;
    valueArc.addCentredArc(cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(slider.isEnabled() ? theme.accent : kDisabledArc);
    g.strokePath(
        valueArc,
        juce::PathStrokeType(kValueArcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // An area of 60 by 134 is 52 by 126 after the inset, so the radius is 26 and the cap's about
    // 19.8.
    const float k = kCapRatio * radius;

    g.setColour(juce::Colours::black.withAlpha(kShadowAlpha));
    // Shifted right and down; the cap drawn next covers all but a crescent of it.
    g.fillEllipse(cx - k + 1.5f, cy - k + 2.5f, 2.0f * k, 2.0f * k);

    // A radial gradient centred up and to the left of the cap's middle, so the light seems to fall
    // from there.
    g.setGradientFill(juce::ColourGradient(theme.knobBody.brighter(0.22f), cx - 0.5f * k, cy - 0.5f * k,
                                           theme.knobBody.darker(0.35f), cx + 0.6f * k, cy + 0.6f * k, true));
    g.fillEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k);

    g.setColour(theme.knobTrack.withAlpha(kRimAlpha));
    g.drawEllipse(cx - k, cy - k, 2.0f * k, 2.0f * k, kRimWidth);

    juce::Path pointer;
    // Built around the origin and pointing up (negative y), because the rotation below turns about
    // the origin; the move to the knob's centre must come after it.
    pointer.addRoundedRectangle(-kPointerWidth * 0.5f, -kPointerOuter * k, kPointerWidth, kPointerLength * k,
                                kPointerCorner, kPointerCorner, true, true, true, true);
    g.setColour(theme.knobPointer);
    g.fillPath(pointer, juce::AffineTransform::rotation(angle).translated(cx, cy));
}
} // namespace amp_ui
