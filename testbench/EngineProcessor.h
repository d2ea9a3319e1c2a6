#pragma once

#include "plugin/AmpPluginProcessorBase.h"

#include <memory>

namespace vandrel::test
{
/** The common processor with only the shared parameters, driving whatever engine it is
    given: the chain around an engine, without any particular amplifier. */
class EngineProcessor : public amp_ui::AmpPluginProcessorBase
{
public:
    explicit EngineProcessor(std::unique_ptr<amp_dsp::AmpEngine> engine)
        : AmpPluginProcessorBase("Test Amp", makeLayout(), std::move(engine))
    {
    }

    static ParameterLayout makeLayout()
    {
        ParameterLayout layout;
        addCommonParameters(layout);
        return layout;
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void pushAmpParameters() override { }
};
} // namespace vandrel::test
