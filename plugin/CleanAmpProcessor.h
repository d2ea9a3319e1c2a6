#pragma once

#include "dsp/clean/CleanAmpEngine.h"
#include "plugin/AmpPluginProcessorBase.h"
#include "plugin/ParameterDefinition.h"

#include <array>

/** The clean amplifier: its six front-panel parameters, its engine and its editor, on
    top of the common processor. */
class CleanAmpProcessor : public amp_ui::AmpPluginProcessorBase
{
public:
    CleanAmpProcessor();

    /** The amp's six parameters followed by the twelve common ones. */
    static ParameterLayout createParameterLayout();

    juce::AudioProcessorEditor* createEditor() override;

    /** Sends the six knob positions (0 to 10) to the engine on its 0 to 1 scale. */
    void pushAmpParameters() override;

    int levelDirection(const juce::String& parameterID) const override;

    static constexpr int kNumAmpParameters = amp_dsp::CleanAmpEngine::numParameters;

    /** One front-panel knob: its parameter, the engine parameter it drives, and which way
        the level goes as it is turned up (+1 louder, -1 quieter, 0 neither). */
    struct AmpParameter
    {
        amp_dsp::CleanAmpEngine::Parameter engineIndex;
        amp_ui::ParameterDefinition definition;
        int levelDirection;
    };

    /** The six knobs in host order; entry i drives engine parameter i. */
    static const std::array<AmpParameter, kNumAmpParameters>& ampParameters() noexcept;

    /** The amp's factory presets, which hosts see as its programs. */
    static const std::vector<amp_ui::FactoryPreset>& factoryPresets();

    /** Knob positions run from 0 to 10; the engine takes 0 to 1. */
    static constexpr float kKnobToEngineScale = 0.1f;

private:
    std::array<std::atomic<float>*, kNumAmpParameters> ampParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CleanAmpProcessor)
};
