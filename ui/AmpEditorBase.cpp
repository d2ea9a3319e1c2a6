#include "ui/AmpEditorBase.h"

#include "plugin/AmpPluginProcessorBase.h"

#include <optional>

namespace amp_ui
{
namespace
{
constexpr int kTimerMs = 50;

// Below the header, each panel's frame inset from the window's sides, with a gap between.
constexpr int kPanelInset = 16;
constexpr int kAmpPanelTop = 76, kAmpPanelHeight = 198;
constexpr int kCommonRowTop = 286, kCommonRowHeight = 118;
constexpr int kCabinetPanelTop = 416, kCabinetPanelHeight = 130;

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
AmpEditorBase::AmpEditorBase(AmpPluginProcessorBase& p, const juce::String& title,
                             const juce::String& subtitle, const AmpTheme& ampTheme,
                             const std::vector<AmpKnobSpec>& specs)
    : juce::AudioProcessorEditor(p),
      processorRef(p),
      theme(ampTheme),
      lookAndFeel(theme),
      header(p.apvts, p.getPresets(), theme, title, subtitle),
      ampPanel(p.apvts, theme, specs),
      commonRow(p.apvts, theme.accent),
      cabinetPanel(p.apvts, p.getIRLoader(), theme)
{
    setLookAndFeel(&lookAndFeel);
    for (auto* part :
         std::initializer_list<juce::Component*> { &header, &ampPanel, &commonRow, &cabinetPanel })
        addAndMakeVisible(part);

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
void AmpEditorBase::resized()
{
    const int width = getWidth();
    const int panelWidth = width - 2 * kPanelInset;
    header.setBounds(0, 0, width, HeaderPanel::kHeight);
    ampPanel.setFrameBounds({ kPanelInset, kAmpPanelTop, panelWidth, kAmpPanelHeight });
    commonRow.setFrameBounds({ kPanelInset, kCommonRowTop, panelWidth, kCommonRowHeight });
    cabinetPanel.setFrameBounds({ kPanelInset, kCabinetPanelTop, panelWidth, kCabinetPanelHeight });
}

void AmpEditorBase::paint(juce::Graphics& g)
{
    g.fillAll(theme.background);
}

//==============================================================================
bool AmpEditorBase::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (!modifiers.isCommandDown() || modifiers.isAltDown())
        return false;

    auto& presetBar = header.getPresetBar();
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
    cabinetPanel.refresh(now);
    commonRow.updateMeters(processorRef.takeInputPeak(), processorRef.takeOutputPeak(), now);
    header.refresh(processorRef.getSagMeterDb(), now);
}

//==============================================================================
juce::File AmpEditorBase::browseStartFolder(Slot slot) const
{
    return cabinetPanel.getSlotView(slot).browseStartFolder();
}

std::optional<AmpEditorBase::Slot> AmpEditorBase::dropSlotAt(int x, int y) const
{
    return cabinetPanel.dropSlotAt(cabinetPanel.getLocalPoint(this, juce::Point<int>(x, y)));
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
    cabinetPanel.showDropTarget(dropSlotAt(x, y));
}

void AmpEditorBase::fileDragExit(const juce::StringArray&)
{
    cabinetPanel.showDropTarget(std::nullopt);
}

void AmpEditorBase::filesDropped(const juce::StringArray& files, int x, int y)
{
    fileDragExit(files);

    const auto slot = dropSlotAt(x, y);
    const auto file = asWavFile(files);
    if (slot.has_value() && file.has_value() && file->existsAsFile())
        cabinetPanel.getSlotView(*slot).loadFile(*file);
}
} // namespace amp_ui
