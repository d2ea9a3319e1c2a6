/*
 * Shows the recorder's state in a strip: a record button with a lamp, the take's time, the free
 * space or takes folder, and a note. show() turns a status into strings and asks for a repaint
 * only when one of them changes; resized() works out where they go, and paint() draws the stored
 * strings there. A click only runs the callback given to the constructor, so the button looks
 * different only after a later show() brings a new state.
 */
#include "app/RecorderStrip.h"

#include "ui/AmpFonts.h"

namespace amp_ui
{
namespace
{
const juce::Colour kBackground { 0xFF161513 };
const juce::Colour kRule { 0xFF2E2B26 };
const juce::Colour kText { 0xFFF2E8D5 };
const juce::Colour kQuietText { 0xFFA69B87 };
const juce::Colour kProblemText { 0xFFEB7A34 };
const juce::Colour kLampLit { 0xFFFF3B2E };
const juce::Colour kLampWaiting { 0xFF8A4A1E };
const juce::Colour kLampOff { 0xFF3A1E1A };

constexpr int kButtonWidth = 68;
constexpr int kTimeWidth = 70;
constexpr int kSpaceWidth = 230;
constexpr int kGap = 10;
} // namespace

/** REC with its lamp; a toggle for screen readers. */
class RecorderStrip::RecordButton final : public juce::Button
{
public:
    RecordButton() : juce::Button("Record")
    {
        setTitle("Record");
        setTooltip("Record the dry input and the amp (Ctrl+R)");
        // The toggle state follows the recorder through setLamp(), so a click that starts no take
        // does not leave the button on.
        setClickingTogglesState(false);
        setWantsKeyboardFocus(false);
    }

    void setLamp(DeviceTakeRecorder::State newState)
    {
        if (state == newState)
            return;
        state = newState;
        // Waiting counts as off. A notification here would act as a click and run onClick,
        // toggling the take from a mere display update.
        setToggleState(state == DeviceTakeRecorder::State::recording, juce::dontSendNotification);
        repaint();
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        const auto bounds = getLocalBounds().toFloat().reduced(2.0f, 3.0f);
        g.setColour(kText.withAlpha(down ? 0.35f : highlighted ? 0.25f : 0.15f));
        g.fillRoundedRectangle(bounds, 4.0f);
        g.setColour(kQuietText.withAlpha(0.6f));
        g.drawRoundedRectangle(bounds, 4.0f, 1.0f);

        // The lamp scales with the button: at a height of 30 the bounds are 24 high and the lamp
        // 13.2 wide, with its left edge 8 inside them.
        const float diameter = bounds.getHeight() * 0.55f;
        const auto lamp = juce::Rectangle<float>(diameter, diameter)
                              .withCentre({ bounds.getX() + 8.0f + diameter * 0.5f, bounds.getCentreY() });
        const auto colour = state == DeviceTakeRecorder::State::recording ? kLampLit
            : state == DeviceTakeRecorder::State::waiting                 ? kLampWaiting
                                                                          : kLampOff;
        // The glow is painted before the lamp, so that the lamp covers its middle.
        if (state == DeviceTakeRecorder::State::recording)
        {
            g.setColour(kLampLit.withAlpha(0.35f));
            g.fillEllipse(lamp.expanded(3.0f));
        }
        g.setColour(colour);
        g.fillEllipse(lamp);

        g.setColour(kText);
        g.setFont(makeFont(13.0f, true));
        g.drawText("REC", bounds.withLeft(lamp.getRight() + 6.0f), juce::Justification::centredLeft, false);
    }

private:
    DeviceTakeRecorder::State state = DeviceTakeRecorder::State::idle;
};

RecorderStrip::RecorderStrip(std::function<void()> onRecordClicked) : button(std::make_unique<RecordButton>())
{
    // Being opaque obliges paint() to cover the whole area, which its fillAll() does.
    setOpaque(true);
    button->onClick = std::move(onRecordClicked);
    addAndMakeVisible(*button);
}

// Defined here because deleting the button needs the complete RecordButton, which this file
// declares.
RecorderStrip::~RecorderStrip() = default;

void RecorderStrip::show(const DeviceTakeRecorder::Status& status, const juce::File& folder)
{
    button->setLamp(status.state);

    const bool recording = status.state == DeviceTakeRecorder::State::recording;
    juce::String time = recording ? DeviceTakeRecorder::formatDuration(status.seconds) : juce::String("-:--");
    juce::String space;
    // While recording, the space text stays empty until a measurement has arrived; the folder is
    // shown only when no take runs.
    if (recording && status.freeBytes.has_value())
        space = juce::File::descriptionOfSizeInBytes(*status.freeBytes) + " free";
    else if (!recording)
    {
        const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        // A folder Takes inside the home folder reads "~/Takes"; the home folder itself is not its
        // own child and appears as a full path.
        space = "Takes: "
            + (folder.isAChildOf(home) ? "~/" + folder.getRelativePathFrom(home) : folder.getFullPathName());
    }

    juce::String note = status.message;
    bool problem = status.messageIsProblem;
    // Gaps take the place of the status message during a take and count as a problem: 3 gaps and
    // 1.5 s give "3 gaps (1.5 s lost): the disk is too slow".
    if (recording && status.gaps > 0)
    {
        note = juce::String(static_cast<int>(status.gaps)) + (status.gaps == 1 ? " gap" : " gaps") + " ("
            + juce::String(status.secondsLost, 1) + " s lost): the disk is too slow";
        problem = true;
    }

    // Comparing the finished strings rather than the status means that frequent calls within the
    // same displayed second cost no repaint.
    if (time != timeText || space != spaceText || note != noteText || problem != noteIsProblem)
    {
        timeText = time;
        spaceText = space;
        noteText = note;
        noteIsProblem = problem;
        repaint();
    }
    // paint() takes the time's colour from this state. Setting it after repaint() is early enough,
    // as that only queues the drawing.
    shown = status;
}

void RecorderStrip::resized()
{
    // Fixed widths are cut from the left and the note gets the rest: it starts at 404, so a strip
    // 800 wide leaves it 390.
    auto area = getLocalBounds().reduced(6, 0);
    button->setBounds(area.removeFromLeft(kButtonWidth));
    area.removeFromLeft(kGap);
    timeArea = area.removeFromLeft(kTimeWidth);
    area.removeFromLeft(kGap);
    spaceArea = area.removeFromLeft(kSpaceWidth);
    area.removeFromLeft(kGap);
    noteArea = area;
}

void RecorderStrip::paint(juce::Graphics& g)
{
    g.fillAll(kBackground);
    g.setColour(kRule);
    g.fillRect(getLocalBounds().removeFromTop(1));

    g.setFont(makeFont(14.0f, true));
    g.setColour(shown.state == DeviceTakeRecorder::State::recording ? kText : kQuietText);
    g.drawText(timeText, timeArea, juce::Justification::centredLeft, false);

    g.setFont(makeFont(13.0f));
    g.setColour(kQuietText);
    // Text too long for its area ends in an ellipsis, which matters for deep folder paths and long
    // messages.
    g.drawText(spaceText, spaceArea, juce::Justification::centredLeft, true);

    g.setColour(noteIsProblem ? kProblemText : kQuietText);
    g.drawText(noteText, noteArea, juce::Justification::centredRight, true);
}
} // namespace amp_ui
