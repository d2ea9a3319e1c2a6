/*
 * Draws a pill-shaped toggle button with a lamp, a caption and a round cap, and ties it to the
 * bypass parameter. The button's toggle state decides what is drawn: a click flips it and the
 * attachment passes it on, while a change of the parameter comes back through the same attachment.
 * No second copy of the bypass state is kept here.
 */
#include "ui/BypassFootswitch.h"

#include "plugin/parameters/ParameterIDs.h"
#include "ui/EditorStyle.h"

namespace amp_ui
{
namespace
{
constexpr float kLampDiameter = 9.0f;
constexpr float kLampInset = 6.0f; // from the left end
constexpr float kCapDiameter = 14.0f; // the switch's round cap at the right end
constexpr float kTextFont = 10.5f;
const juce::Colour kLampDark { 0xFF3A1414 };
const juce::Colour kBody { 0xFF2B303A };
const juce::Colour kBodyOutline { 0xFF4A5260 };
} // namespace

const juce::Colour BypassFootswitch::kLampLit { 0xFFFF3B30 };

BypassFootswitch::BypassFootswitch(Apvts& apvts) : ContextMenuControl<juce::Button>("Bypass")
{
    setComponentID(ParameterIDs::bypass);
    setTitle("Bypass");
    setClickingTogglesState(true);
    // Without the parameter the button still toggles and lights up, but is attached to nothing. As
    // a member of this class, the attachment is destroyed before the Button base it refers to.
    if (apvts.getParameter(ParameterIDs::bypass) != nullptr)
        attachment = std::make_unique<Apvts::ButtonAttachment>(apvts, ParameterIDs::bypass, *this);
}

juce::Point<float> BypassFootswitch::getLampCentre() const
{
    return { kLampInset + kLampDiameter * 0.5f, static_cast<float>(getHeight()) * 0.5f };
}

void BypassFootswitch::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat().reduced(0.5f);
    const float corner = bounds.getHeight() * 0.5f;
    g.setColour(highlighted || down ? kBody.brighter(0.12f) : kBody);
    g.fillRoundedRectangle(bounds, corner);
    g.setColour(kBodyOutline);
    g.drawRoundedRectangle(bounds, corner, 1.0f);

    // The lamp, with a glow when lit.
    const auto lampCentre = getLampCentre();
    const auto lamp = juce::Rectangle<float>(kLampDiameter, kLampDiameter).withCentre(lampCentre);
    if (isLit())
    {
        // The gradient fades out 9 px from the lamp's centre, which is also the radius of the
        // ellipse filled below (4.5 + 4.5), so the glow has no hard edge.
        g.setGradientFill(juce::ColourGradient(kLampLit.withAlpha(0.55f), lampCentre,
                                               kLampLit.withAlpha(0.0f),
                                               lampCentre.translated(kLampDiameter, 0.0f), true));
        g.fillEllipse(lamp.expanded(kLampDiameter * 0.5f));
    }
    g.setColour(isLit() ? kLampLit : kLampDark);
    g.fillEllipse(lamp);

    // The switch's cap: a metal button, pressed in while the mouse holds it.
    const auto cap = juce::Rectangle<float>(kCapDiameter, kCapDiameter)
                         .withCentre({ bounds.getRight() - corner, lampCentre.y })
                         .reduced(down ? 1.0f : 0.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFFE4E7EC), cap.getTopLeft(),
                                           juce::Colour(0xFF6B717C), cap.getBottomRight(), false));
    g.fillEllipse(cap);
    g.setColour(juce::Colour(0xFF1A1D22));
    g.drawEllipse(cap, 1.0f);

    g.setColour(isLit() ? juce::Colours::white : EditorStyle::kSectionText);
    g.setFont(makeFont(kTextFont, true));
    // At the width of 92 the caption runs from 19.5 to 71.5, clear of the lamp, which ends at 15,
    // and of the cap, which starts at 75.
    const auto caption
        = bounds.withTrimmedLeft(kLampInset + kLampDiameter + 4.0f).withTrimmedRight(kCapDiameter + 6.0f);
    g.drawText("BYPASS", caption, juce::Justification::centred, false);
}
} // namespace amp_ui
