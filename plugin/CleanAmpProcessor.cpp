/*
 * One parameter table drives the host's layout, the values sent to the engine and the level
 * direction of the amp's own controls. The constructor looks up a raw value pointer per row and
 * pushAmpParameters later walks the same rows, so slot i of ampParams and row i of the table must
 * stay the same parameter.
 */
#include "plugin/CleanAmpProcessor.h"

#include "plugin/parameters/CleanParameters.h"
#include "plugin/parameters/ParameterReads.h"
#include "plugin/state/CleanFactoryPresets.h"
#include "ui/CleanAmpEditor.h"

namespace
{
namespace amp = amp_ui::CleanParameters;
} // namespace

CleanAmpProcessor::CleanAmpProcessor()
    : AmpPluginProcessorBase("Vandrel Clean", createParameterLayout(),
                             std::make_unique<amp_dsp::CleanAmpEngine>(), amp_ui::cleanFactoryPresets())
{
    // The engine's parameter count bounds this loop, so the table needs at least that many rows.
    for (size_t i = 0; i < ampParams.size(); ++i)
        ampParams[i] = apvts.getRawParameterValue(amp::kAll[i].definition.id);
}

CleanAmpProcessor::ParameterLayout CleanAmpProcessor::createParameterLayout()
{
    ParameterLayout layout;
    for (const auto& parameter : amp::kAll)
        layout.add(amp_ui::makeParameter(parameter.definition));

    addCommonParameters(layout);
    return layout;
}

juce::AudioProcessorEditor* CleanAmpProcessor::createEditor()
{
    return new amp_ui::CleanAmpEditor(*this);
}

void CleanAmpProcessor::pushAmpParameters()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;

    // A read that yields no value leaves the engine's setting as it was. A knob at 5 reaches the
    // engine as 0.5.
    for (size_t i = 0; i < ampParams.size(); ++i)
        if (const auto value = amp_ui::params::read(playing(ampParams[i])))
            engine->setParameter(amp::kAll[i].engineIndex, *value * amp::kKnobToEngineScale);
}

int CleanAmpProcessor::levelDirection(const juce::String& parameterID) const
{
    for (const auto& parameter : amp::kAll)
        if (parameterID == parameter.definition.id)
            return parameter.levelDirection;
    return AmpPluginProcessorBase::levelDirection(parameterID);
}
