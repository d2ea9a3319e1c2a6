/*
 * Supplies the common amplifier editor with one amp's colours, texts and knob list, and adds no
 * behaviour of its own. Each of the four is a function-local static, built on first call and
 * shared by all instances, so the constructor can pass them to the base before this class's own
 * part exists, and references to them outlast an editor.
 */
#include "ui/CleanAmpEditor.h"

#include "plugin/parameters/ParameterIDs.h"

namespace amp_ui
{
CleanAmpEditor::CleanAmpEditor(AmpPluginProcessorBase& ampProcessor)
    : AmpEditorBase(ampProcessor, title(), subtitle(), theme(), knobSpecs())
{
}

const AmpTheme& CleanAmpEditor::theme()
{
    // Values go to AmpTheme's fields by position, and as all of them are colours, a swapped pair
    // would still compile.
    static const AmpTheme clean {
        juce::Colour(0xFF121110), // background
        juce::Colour(0xFF1C1B18), // panel
        juce::Colour(0xFFC9B896), // panelOutline
        juce::Colour(0xFFEB7A34), // accent
        juce::Colour(0xFF1E1D1B), // knobBody
        juce::Colour(0xFFC9B896), // knobTrack
        juce::Colour(0xFFF5EBD6), // knobPointer
        juce::Colour(0xFFF2E8D5), // text
        juce::Colour(0xFF100F0E), // cabinetPanel
    };
    return clean;
}

const juce::String& CleanAmpEditor::title()
{
    static const juce::String text { "VANDREL CLEAN" };
    return text;
}

const juce::String& CleanAmpEditor::subtitle()
{
    // UTF-8, with a bullet (U+2022) between the parts.
    static const auto text
        = juce::String::fromUTF8("6V6 Tube Clean  \xe2\x80\xa2  Mid-Scoop Passive Stack  \xe2\x80\xa2  "
                                 "Spring Tank & Optical Pulse  \xe2\x80\xa2  Tube Rectifier Sag");
    return text;
}

const std::vector<AmpKnobSpec>& CleanAmpEditor::knobSpecs()
{
    namespace ids = ParameterIDs;
    static const std::vector<AmpKnobSpec> specs {
        { ids::cleanVolume, "VOLUME" },
        { ids::cleanTreble, "TREBLE" },
        { ids::cleanBass, "BASS" },
        { ids::cleanReverb, "REVERB" },
        { ids::cleanTremSpeed, "TREM SPEED" },
        { ids::cleanTremIntensity, "TREM INTENSITY" },
    };
    return specs;
}
} // namespace amp_ui
