#pragma once

#include "plugin/CleanAmpProcessor.h"
#include "tests/support/CabinetTestUtils.h"
#include "ui/AmpEditorBase.h"
#include "ui/CleanAmpEditor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace vandrel::test
{
/** The component with the given ID inside another, at any depth. */
inline juce::Component* findDescendant(juce::Component& parent, const juce::String& componentID)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == componentID)
            return child;
        if (auto* found = findDescendant(*child, componentID))
            return found;
    }
    return nullptr;
}

/** Every component inside another, at any depth, parents before their children. */
inline std::vector<juce::Component*> descendantsOf(juce::Component& parent)
{
    std::vector<juce::Component*> all;
    for (auto* child : parent.getChildren())
    {
        all.push_back(child);
        const auto below = descendantsOf(*child);
        all.insert(all.end(), below.begin(), below.end());
    }
    return all;
}

/** A component's bounds in the coordinates of one that holds it. */
inline juce::Rectangle<int> boundsIn(const juce::Component& holder, const juce::Component& component)
{
    return holder.getLocalArea(&component, component.getLocalBounds());
}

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
        auto* component = dynamic_cast<ComponentType*>(findDescendant(*editor, componentID));
        if (component == nullptr)
            throw std::runtime_error(("no component " + componentID).toStdString());
        return *component;
    }

    /** Where a component of the editor lies in the editor. */
    juce::Rectangle<int> boundsOf(const juce::String& componentID) const
    {
        return boundsIn(*editor, find<juce::Component>(componentID));
    }

    juce::RangedAudioParameter& parameter(const char* id) const { return *processor.apvts.getParameter(id); }

    /** The parameter's value in its own units. */
    float valueOf(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    CleanAmpProcessor processor;
    std::unique_ptr<amp_ui::AmpEditorBase> editor;
};

/** The clean amplifier's colours, for tests that build an editor of their own. */
inline const amp_ui::AmpTheme& testTheme()
{
    return amp_ui::CleanAmpEditor::theme();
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

/** A press and release of the right button in the middle of the component. */
inline void rightClick(juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys right(juce::ModifierKeys::rightButtonModifier);
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), centre, right,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                                 &component, now, centre, now, 1, false);
    component.mouseDown(event);
    component.mouseDrag(event.withNewPosition(centre.translated(0.0f, -40.0f)));
    component.mouseUp(event.withNewPosition(centre));
}

/** A snapshot of the editor as it would be drawn on screen. */
inline juce::Image render(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}
} // namespace vandrel::test
