#pragma once

#include "ui/FramedPanel.h"
#include "ui/ParameterControls.h"
#include "ui/PeakMeter.h"

#include <memory>
#include <vector>

namespace amp_ui
{
/** The controls every amplifier shares, in one row across its frame: INPUT, GATE, POST HPF,
    POST LPF and OUTPUT, with a peak meter just right of INPUT's cap (the level the amp
    receives) and of OUTPUT's. Message thread only. */
class CommonRow : public FramedPanel
{
public:
    CommonRow(Apvts& apvts, juce::Colour meterHotColour);

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The timer's work: the highest input and output sample magnitudes (linear) since the
        last update. */
    void updateMeters(float inputPeak, float outputPeak, juce::uint32 nowMs);

private:
    void placeMeterBeside(PeakMeter& meter, const juce::String& paramID);

    std::vector<std::unique_ptr<KnobControl>> knobs;
    PeakMeter inputMeter, outputMeter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CommonRow)
};
} // namespace amp_ui
