#include "ui/AmpEditorBase.h"

#include "plugin/AmpPluginProcessorBase.h"
#include "plugin/ParameterIDs.h"
#include "ui/AmpFonts.h"

#include <algorithm>
#include <cmath>

namespace amp_ui
{
namespace
{
using Apvts = juce::AudioProcessorValueTreeState;
namespace ids = ParameterIDs;

constexpr int kTimerMs = 50;

// Colours of the editor's own furniture; the amplifier's colours come from its theme.
const juce::Colour kHeaderBand { 0xFF0F1115 };
const juce::Colour kSectionText { 0xFF9AA5B1 };
const juce::Colour kStatusText { 0xFF95A3B3 };
const juce::Colour kMeterTrack { 0xFF20242C };
const juce::Colour kCommonPanel { 0xFF181B21 };
const juce::Colour kCommonOutline { 0xFF303642 };
const juce::Colour kCabinetOutline { 0xFF353C48 };
const juce::Colour kCabinetHeading { 0xFFCFD8E3 };
const juce::Colour kCommonKnobText { 0xFFFFFFFF };
const juce::Colour kMeterBar { 0xFF8DB86B };
const juce::Colour kRefusalText { 0xFFFF8A5C };

constexpr float kLabelFont = 11.5f;
constexpr float kSectionFont = 10.5f;
constexpr float kStatusFont = 11.0f;

constexpr float kSubtitleFont = 12.0f;
constexpr float kSubtitleSqueeze = 0.9f; // the narrowest the subtitle's letters may be drawn
const juce::Rectangle<int> kSubtitleArea { 52, 36, 440, 18 };

// B+ SAG meter: full at this much sag.
constexpr float kSagFullScaleDb = 4.5f;
const juce::Rectangle<float> kSagTrack { 572.0f, 22.0f, 130.0f, 22.0f };
const juce::Rectangle<float> kSagCaption { 572.0f, 8.0f, 130.0f, 13.0f };
const juce::Rectangle<int> kSagRepaintArea { 572, 20, 140, 26 };

// Header, right of the title: the preset bar, then the B+ SAG meter, then oversampling.
const juce::Rectangle<int> kPresetBarArea { 240, 6, 320, 54 };

// Rows: the amplifier panel, the common row and the cabinet panel, each inset from the sides.
constexpr int kPanelInset = 16;
constexpr int kAmpPanelTop = 76, kAmpPanelHeight = 198;
constexpr int kCommonPanelTop = 286, kCommonPanelHeight = 118;
constexpr int kCabinetPanelTop = 416, kCabinetPanelHeight = 130;

constexpr int kKnobTextBoxWidth = 68, kKnobTextBoxHeight = 18;
constexpr int kMeterWidth = 8, kMeterGap = 10;
constexpr int kStatusWidth = 300;

struct CommonKnob
{
    const char* paramID;
    const char* label;
};

// The knobs every amplifier shares, left to right.
constexpr CommonKnob kCommonKnobs[] = {
    { ids::inputGain, "INPUT" },  { ids::gateThreshold, "GATE" }, { ids::postHpf, "POST HPF" },
    { ids::postLpf, "POST LPF" }, { ids::outputLevel, "OUTPUT" },
};

void styleSectionLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, kSectionText);
    label.setFont(makeFont(kSectionFont, true));
}

void styleStatusLabel(juce::Label& label, const juce::String& componentID)
{
    label.setColour(juce::Label::textColourId, kStatusText);
    label.setFont(makeFont(kStatusFont));
    label.setComponentID(componentID);
}

/** Fills a box with the parameter's choices (IDs from 1); a box for any other parameter
    stays empty. */
void addChoicesOf(juce::ComboBox& box, juce::RangedAudioParameter* parameter)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        box.addItemList(choice->choices, 1);
}

juce::String statusPrefix(AmpEditorBase::Slot slot)
{
    return slot == AmpEditorBase::Slot::A ? "IR A: " : "IR B: ";
}

/** A gain as the status line shows it: "-9.6 dB" with a true minus sign, "+3.0 dB". */
juce::String formatLevel(float db)
{
    const float tenths = std::round(db * 10.0f) / 10.0f;
    const auto magnitude = juce::String(std::abs(tenths), 1);
    if (tenths < 0.0f)
        return juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) + magnitude + " dB";
    return (tenths > 0.0f ? "+" : "") + magnitude + " dB";
}

/** before + name + after, with the name shortened in its middle as far as needed to fit the
    label, so that what follows it (a rate, a reason) is never cut off. */
juce::String fitToLabel(const juce::Label& label, const juce::String& before, const juce::String& name,
                        const juce::String& after)
{
    const auto font = label.getFont();
    const auto width
        = static_cast<float>(label.getBorderSize().subtractedFrom(label.getLocalBounds()).getWidth());
    constexpr int kShortestName = 8;

    auto text = before + name + after;
    for (int keep = name.length() - 1; keep >= kShortestName && font.getStringWidthFloat(text) > width;
         --keep)
        text = before + name.substring(0, keep - keep / 2) + "..." + name.substring(name.length() - keep / 2)
            + after;
    return text;
}

/** A path from outside (a drop) as a file, if it is one: juce::File wants absolute paths. */
std::optional<juce::File> asWavFile(const juce::StringArray& files)
{
    if (files.size() != 1 || !juce::File::isAbsolutePath(files[0]))
        return std::nullopt;

    const juce::File file(files[0]);
    if (!file.hasFileExtension("wav"))
        return std::nullopt;
    return file;
}
} // namespace

//==============================================================================
AmpEditorBase::AmpEditorBase(AmpPluginProcessorBase& p, const juce::String& titleText,
                             const juce::String& subtitleText, const AmpTheme& ampTheme,
                             const std::vector<AmpKnobSpec>& specs)
    : juce::AudioProcessorEditor(p),
      processorRef(p),
      title(titleText),
      subtitle(subtitleText),
      theme(ampTheme),
      lookAndFeel(theme),
      inputMeter(kMeterBar, theme.accent),
      outputMeter(kMeterBar, theme.accent),
      presetBar(p.getPresets())
{
    setLookAndFeel(&lookAndFeel);

    styleSectionLabel(oversamplingLabel, "OVERSAMPLING");
    oversamplingLabel.setComponentID("oversampling_label");
    addAndMakeVisible(oversamplingLabel);
    setUpChoiceBox(osFactorBox, ids::osFactor, "Oversampling factor", osFactorAttachment);
    setUpChoiceBox(osModeBox, ids::osMode, "Oversampling filter", osModeAttachment);

    for (const auto& spec : specs)
    {
        if (spec.isToggle)
            addToggle(spec);
        else if (spec.isChoice)
            addChoice(spec);
        else
            addKnob(ampKnobs, spec.paramID, spec.label, theme.text);
    }

    for (const auto& knob : kCommonKnobs)
        addKnob(globalKnobs, knob.paramID, knob.label, kCommonKnobText);

    setUpToggle(cabBypassButton, ids::cabBypass, "CAB BYPASS", cabBypassAttachment);
    setUpToggle(phaseInvButton, ids::irPhaseInvert, "PHASE INV B", phaseInvAttachment);

    setUpStockBox(irAStockBox, Slot::A, ids::irAStock, "IR A stock cabinet", irAStockAttachment);
    setUpStockBox(irBStockBox, Slot::B, ids::irBStock, "IR B stock cabinet", irBStockAttachment);

    loadIrAButton.setButtonText("Load IR A WAV...");
    loadIrAButton.setComponentID("load_ir_a");
    loadIrAButton.setTitle(loadIrAButton.getButtonText());
    loadIrAButton.onClick = [this] { browseForWav(Slot::A); };
    addAndMakeVisible(loadIrAButton);
    loadIrBButton.setButtonText("Load IR B WAV...");
    loadIrBButton.setComponentID("load_ir_b");
    loadIrBButton.setTitle(loadIrBButton.getButtonText());
    loadIrBButton.onClick = [this] { browseForWav(Slot::B); };
    addAndMakeVisible(loadIrBButton);

    const auto showMenu = [this](Slot slot, juce::Component& target)
    { slotMenu(slot).showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&target)); };
    irAStockBox.onMenu = [this, showMenu] { showMenu(Slot::A, irAStockBox); };
    loadIrAButton.onMenu = [this, showMenu] { showMenu(Slot::A, loadIrAButton); };
    irBStockBox.onMenu = [this, showMenu] { showMenu(Slot::B, irBStockBox); };
    loadIrBButton.onMenu = [this, showMenu] { showMenu(Slot::B, loadIrBButton); };

    styleStatusLabel(irAStatusLabel, "ir_a_status");
    addAndMakeVisible(irAStatusLabel);
    styleStatusLabel(irBStatusLabel, "ir_b_status");
    addAndMakeVisible(irBStatusLabel);

    styleSectionLabel(blendLabel, "IR BLEND (A <-> B)");
    blendLabel.setJustificationType(juce::Justification::centred);
    blendLabel.setComponentID("blend_label");
    addAndMakeVisible(blendLabel);

    blendSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    blendSlider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 64, 18);
    blendSlider.setComponentID(ids::irBlend);
    blendSlider.setTitle(blendLabel.getText());
    addAndMakeVisible(blendSlider);
    if (auto* blend = processorRef.apvts.getParameter(ids::irBlend))
    {
        blendAttachment
            = std::make_unique<Apvts::SliderAttachment>(processorRef.apvts, ids::irBlend, blendSlider);
        blendSlider.setDoubleClickReturnValue(true, blend->convertFrom0to1(blend->getDefaultValue()));
    }

    addAndMakeVisible(presetBar);
    presetBar.setInterceptsMouseClicks(false, true);
    setWantsKeyboardFocus(true);

    inputMeter.setComponentID("input_meter");
    outputMeter.setComponentID("output_meter");
    addAndMakeVisible(inputMeter);
    addAndMakeVisible(outputMeter);

    // A refusal made before the editor opened is not news.
    for (const auto slot : { Slot::A, Slot::B })
        viewOf(slot).refusalsSeen = processorRef.getIRLoader().getLastRefusal(slot).count;

    // The value boxes of the knobs take their colours from the look and feel when they are
    // made; the controls were made before they joined this window.
    sendLookAndFeelChange();

    // The editor takes the keys when it is shown, so that its shortcuts work without a
    // click first, and when a click lands where no control wants them; a control that has
    // them passes on what it does not use.
    setWantsKeyboardFocus(true);

    setSize(kDefaultWidth, kDefaultHeight);
    startTimer(kTimerMs);
}

AmpEditorBase::~AmpEditorBase()
{
    stopTimer();
    setLookAndFeel(nullptr);
}

//==============================================================================
void AmpEditorBase::addKnob(std::vector<std::unique_ptr<KnobControl>>& knobs, const juce::String& paramID,
                            const juce::String& text, juce::Colour colour)
{
    auto control = std::make_unique<KnobControl>();

    auto& slider = control->slider;
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kKnobTextBoxWidth, kKnobTextBoxHeight);
    slider.setColour(juce::Slider::textBoxTextColourId, colour);
    slider.setComponentID(paramID);
    slider.setTitle(text);
    addAndMakeVisible(slider);

    auto& label = control->label;
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, colour);
    label.setFont(makeFont(kLabelFont, true));
    label.setComponentID(paramID + ".label");
    addAndMakeVisible(label);

    // A parameter that does not exist leaves the knob shown but attached to nothing.
    if (auto* parameter = processorRef.apvts.getParameter(paramID))
    {
        control->attachment = std::make_unique<Apvts::SliderAttachment>(processorRef.apvts, paramID, slider);
        slider.setDoubleClickReturnValue(true, parameter->convertFrom0to1(parameter->getDefaultValue()));
    }

    knobs.push_back(std::move(control));
}

void AmpEditorBase::addToggle(const AmpKnobSpec& spec)
{
    auto control = std::make_unique<ToggleControl>();
    setUpToggle(control->button, spec.paramID, spec.label, control->attachment);
    ampToggles.push_back(std::move(control));
}

void AmpEditorBase::addChoice(const AmpKnobSpec& spec)
{
    auto control = std::make_unique<ChoiceControl>();

    auto& label = control->label;
    label.setText(spec.label, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, theme.text);
    label.setFont(makeFont(kLabelFont, true));
    label.setComponentID(spec.paramID + ".label");
    addAndMakeVisible(label);

    setUpChoiceBox(control->box, spec.paramID, spec.label, control->attachment);
    ampChoices.push_back(std::move(control));
}

void AmpEditorBase::setUpChoiceBox(juce::ComboBox& box, const juce::String& paramID,
                                   const juce::String& boxTitle,
                                   std::unique_ptr<Apvts::ComboBoxAttachment>& attachment)
{
    auto* parameter = processorRef.apvts.getParameter(paramID);
    addChoicesOf(box, parameter);
    box.setComponentID(paramID);
    box.setTitle(boxTitle);
    addAndMakeVisible(box);
    if (parameter != nullptr)
        attachment = std::make_unique<Apvts::ComboBoxAttachment>(processorRef.apvts, paramID, box);
}

void AmpEditorBase::setUpStockBox(juce::ComboBox& box, Slot slot, const char* paramID,
                                  const juce::String& boxTitle,
                                  std::unique_ptr<StockBoxAttachment>& attachment)
{
    // The items are the parameter's choices, which are the loader's own stock cabinets.
    auto* parameter = processorRef.apvts.getParameter(paramID);
    addChoicesOf(box, parameter);
    box.setComponentID(paramID);
    box.setTitle(boxTitle);
    box.setTextWhenNothingSelected("(WAV file)");
    addAndMakeVisible(box);
    if (parameter != nullptr)
        attachment = std::make_unique<StockBoxAttachment>(*parameter, box, processorRef.getIRLoader(), slot);
}

void AmpEditorBase::setUpToggle(juce::TextButton& button, const juce::String& paramID,
                                const juce::String& text,
                                std::unique_ptr<Apvts::ButtonAttachment>& attachment)
{
    button.setButtonText(text);
    button.setClickingTogglesState(true);
    button.setComponentID(paramID);
    button.setTitle(text);
    addAndMakeVisible(button);
    if (processorRef.apvts.getParameter(paramID) != nullptr)
        attachment = std::make_unique<Apvts::ButtonAttachment>(processorRef.apvts, paramID, button);
}

//==============================================================================
void AmpEditorBase::resized()
{
    const int width = getWidth();
    layoutHeader();
    layoutAmpRow(width);
    layoutCommonRow(width);
    layoutCabinet(width);
}

void AmpEditorBase::layoutHeader()
{
    presetBar.setBounds(kPresetBarArea);
    oversamplingLabel.setBounds(716, 8, 204, 14);
    osFactorBox.setBounds(716, 24, 60, 26);
    osModeBox.setBounds(780, 24, 140, 26);
}

void AmpEditorBase::layoutAmpRow(int width)
{
    // One column per control, choices first, then knobs, then toggles.
    const int count = static_cast<int>(ampChoices.size() + ampKnobs.size() + ampToggles.size());
    const int col = (width - 56) / std::max(1, count);
    int k = 0;

    for (auto& choice : ampChoices)
    {
        const int inner = std::max(0, col - 16);
        const int boxWidth = std::min(inner, 126);
        const int offset = (inner - boxWidth) / 2;
        choice->label.setBounds(36 + k * col, 100, inner, 24);
        choice->box.setBounds(36 + k * col + offset, 173, boxWidth, 30);
        ++k;
    }

    for (auto& knob : ampKnobs)
    {
        const int w = std::max(0, col - 12);
        knob->label.setBounds(34 + k * col, 98, w, 22);
        knob->slider.setBounds(34 + k * col, 120, w, 134);
        ++k;
    }

    for (auto& toggle : ampToggles)
    {
        const int inner = std::max(0, col - 16);
        const int buttonWidth = std::min(inner, 116);
        const int offset = (inner - buttonWidth) / 2;
        toggle->button.setBounds(36 + k * col + offset, 159, buttonWidth, 34);
        ++k;
    }
}

void AmpEditorBase::layoutCommonRow(int width)
{
    if (globalKnobs.empty())
        return;

    const int g = (width - 56) / static_cast<int>(globalKnobs.size());
    const int w = std::max(0, g - 12);
    for (size_t i = 0; i < globalKnobs.size(); ++i)
    {
        const int x = 34 + static_cast<int>(i) * g;
        globalKnobs[i]->label.setBounds(x, 296, w, 18);
        globalKnobs[i]->slider.setBounds(x, 314, w, 80);
    }

    // Each meter stands just right of its knob's cap, as tall as the knob.
    const auto placeMeterBeside = [this](PeakMeter& meter, const juce::String& paramID)
    {
        const auto knob = std::find_if(globalKnobs.begin(), globalKnobs.end(),
                                       [&](const auto& c) { return c->slider.getComponentID() == paramID; });
        if (knob == globalKnobs.end())
            return;

        const auto dial = (*knob)->slider.getBounds().withTrimmedBottom(kKnobTextBoxHeight).reduced(4);
        const int radius = std::min(dial.getWidth(), dial.getHeight()) / 2;
        meter.setBounds(dial.getCentreX() + radius + kMeterGap, dial.getY(), kMeterWidth, dial.getHeight());
    };
    placeMeterBeside(inputMeter, ids::inputGain);
    placeMeterBeside(outputMeter, ids::outputLevel);
}

void AmpEditorBase::layoutCabinet(int width)
{
    const int c = (width - 60) / 2;
    irAStockBox.setBounds(30, 446, 190, 26);
    loadIrAButton.setBounds(30, 478, 190, 26);
    // The status lines reach as far as the buttons between them, so that a file's name and
    // what is said of it fit.
    irAStatusLabel.setBounds(30, 508, kStatusWidth, 20);
    blendLabel.setBounds(c - 110, 444, 280, 16);
    blendSlider.setBounds(c - 110, 460, 280, 38);
    cabBypassButton.setBounds(c - 100, 502, 122, 26);
    phaseInvButton.setBounds(c + 38, 502, 122, 26);
    irBStockBox.setBounds(width - 220, 446, 190, 26);
    loadIrBButton.setBounds(width - 220, 478, 190, 26);
    irBStatusLabel.setBounds(width - 30 - kStatusWidth, 508, kStatusWidth, 20);
    irBStatusLabel.setJustificationType(juce::Justification::centredRight);
}

juce::Rectangle<int> AmpEditorBase::cabinetPanelBounds() const
{
    return { kPanelInset, kCabinetPanelTop, getWidth() - 2 * kPanelInset, kCabinetPanelHeight };
}

//==============================================================================
void AmpEditorBase::paint(juce::Graphics& g)
{
    g.fillAll(theme.background);
    paintHeader(g);
    paintSagMeter(g);
    paintPanels(g);
    paintDropTarget(g);
}

void AmpEditorBase::paintHeader(juce::Graphics& g) const
{
    g.setColour(kHeaderBand);
    g.fillRect(0, 0, getWidth(), 64);

    // Pilot light: a glow, then the lamp.
    g.setGradientFill(juce::ColourGradient(theme.accent.brighter(0.5f), 26.0f, 32.0f,
                                           theme.accent.withAlpha(0.0f), 48.0f, 32.0f, true));
    g.fillEllipse(6.0f, 12.0f, 40.0f, 40.0f);
    g.setColour(theme.accent);
    g.fillEllipse(19.0f, 25.0f, 14.0f, 14.0f);

    g.setColour(juce::Colours::white);
    g.setFont(makeFont(22.0f, true));
    g.drawText(title, juce::Rectangle<float>(52.0f, 10.0f, 420.0f, 26.0f), juce::Justification::centredLeft,
               true);

    // The subtitle ends before the preset bar's buttons: a long one is drawn smaller and a little
    // narrower rather than cut short.
    auto font = makeFont(kSubtitleFont);
    const float needed = font.getStringWidthFloat(subtitle) * kSubtitleSqueeze;
    if (needed > static_cast<float>(kSubtitleArea.getWidth()))
        font = font.withHeight(kSubtitleFont * static_cast<float>(kSubtitleArea.getWidth()) / needed);
    g.setColour(kSectionText);
    g.setFont(font);
    g.drawFittedText(subtitle, kSubtitleArea, juce::Justification::centredLeft, 1, kSubtitleSqueeze);
}

float AmpEditorBase::sagFillWidth(float sagDb) noexcept
{
    if (!std::isfinite(sagDb))
        return 0.0f;
    const float share = std::clamp(-sagDb / kSagFullScaleDb, 0.0f, 1.0f);
    return std::max(0.0f, share * kSagTrack.getWidth());
}

void AmpEditorBase::paintSagMeter(juce::Graphics& g) const
{
    g.setColour(kSectionText);
    g.setFont(makeFont(10.0f, true));
    g.drawText("B+ SAG", kSagCaption, juce::Justification::centredLeft, true);

    g.setColour(kMeterTrack);
    g.fillRoundedRectangle(kSagTrack, 4.0f);
    g.setColour(theme.accent);
    g.fillRoundedRectangle(kSagTrack.withWidth(sagFillWidth(processorRef.getSagMeterDb())), 4.0f);
}

void AmpEditorBase::paintPanels(juce::Graphics& g) const
{
    const auto w = static_cast<float>(getWidth() - 2 * kPanelInset);
    const auto inset = static_cast<float>(kPanelInset);

    const juce::Rectangle<float> amp { inset, kAmpPanelTop, w, kAmpPanelHeight };
    g.setColour(theme.panel);
    g.fillRoundedRectangle(amp, 10.0f);
    g.setColour(theme.panelOutline);
    g.drawRoundedRectangle(amp, 10.0f, 2.0f);

    const juce::Rectangle<float> common { inset, kCommonPanelTop, w, kCommonPanelHeight };
    g.setColour(kCommonPanel);
    g.fillRoundedRectangle(common, 8.0f);
    g.setColour(kCommonOutline);
    g.drawRoundedRectangle(common, 8.0f, 1.0f);

    const auto cabinet = cabinetPanelBounds().toFloat();
    g.setColour(theme.cabinetPanel);
    g.fillRoundedRectangle(cabinet, 8.0f);
    g.setColour(kCabinetOutline);
    g.drawRoundedRectangle(cabinet, 8.0f, 1.0f);

    g.setColour(kCabinetHeading);
    g.setFont(makeFont(12.0f, true));
    g.drawText("CABINET & DUAL-IR CONVOLUTION LOADER (ZERO-LATENCY / LOCK-FREE)",
               juce::Rectangle<float>(30.0f, 424.0f, 520.0f, 18.0f), juce::Justification::centredLeft, true);
}

void AmpEditorBase::paintDropTarget(juce::Graphics& g) const
{
    if (!dropHighlight.has_value())
        return;

    auto half = cabinetPanelBounds().toFloat();
    half = *dropHighlight == Slot::A ? half.removeFromLeft(half.getWidth() * 0.5f)
                                     : half.removeFromRight(half.getWidth() * 0.5f);
    g.setColour(theme.accent.withAlpha(0.14f));
    g.fillRoundedRectangle(half, 8.0f);
    g.setColour(theme.accent);
    g.drawRoundedRectangle(half.reduced(1.0f), 8.0f, 2.0f);
}

//==============================================================================
bool AmpEditorBase::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (!modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    const auto code = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(key.getKeyCode()));
    if (code == 'z' && !modifiers.isShiftDown())
        presetBar.undo();
    else if ((code == 'z' && modifiers.isShiftDown()) || (code == 'y' && !modifiers.isShiftDown()))
        presetBar.redo();
    else
        return false;
    return true;
}

void AmpEditorBase::takeFocusWhenShown()
{
    // A host shows the editor's window after it has been made, and may hide and show it
    // again: the first tick that finds it on the screen gives it the keys. A window that
    // becomes active gives them to itself, above the editor: they are the editor's too.
    const bool showing = isShowing();
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const bool shownNow = showing && !wasShowing && !hasKeyboardFocus(true);
    const bool heldAbove = showing && focused != nullptr && focused->isParentOf(this);
    if (shownNow || heldAbove)
        grabKeyboardFocus();
    wasShowing = showing;
}

void AmpEditorBase::timerCallback()
{
    takeFocusWhenShown();
    refresh(juce::Time::getMillisecondCounter());
}

void AmpEditorBase::refresh(juce::uint32 now)
{
    refreshSlot(Slot::A, irAStatusLabel, irAStockAttachment.get(), now);
    refreshSlot(Slot::B, irBStatusLabel, irBStockAttachment.get(), now);
    inputMeter.update(processorRef.takeInputPeak(), now);
    outputMeter.update(processorRef.takeOutputPeak(), now);
    presetBar.refresh(now);
    repaint(kSagRepaintArea);
}

void AmpEditorBase::refreshSlot(Slot slot, juce::Label& statusLabel, StockBoxAttachment* stockAttachment,
                                juce::uint32 nowMs)
{
    const auto& loader = processorRef.getIRLoader();
    auto& view = viewOf(slot);

    // A refused file is named, with the reason, for a while; then the line shows again what
    // the slot plays.
    const auto refusal = loader.getLastRefusal(slot);
    if (refusal.count != view.refusalsSeen)
    {
        view.refusalsSeen = refusal.count;
        view.refusedFile = refusal.fileName;
        view.refusalReason = refusal.reason;
        view.refusalShownSince = nowMs;
    }
    if (view.refusalShownSince.has_value() && nowMs - *view.refusalShownSince >= kRefusalShownMs)
        view.refusalShownSince.reset();

    if (view.refusalShownSince.has_value())
    {
        statusLabel.setText(fitToLabel(statusLabel, statusPrefix(slot) + "could not load ", view.refusedFile,
                                       ": " + view.refusalReason),
                            juce::dontSendNotification);
        statusLabel.setColour(juce::Label::textColourId, kRefusalText);
    }
    else
    {
        const auto status = loader.getSlotStatus(slot);
        juce::String after;
        if (status.loading)
            after = " (loading...)";
        else if (status.sampleRate > 0 && status.levelMatched)
            after << " (" << status.sampleRate << " Hz, level " << formatLevel(status.levelDb) << ")";
        else if (status.sampleRate > 0)
            after << " (" << status.sampleRate << " Hz)";
        statusLabel.setText(fitToLabel(statusLabel, statusPrefix(slot), status.name, after),
                            juce::dontSendNotification);
        statusLabel.setColour(juce::Label::textColourId, kStatusText);
    }

    if (stockAttachment != nullptr)
        stockAttachment->refresh();
}

juce::PopupMenu AmpEditorBase::slotMenu(Slot slot)
{
    auto& loader = processorRef.getIRLoader();
    const bool matched = loader.getLevelMatch(slot);

    juce::PopupMenu menu;
    juce::PopupMenu::Item item("Match the WAV file's level to the stock cabinets");
    item.setTicked(matched);
    item.setEnabled(loader.getIRPath(slot).isNotEmpty());
    juce::Component::SafePointer<AmpEditorBase> safeThis(this);
    item.setAction(
        [safeThis, slot, matched]
        {
            if (safeThis != nullptr)
                safeThis->processorRef.getIRLoader().setLevelMatch(slot, !matched);
        });
    menu.addItem(std::move(item));
    return menu;
}

//==============================================================================
juce::File AmpEditorBase::browseStartFolder(Slot slot) const
{
    const auto path = processorRef.getIRLoader().getIRPath(slot);
    juce::File folder;
    if (juce::File::isAbsolutePath(path))
        folder = juce::File(path).getParentDirectory();
    else if (viewOf(slot).lastFile != juce::File())
        folder = viewOf(slot).lastFile.getParentDirectory();

    return folder.isDirectory() ? folder : juce::File();
}

void AmpEditorBase::browseForWav(Slot slot)
{
    fileChooser = std::make_unique<juce::FileChooser>("Select Cabinet Impulse Response (WAV)",
                                                      browseStartFolder(slot), "*.wav;*.WAV", true);
    fileChooser->launchAsync(
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [safeThis = juce::Component::SafePointer<AmpEditorBase>(this), slot](const juce::FileChooser& chooser)
        {
            // A cancelled dialog gives an empty result; a folder is no file.
            const auto file = chooser.getResult();
            if (safeThis != nullptr && file.existsAsFile())
                safeThis->loadFileIntoSlot(slot, file);
        });
}

void AmpEditorBase::loadFileIntoSlot(Slot slot, const juce::File& file)
{
    viewOf(slot).lastFile = file;
    processorRef.getIRLoader().loadFile(slot, file);
}

std::optional<AmpEditorBase::Slot> AmpEditorBase::dropSlotAt(int x, int y) const
{
    if (!cabinetPanelBounds().contains(x, y))
        return std::nullopt;
    return x < getWidth() / 2 ? Slot::A : Slot::B;
}

bool AmpEditorBase::isInterestedInFileDrag(const juce::StringArray& files)
{
    return asWavFile(files).has_value();
}

void AmpEditorBase::fileDragEnter(const juce::StringArray& files, int x, int y)
{
    fileDragMove(files, x, y);
}

void AmpEditorBase::fileDragMove(const juce::StringArray&, int x, int y)
{
    const auto slot = dropSlotAt(x, y);
    if (slot != dropHighlight)
    {
        dropHighlight = slot;
        repaint(cabinetPanelBounds());
    }
}

void AmpEditorBase::fileDragExit(const juce::StringArray&)
{
    dropHighlight.reset();
    repaint(cabinetPanelBounds());
}

void AmpEditorBase::filesDropped(const juce::StringArray& files, int x, int y)
{
    fileDragExit(files);

    const auto slot = dropSlotAt(x, y);
    const auto file = asWavFile(files);
    if (slot.has_value() && file.has_value() && file->existsAsFile())
        loadFileIntoSlot(*slot, *file);
}
} // namespace amp_ui
