#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace amp_ui
{
/** A small vertical peak meter with a clip light: the bar shows the peak in dB and falls
    back slowly; the light comes on for a sample at or above full scale and stays on for
    about a second after the last one. It is fed from the editor's timer. */
class PeakMeter : public juce::Component
{
public:
    static constexpr float kFloorDb = -48.0f; // the bottom of the bar
    static constexpr float kFallDbPerSecond = 24.0f;
    static constexpr juce::uint32 kClipHoldMs = 1000;

    PeakMeter(juce::Colour barColour, juce::Colour hotColour);

    /** Takes the highest sample magnitude (linear) seen since the last update, at nowMs
        (juce::Time::getMillisecondCounter()); repaints when what it shows changes. */
    void update(float peak, juce::uint32 nowMs);

    /** The level the bar shows, in dB, no lower than kFloorDb. */
    float getShownDb() const noexcept { return shownDb; }
    bool isClipLit() const noexcept { return clipLit; }

    void paint(juce::Graphics& g) override;

private:
    juce::Colour barColour, hotColour;
    float shownDb = kFloorDb;
    bool clipLit = false;
    bool hasUpdated = false;
    juce::uint32 lastUpdateMs = 0;
    juce::uint32 lastClipMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PeakMeter)
};
} // namespace amp_ui
