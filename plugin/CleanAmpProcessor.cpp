#include "plugin/CleanAmpProcessor.h"

#include "dsp/CleanAmpEngine.h"
#include "plugin/ParameterIDs.h"
#include "plugin/ParameterReads.h"

namespace
{
namespace ids = amp_ui::ParameterIDs;

// Engine parameter index i is fed from kAmpParameterIDs[i].
constexpr std::array<const char*, CleanAmpProcessor::kNumAmpParameters> kAmpParameterIDs {
    ids::cleanVolume, ids::cleanTreble,    ids::cleanBass,
    ids::cleanReverb, ids::cleanTremSpeed, ids::cleanTremIntensity,
};

constexpr float kKnobToEngineScale = 0.1f;
} // namespace

CleanAmpProcessor::CleanAmpProcessor()
    : AmpPluginProcessorBase("Vandrel Clean", createParameterLayout(),
                             std::make_unique<amp_dsp::CleanAmpEngine>())
{
    for (size_t i = 0; i < ampParams.size(); ++i)
        ampParams[i] = apvts.getRawParameterValue(kAmpParameterIDs[i]);
}

CleanAmpProcessor::ParameterLayout CleanAmpProcessor::createParameterLayout()
{
    ParameterLayout layout;

    const auto addKnob = [&layout](const char* id, const char* name, float defaultValue)
    {
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> { 0.0f, 10.0f, 0.05f },
            defaultValue));
    };

    addKnob(ids::cleanVolume, "Volume", 4.2f);
    addKnob(ids::cleanTreble, "Treble", 5.8f);
    addKnob(ids::cleanBass, "Bass", 5.0f);
    addKnob(ids::cleanReverb, "Reverb", 2.5f);
    addKnob(ids::cleanTremSpeed, "Trem Speed", 4.5f);
    addKnob(ids::cleanTremIntensity, "Trem Intensity", 0.0f);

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
            engine->setParameter(static_cast<int>(i), *value * kKnobToEngineScale);
}
