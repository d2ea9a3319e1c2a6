#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace amp_ui
{
/** The parameter an LV2 host's bypass switch (its lv2:enabled port) writes to, standing in
    for the amp's bypass parameter. JUCE's LV2 wrapper writes the port's state into
    getBypassParameter() before every block: written into the bypass itself, that undid,
    a block later, every other way of switching it (the footswitch, a patch:Set, a restored
    state, a learned pedal). This one moves the bypass only when the port's state changes,
    and at the first write: the host's switch still switches it both ways, and while the
    port holds still the bypass keeps whatever set it last.

    Everything but setValue is the bypass's own, so that a reader sees the bypass as it is.
    setValue is for the wrapper's port writes only: it runs on the audio thread, under the
    processor's callback lock, and sets the bypass with setValueNotifyingHost, so that the
    editor, the host's parameter display and the processor all follow. It allocates nothing;
    the only lock it takes is JUCE's listener lock, which every parameter write takes. */
class HostBypassSwitch final : public juce::AudioProcessorParameter
{
public:
    explicit HostBypassSwitch(juce::AudioProcessorParameter& bypassToMove) : bypass(bypassToMove) { }

    /** The port's write: 1 for the host's bypass on, 0 for off. */
    void setValue(float newValue) override;

    float getValue() const override { return bypass.getValue(); }
    float getDefaultValue() const override { return bypass.getDefaultValue(); }
    juce::String getName(int maximumStringLength) const override
    {
        return bypass.getName(maximumStringLength);
    }
    juce::String getLabel() const override { return bypass.getLabel(); }
    int getNumSteps() const override { return bypass.getNumSteps(); }
    bool isDiscrete() const override { return bypass.isDiscrete(); }
    bool isBoolean() const override { return bypass.isBoolean(); }
    juce::String getText(float value, int maximumStringLength) const override
    {
        return bypass.getText(value, maximumStringLength);
    }
    float getValueForText(const juce::String& text) const override { return bypass.getValueForText(text); }

private:
    juce::AudioProcessorParameter& bypass;

    enum class PortState : std::uint8_t
    {
        unknown,
        enabled,
        bypassed
    };
    PortState port = PortState::unknown; // the port's last write; under the callback lock

    JUCE_DECLARE_NON_COPYABLE(HostBypassSwitch)
};
} // namespace amp_ui
