#include "plugin/AmpPluginProcessorBase.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/EditorTestSupport.h"
#include "ui/BypassFootswitch.h"
#include "ui/TunerView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using amp_dsp::tuner::TunerReading;
using amp_ui::TunerView;
using vandrel::test::CleanEditorFixture;
using vandrel::test::pumpMessagesUntil;
namespace ids = amp_ui::ParameterIDs;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

/** Saves a picture under the build folder, for anyone to look at. */
void savePicture(const juce::Image& image, const char* name)
{
    const auto file = juce::File(VANDREL_BUILD_DIR).getChildFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

testing::AssertionResult near(juce::Colour drawn, juce::Colour expected, int tolerance)
{
    const auto close = [&](juce::uint8 a, juce::uint8 b) { return std::abs(int(a) - int(b)) <= tolerance; };
    if (close(drawn.getRed(), expected.getRed()) && close(drawn.getGreen(), expected.getGreen())
        && close(drawn.getBlue(), expected.getBlue()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
        << "drawn " << drawn.toDisplayString(true) << ", expected " << expected.toDisplayString(true);
}

/** An editor with the tuner shown by its button. */
struct TunerFixture : CleanEditorFixture
{
    TunerFixture()
    {
        find<juce::TextButton>("tuner_button").triggerClick();
        EXPECT_TRUE(pumpMessagesUntil([&] { return view().isShown(); }, 2000));
    }

    TunerView& view() { return find<TunerView>("tuner_view"); }

    /** Plays a plucked-free steady tone into the processor for a while; returns the output. */
    juce::AudioBuffer<float> play(double hz, double seconds)
    {
        const int total = static_cast<int>(seconds * kRate);
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int start = 0; start < total; start += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const auto x = static_cast<float>(
                    0.3 * std::sin(juce::MathConstants<double>::twoPi * hz * (start + i) / kRate));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            processor.processBlock(buffer, midi);
            peak = std::max(peak, buffer.getMagnitude(0, kBlock));
        }
        lastPeak = peak;
        return buffer;
    }

    /** Waits for the view to show a live reading near hz. */
    bool showsLive(double hz)
    {
        return pumpMessagesUntil(
            [&]
            {
                editor->refresh(juce::Time::getMillisecondCounter());
                const auto& r = view().getShownReading();
                return r.state == TunerReading::State::live && std::abs(r.hz - hz) < 0.2;
            },
            3000);
    }

    float lastPeak = 0.0f;
};

TEST(TunerView, TextsNameTheNoteWithSharpsAndSignTheCents)
{
    struct Case
    {
        TunerReading::State state;
        double hz;
        int index, octave;
        double cents;
        const char *note, *cents_, *frequency;
    };
    using S = TunerReading::State;
    const Case cases[] = {
        { S::live, 82.4069, 4, 2, 0.0, "E2", "+0.0 cents", "82.41 Hz" },
        { S::held, 138.59, 1, 3, -23.46, "C#3", "-23.5 cents", "138.59 Hz" },
        { S::live, 61.74, 11, 1, -0.04, "B1", "+0.0 cents", "61.74 Hz" }, // never "-0.0"
        { S::live, 1318.5, 4, 6, 31.0, "E6", "+31.0 cents", "1318.50 Hz" },
        { S::none, 0.0, 0, 0, 0.0, "-", "", "" },
    };
    for (const auto& c : cases)
    {
        TunerReading r;
        r.state = c.state;
        r.hz = c.hz;
        r.note.index = c.index;
        r.note.octave = c.octave;
        r.note.cents = c.cents;
        EXPECT_EQ(TunerView::noteText(r), c.note);
        EXPECT_EQ(TunerView::centsText(r), c.cents_);
        EXPECT_EQ(TunerView::hzText(r), c.frequency);
    }
}

// The TUNER button shows the tuner where the knobs were, reading what the amp receives; the
// needle is green in tune and the accent colour out of it; the reference and the mute go
// straight into the processor's tuner.
TEST(TunerView, ShowsTheNoteOfAToneInPlaceOfTheKnobsAndSetsTheFeed)
{
    TunerFixture f;
    auto& tuner = f.processor.getTuner();
    auto& view = f.view();
    EXPECT_TRUE(tuner.isOn());
    EXPECT_TRUE(view.getAnalysis().isRunning());
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(f.find<juce::TextButton>("tuner_button").getToggleState());
    for (const char* knob : { ids::cleanVolume, ids::cleanTreble, ids::cleanTremIntensity })
    {
        EXPECT_FALSE(f.find<juce::Slider>(knob).isVisible()) << knob;
        EXPECT_FALSE(f.find<juce::Label>(juce::String(knob) + ".label").isVisible()) << knob;
    }
    EXPECT_TRUE(f.find<juce::Component>(ids::bypass).isVisible()) << "the footswitch stays";
    EXPECT_TRUE(f.find<juce::Component>(ids::inputGain).isVisible()) << "the other panels stay";

    // In tune, and 31 cents sharp, against A4 = 440 Hz.
    struct Tone
    {
        double cents;
        juce::Colour needle;
        const char* picture;
    };
    const Tone tones[] = { { 0.0, juce::Colour(0xFF3DDC84), "editor-tuner.png" },
                           { 31.0, juce::Colour(0xFFEB7A34), "editor-tuner-sharp.png" } };
    for (const auto& tone : tones)
    {
        SCOPED_TRACE(tone.cents);
        const double hz = 110.0 * std::pow(2.0, tone.cents / 1200.0);
        f.play(hz, 0.6);
        ASSERT_TRUE(f.showsLive(hz));
        const auto& reading = view.getShownReading();
        EXPECT_EQ(TunerView::noteText(reading), "A2");
        EXPECT_NEAR(reading.note.cents, tone.cents, 0.5);

        const auto image = vandrel::test::render(*f.editor);
        savePicture(image, tone.picture);
        const auto tip = f.editor->getLocalPoint(&view, view.needleTip(reading.note.cents).toInt());
        EXPECT_TRUE(near(image.getPixelAt(tip.x, tip.y + 20), tone.needle, 24)) << "needle";
    }

    // The reference and the mute, set in the view, are the tuner's.
    auto& reference = f.find<juce::Slider>("tuner_reference");
    EXPECT_EQ(reference.getValue(), 440.0);
    reference.setValue(432.0, juce::sendNotificationSync);
    EXPECT_EQ(tuner.getReferenceHz(), 432.0);
    f.play(110.0, 0.4);
    ASSERT_TRUE(pumpMessagesUntil(
        [&]
        {
            f.editor->refresh(juce::Time::getMillisecondCounter());
            return std::abs(view.getShownReading().note.cents - 1200.0 * std::log2(110.0 / 108.0)) < 0.5;
        },
        3000))
        << "110 Hz is A2 +31.8 cents when A4 is 432 Hz";

    auto& mute = f.find<juce::ToggleButton>("tuner_mute");
    EXPECT_TRUE(mute.getToggleState()) << "on by default";
    f.play(110.0, 0.1);
    EXPECT_EQ(f.lastPeak, 0.0f) << "muted while tuning, after the fade";
    mute.triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([&] { return !tuner.getMuteWhileTuning(); }, 2000));
    f.play(110.0, 0.1);
    EXPECT_GT(f.lastPeak, 0.01f);

    // Settings restored with a state show in the view.
    tuner.setReferenceHz(445.0);
    tuner.setMuteWhileTuning(true);
    f.editor->refresh(juce::Time::getMillisecondCounter());
    EXPECT_EQ(reference.getValue(), 445.0);
    EXPECT_TRUE(mute.getToggleState());
}

// Hidden, the tuner costs nothing: no analysis, no feed; a pedal that switches it shows it;
// an editor closed while it shows leaves no mute behind.
TEST(TunerView, RunsOnlyWhileShownAndFollowsAPedal)
{
    auto f = std::make_unique<TunerFixture>();
    auto& tuner = f->processor.getTuner();
    auto& button = f->find<juce::TextButton>("tuner_button");
    button.triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([&] { return !f->view().isShown(); }, 2000));
    EXPECT_FALSE(tuner.isOn());
    EXPECT_FALSE(f->view().getAnalysis().isRunning());
    EXPECT_FALSE(f->view().isVisible());
    EXPECT_TRUE(f->find<juce::Slider>(ids::cleanVolume).isVisible());

    tuner.setOn(true); // as the tuner's pedal does
    f->editor->refresh(juce::Time::getMillisecondCounter());
    EXPECT_TRUE(f->view().isShown());
    EXPECT_TRUE(f->view().getAnalysis().isRunning());
    EXPECT_TRUE(button.getToggleState());
    EXPECT_FALSE(f->find<juce::Slider>(ids::cleanVolume).isVisible());

    f->editor.reset();
    EXPECT_FALSE(tuner.isOn());
}

// The footswitch is the bypass parameter: stepping on it bypasses the amp and lights its
// lamp, and the host's bypass shows on it.
TEST(BypassFootswitch, IsTheBypassParameterAndLightsItsLamp)
{
    CleanEditorFixture f;
    auto& footswitch = f.find<amp_ui::BypassFootswitch>(ids::bypass);
    auto& parameter = *f.processor.getBypassParameter();
    EXPECT_FALSE(footswitch.isLit());

    const auto lampIn = [&](const juce::Image& image)
    {
        const auto centre = f.editor->getLocalPoint(&footswitch, footswitch.getLampCentre().toInt());
        return image.getPixelAt(centre.x, centre.y);
    };
    const auto dark = lampIn(vandrel::test::render(*f.editor));
    EXPECT_FALSE(near(dark, amp_ui::BypassFootswitch::kLampLit, 40));

    footswitch.triggerClick();
    ASSERT_TRUE(pumpMessagesUntil([&] { return f.valueOf(ids::bypass) >= 0.5f; }, 2000));
    EXPECT_TRUE(footswitch.isLit());
    footswitch.setState(juce::Button::buttonNormal);
    const auto lit = vandrel::test::render(*f.editor);
    savePicture(lit, "editor-bypass.png");
    EXPECT_TRUE(near(lampIn(lit), amp_ui::BypassFootswitch::kLampLit, 8));

    // The host's bypass switch, on its own thread's terms: the panel follows.
    parameter.setValueNotifyingHost(0.0f);
    ASSERT_TRUE(pumpMessagesUntil([&] { return !footswitch.isLit(); }, 2000));
    EXPECT_EQ(f.valueOf(ids::bypass), 0.0f);
}
} // namespace
