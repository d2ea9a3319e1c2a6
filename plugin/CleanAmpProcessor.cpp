#include "plugin/CleanAmpProcessor.h"

#include "plugin/ParameterIDs.h"
#include "plugin/ParameterReads.h"

namespace
{
namespace ids = amp_ui::ParameterIDs;
using Engine = amp_dsp::CleanAmpEngine;
using amp_ui::ParameterKind;
using amp_ui::ParameterSpec;

constexpr ParameterSpec knob(const char* id, const char* name, float defaultValue)
{
    return { id, name, ParameterKind::Float, 0.0f, 10.0f, 0.05f, 0.0f, defaultValue, "" };
}

constexpr std::array<CleanAmpProcessor::AmpParameter, CleanAmpProcessor::kNumAmpParameters> kAmpParameters { {
    { Engine::volume, knob(ids::cleanVolume, "Volume", 4.2f) },
    { Engine::treble, knob(ids::cleanTreble, "Treble", 5.8f) },
    { Engine::bass, knob(ids::cleanBass, "Bass", 5.0f) },
    { Engine::reverb, knob(ids::cleanReverb, "Reverb", 2.5f) },
    { Engine::tremoloSpeed, knob(ids::cleanTremSpeed, "Trem Speed", 4.5f) },
    { Engine::tremoloIntensity, knob(ids::cleanTremIntensity, "Trem Intensity", 0.0f) },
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
    : AmpPluginProcessorBase("Vandrel Clean", createParameterLayout(), std::make_unique<Engine>())
{
    for (size_t i = 0; i < ampParams.size(); ++i)
        ampParams[i] = apvts.getRawParameterValue(kAmpParameters[i].spec.id);
}

CleanAmpProcessor::ParameterLayout CleanAmpProcessor::createParameterLayout()
{
    ParameterLayout layout;
    for (const auto& parameter : kAmpParameters)
        layout.add(amp_ui::makeParameter(parameter.spec));

    addCommonParameters(layout);
    return layout;
}

juce::AudioProcessorEditor* CleanAmpProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void CleanAmpProcessor::pushAmpParameters()
{
    auto* engine = getEngine();
    if (engine == nullptr)
        return;

    for (size_t i = 0; i < ampParams.size(); ++i)
        if (const auto value = amp_ui::params::read(ampParams[i]))
            engine->setParameter(kAmpParameters[i].engineIndex, *value * kKnobToEngineScale);
}
