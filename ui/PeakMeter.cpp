/*
 * Turns peaks into a falling dB bar and a clip light. update() does all the timing: it works out
 * the new level and light from the time passed and repaints only when they visibly change. paint()
 * draws the stored state and reads no clock.
 */
#include "ui/PeakMeter.h"

#include "ui/EditorStyle.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
constexpr float kHotDb = -6.0f; // the bar's top part is drawn in the hot colour
constexpr float kLightSize = 8.0f;
constexpr float kLightGap = 3.0f;
constexpr float kBarCorner = 1.5f;
const juce::Colour kClipOn { 0xFFFF4A3D };
const juce::Colour kClipOff { 0xFF3A2624 };
} // namespace

PeakMeter::PeakMeter(juce::Colour bar, juce::Colour hot) : barColour(bar), hotColour(hot)
{
    setInterceptsMouseClicks(false, false);
}

void PeakMeter::update(float peak, juce::uint32 nowMs)
{
    // The first update has no earlier time, so no fall is counted. Unsigned subtraction stays
    // right when the millisecond counter wraps.
    const float elapsedSeconds = hasUpdated ? static_cast<float>(nowMs - lastUpdateMs) * 0.001f : 0.0f;
    const float peakDb = peak > 0.0f && std::isfinite(peak) ? juce::Decibels::gainToDecibels(peak) : kFloorDb;
    const float fallen = shownDb - kFallDbPerSecond * elapsedSeconds;
    // A louder peak lifts the bar at once. From -10 dB, 50 ms without sound lowers it by 1.2 dB to
    // -11.2 dB.
    const float newDb = std::clamp(std::max(peakDb, fallen), kFloorDb, 0.0f);

    if (peak >= 1.0f)
        lastClipMs = nowMs;
    const bool newClip = (peak >= 1.0f) || (clipLit && nowMs - lastClipMs < kClipHoldMs);

    hasUpdated = true;
    lastUpdateMs = nowMs;

    if (std::abs(newDb - shownDb) > 0.05f || newClip != clipLit)
    {
        shownDb = newDb;
        clipLit = newClip;
        repaint();
    }
}

void PeakMeter::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat();
    const auto light = area.removeFromTop(kLightSize);
    area.removeFromTop(kLightGap);

    g.setColour(clipLit ? kClipOn : kClipOff);
    g.fillEllipse(light.withSizeKeepingCentre(kLightSize, kLightSize));

    g.setColour(EditorStyle::kMeterTrack);
    g.fillRoundedRectangle(area, kBarCorner);

    // Maps kFloorDb to no height and 0 dB to the full one: -6 dB gives 42/48, or 87.5 percent.
    const auto heightFor = [&](float db) { return area.getHeight() * (db - kFloorDb) / -kFloorDb; };
    const float barHeight = heightFor(shownDb);
    if (barHeight <= 0.0f)
        return;

    const auto bar = area.withTop(area.getBottom() - barHeight);
    g.setColour(barColour);
    g.fillRoundedRectangle(bar, kBarCorner);

    const float hotTop = area.getBottom() - heightFor(kHotDb);
    if (bar.getY() < hotTop)
    {
        g.setColour(hotColour);
        g.fillRoundedRectangle(bar.withBottom(hotTop), kBarCorner);
    }
}
} // namespace amp_ui
