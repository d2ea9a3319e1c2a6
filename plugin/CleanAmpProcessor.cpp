#include "plugin/CleanAmpProcessor.h"

#include "plugin/ParameterIDs.h"
#include "plugin/ParameterReads.h"
#include "ui/CleanAmpEditor.h"

namespace
{
namespace ids = amp_ui::ParameterIDs;
using Engine = amp_dsp::CleanAmpEngine;
using amp_ui::ParameterDefinition;
using amp_ui::ParameterKind;

constexpr ParameterDefinition knob(const char* id, const char* name, float defaultValue)
{
    return { id, name, ParameterKind::Float, 0.0f, 10.0f, 0.05f, 0.0f, defaultValue, "" };
}

constexpr std::array<CleanAmpProcessor::AmpParameter, CleanAmpProcessor::kNumAmpParameters> kAmpParameters { {
    { Engine::volume, knob(ids::cleanVolume, "Volume", 4.2f), 1 },
    { Engine::treble, knob(ids::cleanTreble, "Treble", 5.8f), 1 },
    { Engine::bass, knob(ids::cleanBass, "Bass", 5.0f), 1 },
    { Engine::reverb, knob(ids::cleanReverb, "Reverb", 2.5f), 1 },
    { Engine::tremoloSpeed, knob(ids::cleanTremSpeed, "Trem Speed", 4.5f), 0 },
    { Engine::tremoloIntensity, knob(ids::cleanTremIntensity, "Trem Intensity", 0.0f),
      -1 }, // it dips the level
} };

constexpr bool eachKnobDrivesItsOwnIndex()
{
    for (size_t i = 0; i < kAmpParameters.size(); ++i)
        if (static_cast<size_t>(kAmpParameters[i].engineIndex) != i)
            return false;
    return true;
}
static_assert(eachKnobDrivesItsOwnIndex(), "the knobs must be listed in the engine's parameter order");

} // namespace

const std::array<CleanAmpProcessor::AmpParameter, CleanAmpProcessor::kNumAmpParameters>&
CleanAmpProcessor::ampParameters() noexcept
{
    return kAmpParameters;
}

CleanAmpProcessor::CleanAmpProcessor()
    : AmpPluginProcessorBase("Vandrel Clean", createParameterLayout(), std::make_unique<Engine>(),
                             factoryPresets())
{
    for (size_t i = 0; i < ampParams.size(); ++i)
        ampParams[i] = apvts.getRawParameterValue(kAmpParameters[i].definition.id);
}

CleanAmpProcessor::ParameterLayout CleanAmpProcessor::createParameterLayout()
{
    ParameterLayout layout;
    for (const auto& parameter : kAmpParameters)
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

    for (size_t i = 0; i < ampParams.size(); ++i)
        if (const auto value = amp_ui::params::read(playing(ampParams[i])))
            engine->setParameter(kAmpParameters[i].engineIndex, *value * kKnobToEngineScale);
}

int CleanAmpProcessor::levelDirection(const juce::String& parameterID) const
{
    for (const auto& parameter : kAmpParameters)
        if (parameterID == parameter.definition.id)
            return parameter.levelDirection;
    return AmpPluginProcessorBase::levelDirection(parameterID);
}
