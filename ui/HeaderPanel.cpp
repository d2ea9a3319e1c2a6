/*
 * Paints the header at fixed pixel places and keeps its child controls, the preset bar and the two
 * oversampling boxes, which resized sets beside the painted parts. refresh is meant to be called
 * repeatedly: it hands the time to the preset bar and stores the sag reading in shownSagDb. paint
 * reads that field later, through paintSagMeter, and sagFillWidth turns it into pixels both there
 * and in refresh's test for a repaint.
 */
#include "ui/HeaderPanel.h"

#include "plugin/parameters/ParameterIDs.h"
#include "ui/EditorStyle.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
namespace ids = ParameterIDs;

const juce::Colour kBand { 0xFF0F1115 };

const juce::Rectangle<float> kTitleArea { 52.0f, 10.0f, 420.0f, 26.0f };
constexpr float kTitleFont = 22.0f;

constexpr float kSubtitleFont = 12.0f;
constexpr float kSubtitleSqueeze = 0.9f; // the narrowest the subtitle's letters may be drawn
const juce::Rectangle<int> kSubtitleArea { 52, 36, 440, 18 };

// Right of the title: the preset bar, then the B+ SAG meter, then oversampling.
const juce::Rectangle<int> kPresetBarArea { 240, 6, 320, 54 };

constexpr float kSagFullScaleDb = 4.5f; // the meter is full at this much sag
const juce::Rectangle<float> kSagCaption { 572.0f, 8.0f, 130.0f, 13.0f };
const juce::Rectangle<float> kSagTrack { 572.0f, 22.0f, 130.0f, 22.0f };
const juce::Rectangle<int> kSagRepaintArea { 572, 20, 140, 26 };
constexpr float kSagCaptionFont = 10.0f;
constexpr float kSagCorner = 4.0f;

const juce::Rectangle<int> kOversamplingLabelArea { 716, 8, 204, 14 };
const juce::Rectangle<int> kOversamplingFactorArea { 716, 24, 60, 26 };
const juce::Rectangle<int> kOversamplingModeArea { 780, 24, 140, 26 };
} // namespace

// The two texts are copied, but the theme is kept by reference and read at each paint, so it must
// outlive the panel.
HeaderPanel::HeaderPanel(Apvts& apvts, PresetManager& presets, const AmpTheme& ampTheme,
                         const juce::String& titleText, const juce::String& subtitleText)
    : theme(ampTheme), title(titleText), subtitle(subtitleText), presetBar(presets)
{
    setComponentID("header");

    EditorStyle::styleSectionLabel(oversamplingLabel, "OVERSAMPLING");
    oversamplingLabel.setComponentID("oversampling_label");
    addAndMakeVisible(oversamplingLabel);
    setUpChoiceBox(*this, apvts, osFactor, ids::osFactor, "Oversampling factor");
    setUpChoiceBox(*this, apvts, osMode, ids::osMode, "Oversampling filter");

    addAndMakeVisible(presetBar);
    presetBar.setInterceptsMouseClicks(false, true);
}

void HeaderPanel::resized()
{
    presetBar.setBounds(kPresetBarArea);
    oversamplingLabel.setBounds(kOversamplingLabelArea);
    osFactor.box.setBounds(kOversamplingFactorArea);
    osMode.box.setBounds(kOversamplingModeArea);
}

void HeaderPanel::refresh(float sagDb, juce::uint32 nowMs)
{
    presetBar.refresh(nowMs);
    // Compared as widths, not as dB: going from -5 to -6 dB leaves the bar full at 130 pixels and
    // asks for no repaint. repaint just marks the area, so paint runs after shownSagDb has its new
    // value.
    if (sagFillWidth(sagDb) != sagFillWidth(shownSagDb))
        repaint(kSagRepaintArea);
    shownSagDb = sagDb;
}

void HeaderPanel::paint(juce::Graphics& g)
{
    g.setColour(kBand);
    g.fillRect(0, 0, getWidth(), kHeight);

    // Pilot light: a glow, then the lamp.
    g.setGradientFill(juce::ColourGradient(theme.accent.brighter(0.5f), 26.0f, 32.0f,
                                           theme.accent.withAlpha(0.0f), 48.0f, 32.0f, true));
    g.fillEllipse(6.0f, 12.0f, 40.0f, 40.0f);
    g.setColour(theme.accent);
    g.fillEllipse(19.0f, 25.0f, 14.0f, 14.0f);

    g.setColour(juce::Colours::white);
    g.setFont(makeFont(kTitleFont, true));
    g.drawText(title, kTitleArea, juce::Justification::centredLeft, true);

    // The subtitle ends before the preset bar's buttons: a long one is drawn smaller and a little
    // narrower rather than cut short.
    auto font = makeFont(kSubtitleFont);
    const float needed = font.getStringWidthFloat(subtitle) * kSubtitleSqueeze;
    // needed is the width at the full squeeze. A subtitle 600 pixels wide needs 540, so its height
    // falls from 12 to about 9.8, and squeezed to 0.9 it then fills the 440 pixels.
    if (needed > static_cast<float>(kSubtitleArea.getWidth()))
        font = font.withHeight(kSubtitleFont * static_cast<float>(kSubtitleArea.getWidth()) / needed);
    g.setColour(EditorStyle::kSectionText);
    g.setFont(font);
    g.drawFittedText(subtitle, kSubtitleArea, juce::Justification::centredLeft, 1, kSubtitleSqueeze);

    paintSagMeter(g);
}

float HeaderPanel::sagFillWidth(float sagDb) noexcept
{
    // Tested first, because std::clamp would hand a NaN on and the fill would get a NaN width.
    if (!std::isfinite(sagDb))
        return 0.0f;
    // Sag arrives as a negative reading: -2.25 dB is half of 4.5, which fills 65 of the track's
    // 130 pixels.
    const float share = std::clamp(-sagDb / kSagFullScaleDb, 0.0f, 1.0f);
    // At 0 dB the negation gives minus zero, which clamp lets through; max returns plain zero for
    // it.
    return std::max(0.0f, share * kSagTrack.getWidth());
}

void HeaderPanel::paintSagMeter(juce::Graphics& g) const
{
    g.setColour(EditorStyle::kSectionText);
    g.setFont(makeFont(kSagCaptionFont, true));
    g.drawText("B+ SAG", kSagCaption, juce::Justification::centredLeft, true);

    g.setColour(EditorStyle::kMeterTrack);
    g.fillRoundedRectangle(kSagTrack, kSagCorner);
    g.setColour(theme.accent);
    g.fillRoundedRectangle(kSagTrack.withWidth(sagFillWidth(shownSagDb)), kSagCorner);
}
} // namespace amp_ui
