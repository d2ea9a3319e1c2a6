#pragma once

#include "ui/ContextMenuControl.h"
#include "ui/ParameterControls.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace amp_ui
{
/** The amp's bypass on the panel: a footswitch with a lamp that is lit while the amp is
    bypassed. A click steps on it. It is attached to the bypass parameter, which a host's
    own bypass switch moves as well, so both always show the same. Component ID "bypass".
    Message thread only. */
class BypassFootswitch : public ContextMenuControl<juce::Button>
{
public:
    explicit BypassFootswitch(Apvts& apvts);

    /** Whether the lamp is lit: the amp is bypassed. */
    bool isLit() const { return getToggleState(); }

    /** The lamp's centre, in the footswitch's own coordinates. */
    juce::Point<float> getLampCentre() const;

    static constexpr int kWidth = 92, kHeight = 20;

    /** The lamp's colour when lit. */
    static const juce::Colour kLampLit;

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    std::unique_ptr<Apvts::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BypassFootswitch)
};
} // namespace amp_ui
