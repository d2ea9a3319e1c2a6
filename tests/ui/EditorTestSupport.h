#pragma once

#include "plugin/CleanAmpProcessor.h"
#include "tests/support/CabinetTestUtils.h"
#include "ui/AmpEditorBase.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <stdexcept>

namespace vandrel::test
{
/** The clean amplifier's processor, prepared, with the stock cabinets installed, and the
    editor it creates. */
struct CleanEditorFixture
{
    CleanEditorFixture()
    {
        processor.prepareToPlay(48000.0, 256);
        EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(20000));
        editor.reset(dynamic_cast<amp_ui::AmpEditorBase*>(processor.createEditor()));
    }

    ~CleanEditorFixture() { editor.reset(); }

    template <typename ComponentType> ComponentType& find(const juce::String& componentID) const
    {
        auto* component = dynamic_cast<ComponentType*>(editor->findChildWithID(componentID));
        if (component == nullptr)
            throw std::runtime_error(("no component " + componentID).toStdString());
        return *component;
    }

    juce::RangedAudioParameter& parameter(const char* id) const { return *processor.apvts.getParameter(id); }

    /** The parameter's value in its own units. */
    float valueOf(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    CleanAmpProcessor processor;
    std::unique_ptr<amp_ui::AmpEditorBase> editor;
};

/** The amplifier's clean colours, for tests that build an editor of their own. */
inline amp_ui::AmpTheme testTheme()
{
    return { juce::Colour(0xFF121110), juce::Colour(0xFF1C1B18), juce::Colour(0xFFC9B896),
             juce::Colour(0xFFD9A441), juce::Colour(0xFFEB7A34), juce::Colour(0xFF1E1D1B),
             juce::Colour(0xFFC9B896), juce::Colour(0xFFF5EBD6), juce::Colour(0xFFF2E8D5),
             juce::Colour(0xFFA69B87), juce::Colour(0xFF100F0E) };
}

/** A short mono impulse-response file recorded at rate, written into folder. */
inline juce::File writeCabinet(const TemporaryFolder& folder, const juce::String& name, std::uint32_t rate)
{
    WavFormat format;
    format.sampleRate = rate;
    std::vector<float> h(512, 0.0f);
    h[0] = 0.8f;
    h[3] = -0.3f;
    return folder.write(name, makeWav(format, { h }));
}

/** A snapshot of the editor as it would be drawn on screen. */
inline juce::Image render(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}
} // namespace vandrel::test
