/*
 * Builds a row of knobs from a fixed table, spreads them evenly across the frame and sets a peak
 * meter beside two of them. The table's order is the order on screen, and its parameter IDs also
 * serve to find the knobs that get a meter. Levels are not measured here: the caller passes peaks
 * and the time to updateMeters, which hands them on to the meters.
 */
#include "ui/CommonRow.h"

#include "plugin/parameters/ParameterIDs.h"

#include <algorithm>

namespace amp_ui
{
namespace
{
namespace ids = ParameterIDs;

const juce::Colour kFill { 0xFF181B21 };
const juce::Colour kOutline { 0xFF303642 };
constexpr float kCorner = 8.0f, kOutlineThickness = 1.0f;
const juce::Colour kKnobText { 0xFFFFFFFF };
const juce::Colour kMeterBar { 0xFF8DB86B };

// Across the frame, inside a margin; within its column a knob keeps a margin of its own.
constexpr int kRowMargin = 12, kKnobMargin = 6;
// From the frame's top.
constexpr int kLabelTop = 10, kLabelHeight = 18;
constexpr int kKnobTop = 28, kKnobHeight = 80;

constexpr int kDialInset = 4; // the look and feel draws the dial this far inside the slider
constexpr int kMeterWidth = 8, kMeterGap = 10;

struct CommonKnob
{
    const char* paramID;
    const char* caption;
};

// Left to right.
constexpr CommonKnob kCommonKnobs[] = {
    { ids::inputGain, "INPUT" },  { ids::gateThreshold, "GATE" }, { ids::postHpf, "POST HPF" },
    { ids::postLpf, "POST LPF" }, { ids::outputLevel, "OUTPUT" },
};
} // namespace

CommonRow::CommonRow(Apvts& apvts, juce::Colour meterHotColour)
    : inputMeter(kMeterBar, meterHotColour), outputMeter(kMeterBar, meterHotColour)
{
    setComponentID("common_row");
    for (const auto& knob : kCommonKnobs)
        knobs.push_back(makeKnob(*this, apvts, knob.paramID, knob.caption, kKnobText));

    inputMeter.setComponentID("input_meter");
    outputMeter.setComponentID("output_meter");
    addAndMakeVisible(inputMeter);
    addAndMakeVisible(outputMeter);
}

void CommonRow::paint(juce::Graphics& g)
{
    paintFrame(g, kFill, kOutline, kCorner, kOutlineThickness);
}

void CommonRow::resized()
{
    const auto frame = getFrame();
    const auto row = frame.reduced(kRowMargin, 0);
    // Whole pixels per column; the remainder stays empty at the right. A frame 900 wide leaves a
    // row of 876, so with five knobs a column is 175 and a knob 163 wide, with 1 px over. The
    // division relies on the constructor having filled knobs.
    const int g = row.getWidth() / static_cast<int>(knobs.size());
    const int w = std::max(0, g - 2 * kKnobMargin);
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const int x = row.getX() + static_cast<int>(i) * g + kKnobMargin;
        knobs[i]->label.setBounds(x, frame.getY() + kLabelTop, w, kLabelHeight);
        knobs[i]->slider.setBounds(x, frame.getY() + kKnobTop, w, kKnobHeight);
    }

    // The meters are placed from the sliders' bounds, so this has to follow the loop above.
    placeMeterBeside(inputMeter, ids::inputGain);
    placeMeterBeside(outputMeter, ids::outputLevel);
}

void CommonRow::placeMeterBeside(PeakMeter& meter, const juce::String& paramID)
{
    // As tall as the knob's dial, just right of its cap.
    const auto knob = std::find_if(knobs.begin(), knobs.end(),
                                   [&](const auto& c) { return c->slider.getComponentID() == paramID; });
    // The search goes by the slider's component ID, so it depends on that being the parameter's
    // ID. Without a match the meter keeps the bounds it had, which are empty at first.
    if (knob == knobs.end())
        return;

    const auto dial = (*knob)->slider.getBounds().withTrimmedBottom(kKnobValueBoxHeight).reduced(kDialInset);
    // The dial is round, so the shorter side of its area sets the radius. An area 155 wide and 54
    // high gives 27, and the meter then starts 27 + 10 = 37 px right of the dial's centre, however
    // wide the column is.
    const int radius = std::min(dial.getWidth(), dial.getHeight()) / 2;
    meter.setBounds(dial.getCentreX() + radius + kMeterGap, dial.getY(), kMeterWidth, dial.getHeight());
}

void CommonRow::updateMeters(float inputPeak, float outputPeak, juce::uint32 nowMs)
{
    inputMeter.update(inputPeak, nowMs);
    outputMeter.update(outputPeak, nowMs);
}
} // namespace amp_ui
