#pragma once

#include "app/DeviceTakeRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace amp_ui
{
/** The standalone window's recording strip, under the amp: the REC button with its lamp
    (lit while recording), the take's elapsed time, the free space left in the takes'
    folder (the folder itself when idle) and the recorder's last message. */
class RecorderStrip final : public juce::Component
{
public:
    static constexpr int kHeight = 30;

    explicit RecorderStrip(std::function<void()> onRecordClicked);
    ~RecorderStrip() override;

    /** Shows the recorder's state; folder is where takes go. */
    void show(const DeviceTakeRecorder::Status& status, const juce::File& folder);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class RecordButton;

    std::unique_ptr<RecordButton> button;
    DeviceTakeRecorder::Status shown;
    juce::String timeText, spaceText, noteText;
    bool noteIsProblem = false;
    juce::Rectangle<int> timeArea, spaceArea, noteArea;
};
} // namespace amp_ui
