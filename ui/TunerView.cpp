/*
 * Draws a tuner panel and ties its two controls to the TunerFeed. setShown() turns the analysis
 * and the feed on or off together, and refresh() copies the latest result into `reading`, which
 * paint(), the colour and the texts all draw from. The slider and the mute button write to the
 * feed when the user changes them, and refresh() reads the feed back into them. The view has no
 * timer of its own, so once shown it moves on only when refresh() is called again.
 */
#include "ui/TunerView.h"

#include "ui/EditorStyle.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
using amp_dsp::tuner::ReferencePitch;
using amp_dsp::tuner::TunerReading;

// Half the span of the scale. The tick loop in paint() has its own -50 and 50, so the two must
// change together.
constexpr double kScaleCents = 50.0;

// In the view's own coordinates: the note at the left, the scale in the middle, the
// reference and the mute at the right.
const juce::Rectangle<float> kNoteArea { 0.0f, 6.0f, 200.0f, 104.0f };
const juce::Rectangle<int> kHzArea { 0, 112, 200, 24 };
constexpr float kNoteFont = 78.0f, kOctaveFont = 34.0f, kHzFont = 16.0f;
constexpr float kScaleLeft = 226.0f, kScaleWidth = 430.0f, kScaleTop = 30.0f, kScaleHeight = 64.0f;
// The left edge and width repeat kScaleLeft and kScaleWidth, which keeps the cents text centred
// under the scale.
const juce::Rectangle<int> kCentsArea { 226, 112, 430, 24 };
constexpr float kCentsFont = 17.0f, kTickFont = 10.5f;
const juce::Rectangle<int> kReferenceLabelArea { 690, 20, 190, 16 };
const juce::Rectangle<int> kReferenceArea { 690, 40, 150, 26 };
const juce::Rectangle<int> kMuteArea { 686, 86, 194, 26 };

const juce::Colour kInTune { 0xFF3DDC84 };
const juce::Colour kScaleLine { 0xFF6B6358 };
constexpr float kHeldAlpha = 0.55f;

/** A number with its sign and one decimal, never "-0.0". */
juce::String signedOneDecimal(double value)
{
    // Rounding keeps the sign of a zero: -0.04 gives -0.4, then -0.0, which could print a minus.
    // As -0.0 equals 0.0, the test below catches it and the text becomes "+0.0".
    double rounded = std::round(value * 10.0) / 10.0;
    if (rounded == 0.0)
        rounded = 0.0;
    return (rounded >= 0.0 ? "+" : "") + juce::String(rounded, 1);
}
} // namespace

void TunerView::ReferenceSlider::lookAndFeelChanged()
{
    // The base class makes the buttons, so it has to run before they can be found among the
    // children and titled.
    juce::Slider::lookAndFeelChanged();
    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            button->setTitle(button->getButtonText() == "+" ? "Raise the reference" : "Lower the reference");
}

// The feed and the theme are kept as references and must outlive the view: the destructor may
// still switch the feed off, and paint() reads the theme's colours.
TunerView::TunerView(TunerFeed& tunerFeed, const AmpTheme& ampTheme)
    : feed(tunerFeed), theme(ampTheme), analysis(tunerFeed)
{
    setComponentID("tuner_view");
    setVisible(false);

    EditorStyle::styleSectionLabel(referenceLabel, "REFERENCE A4");
    referenceLabel.setComponentID("tuner_reference.label");
    addAndMakeVisible(referenceLabel);

    reference.setComponentID("tuner_reference");
    reference.setTitle("Reference A4");
    reference.setSliderStyle(juce::Slider::IncDecButtons);
    reference.lookAndFeelChanged();
    reference.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, kReferenceArea.getHeight());
    // The range comes before the value, because a slider limits setValue() to its range and the
    // default one ends at 10.
    reference.setRange(ReferencePitch::kMinimumHz, ReferencePitch::kMaximumHz, 1.0);
    reference.setTextValueSuffix(" Hz");
    reference.setDoubleClickReturnValue(true, ReferencePitch::kDefaultHz);
    // Set silently and before the callback is in place, so that loading the feed's value does not
    // write it back.
    reference.setValue(feed.getReferenceHz(), juce::dontSendNotification);
    reference.onValueChange = [this] { feed.setReferenceHz(reference.getValue()); };
    addAndMakeVisible(reference);

    mute.setComponentID("tuner_mute");
    mute.setButtonText("Mute while tuning");
    mute.setTitle("Mute while tuning");
    mute.setToggleState(feed.getMuteWhileTuning(), juce::dontSendNotification);
    // A toggle button changes its state before onClick runs, so this passes on the new state.
    mute.onClick = [this] { feed.setMuteWhileTuning(mute.getToggleState()); };
    addAndMakeVisible(mute);
}

TunerView::~TunerView()
{
    setShown(false);
}

void TunerView::setShown(bool shouldShow)
{
    // A repeated call does nothing, which keeps each start paired with one stop and makes the
    // destructor's call harmless on a hidden view.
    if (shouldShow == shown)
        return;

    shown = shouldShow;
    if (shown)
    {
        // The analysis runs before the feed is switched on, and hiding goes in the reverse order,
        // so the feed is on only between start() and stop().
        analysis.start();
        feed.setOn(true);
    }
    else
    {
        // No mute outlives the view.
        feed.setOn(false);
        analysis.stop();
    }
    // Blanked both ways, so that the last note of an earlier showing is not taken for a current
    // one.
    reading = {};
    setVisible(shown);
    refresh();
}

void TunerView::refresh()
{
    // The settings may have come back with a restored state.
    if (!reference.isMouseButtonDown())
        reference.setValue(feed.getReferenceHz(), juce::dontSendNotification);
    mute.setToggleState(feed.getMuteWhileTuning(), juce::dontSendNotification);

    // A hidden view still brings its controls up to date, but keeps its blank reading.
    if (!shown)
        return;

    const auto latest = analysis.getLatestReading();
    const bool changed
        = latest.state != reading.state || latest.hz != reading.hz || latest.note.cents != reading.note.cents;
    // Stored before the repaint is asked for, since paint() draws from this member.
    reading = latest;
    if (changed)
        repaint();
}

// paint() draws the name and octave separately in two sizes, so a change to this text does not
// alter the large note.
juce::String TunerView::noteText(const TunerReading& r)
{
    if (!r.hasNote())
        return "-";
    return juce::String(r.note.name()) + juce::String(r.note.octave);
}

juce::String TunerView::centsText(const TunerReading& r)
{
    return r.hasNote() ? signedOneDecimal(r.note.cents) + " cents" : juce::String();
}

juce::String TunerView::hzText(const TunerReading& r)
{
    return r.hasNote() ? juce::String(r.hz, 2) + " Hz" : juce::String();
}

juce::Rectangle<float> TunerView::scaleArea() const
{
    return { kScaleLeft, kScaleTop, kScaleWidth, kScaleHeight };
}

juce::Point<float> TunerView::needleTip(double cents) const
{
    const auto area = scaleArea();
    // Maps -50..50 to 0..1: +4 cents gives 54 / 100 = 0.54, so x = 226 + 0.54 * 430 = 458.2. A
    // deviation of +80 is held at the right end, x = 656.
    const double share = (std::clamp(cents, -kScaleCents, kScaleCents) + kScaleCents) / (2.0 * kScaleCents);
    return { area.getX() + static_cast<float>(share) * area.getWidth(), area.getY() };
}

juce::Colour TunerView::readingColour() const
{
    if (!reading.hasNote())
        return EditorStyle::kSectionText;
    // The limit counts as in tune, and the unrounded value is tested: 2.04 cents reads "+2.0
    // cents" but keeps the accent colour.
    const auto colour = std::abs(reading.note.cents) <= kInTuneCents ? kInTune : theme.accent;
    return reading.state == TunerReading::State::held ? colour.withAlpha(kHeldAlpha) : colour;
}

// The areas are fixed and do not scale with the component. They reach x = 880 and y = 136, so a
// smaller view cuts them off.
void TunerView::resized()
{
    referenceLabel.setBounds(kReferenceLabelArea);
    reference.setBounds(kReferenceArea);
    mute.setBounds(kMuteArea);
}

void TunerView::paint(juce::Graphics& g)
{
    const auto colour = readingColour();

    // The note, its octave smaller beside it.
    if (reading.hasNote())
    {
        const juce::String name(reading.note.name());
        const juce::String octave(reading.note.octave);
        const auto big = makeFont(kNoteFont, true), small = makeFont(kOctaveFont, true);
        // Both parts are measured together, so the pair is centred as one and the octave starts
        // where the name ends, on the same baseline.
        const float width = big.getStringWidthFloat(name) + small.getStringWidthFloat(octave);
        const float left = kNoteArea.getCentreX() - width * 0.5f;
        const float baseline = kNoteArea.getBottom() - 14.0f;
        g.setColour(colour);
        g.setFont(big);
        g.drawSingleLineText(name, juce::roundToInt(left), juce::roundToInt(baseline));
        g.setFont(small);
        g.drawSingleLineText(octave, juce::roundToInt(left + big.getStringWidthFloat(name)),
                             juce::roundToInt(baseline));
    }
    else
    {
        g.setColour(colour);
        g.setFont(makeFont(kNoteFont * 0.6f, true));
        g.drawText("-", kNoteArea, juce::Justification::centred, false);
    }
    g.setFont(makeFont(kHzFont));
    g.setColour(reading.hasNote() ? theme.text : EditorStyle::kSectionText);
    g.drawText(reading.hasNote() ? hzText(reading) : juce::String("no note"), kHzArea,
               juce::Justification::centred, false);

    // The scale: the in-tune zone, ticks every 10 cents, labels every 25.
    const auto area = scaleArea();
    // The zone's edges come from needleTip(), as do the ticks and the needle, so they cannot drift
    // apart. Two cents either way spans x = 432.4 to 449.6.
    const float zoneLeft = needleTip(-kInTuneCents).x, zoneRight = needleTip(kInTuneCents).x;
    g.setColour(kInTune.withAlpha(0.22f));
    g.fillRect(juce::Rectangle<float>(zoneLeft, area.getY(), zoneRight - zoneLeft, area.getHeight()));
    g.setColour(kScaleLine);
    g.drawHorizontalLine(juce::roundToInt(area.getBottom()), area.getX(), area.getRight());
    g.setFont(makeFont(kTickFont, true));
    for (int cents = -50; cents <= 50; cents += 5)
    {
        const float x = needleTip(cents).x;
        // Zero gets the full height, multiples of 10 a long tick and the others a short one. So 25
        // has a label over a short tick.
        const float length = cents == 0 ? area.getHeight() : (cents % 10 == 0 ? 14.0f : 7.0f);
        // Set again for each tick, because drawing a label leaves its own colour behind.
        g.setColour(cents == 0 ? theme.text : kScaleLine);
        g.drawLine(x, area.getBottom() - length, x, area.getBottom(), cents == 0 ? 2.0f : 1.0f);
        if (cents % 25 == 0)
        {
            g.setColour(EditorStyle::kSectionText);
            const auto label = cents > 0 ? "+" + juce::String(cents) : juce::String(cents);
            g.drawText(label, juce::Rectangle<float>(x - 20.0f, area.getBottom() + 2.0f, 40.0f, 12.0f),
                       juce::Justification::centred, false);
        }
    }
    g.setColour(EditorStyle::kSectionText);
    g.drawText("FLAT", juce::Rectangle<float>(area.getX(), area.getY() - 18.0f, 60.0f, 14.0f),
               juce::Justification::centredLeft, false);
    g.drawText("SHARP", juce::Rectangle<float>(area.getRight() - 60.0f, area.getY() - 18.0f, 60.0f, 14.0f),
               juce::Justification::centredRight, false);

    // The needle, with a head above the scale.
    if (reading.hasNote())
    {
        const auto tip = needleTip(reading.note.cents);
        g.setColour(colour);
        g.drawLine(tip.x, area.getBottom(), tip.x, tip.y, 3.0f);
        juce::Path head;
        head.addTriangle(tip.x - 7.0f, tip.y - 9.0f, tip.x + 7.0f, tip.y - 9.0f, tip.x, tip.y);
        g.fillPath(head);
    }

    // Without a note the cents text is empty, so nothing is drawn here.
    g.setColour(colour);
    g.setFont(makeFont(kCentsFont, true));
    g.drawText(centsText(reading), kCentsArea, juce::Justification::centred, false);
}
} // namespace amp_ui
