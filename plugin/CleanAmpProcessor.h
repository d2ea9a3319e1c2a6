#pragma once

#include "dsp/clean/CleanAmpEngine.h"
#include "plugin/AmpPluginProcessorBase.h"

#include <array>

/** The clean amplifier: its six front-panel parameters, its engine and its editor, on
    top of the common processor. */
class CleanAmpProcessor : public amp_ui::AmpPluginProcessorBase
{
public:
    CleanAmpProcessor();

    /** The amp's six parameters, the twelve common ones, then the bypass. */
    static ParameterLayout createParameterLayout();

    juce::AudioProcessorEditor* createEditor() override;

    /** Sends the six knob positions (0 to 10) to the engine on its 0 to 1 scale. */
    void pushAmpParameters() override;

    int levelDirection(const juce::String& parameterID) const override;

private:
    std::array<std::atomic<float>*, amp_dsp::CleanAmpEngine::numParameters> ampParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CleanAmpProcessor)
};
