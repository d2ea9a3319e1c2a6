#include "ui/AmpEditorBase.h"

#include "plugin/AmpPluginProcessorBase.h"
#include "plugin/state/EditorScale.h"

#include <algorithm>
#include <cmath>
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
      ampPanel(p.apvts, p.getTuner(), theme, specs),
      commonRow(p.apvts, theme.accent),
      cabinetPanel(p.apvts, p.getIRLoader(), theme),
      midiLearn(p.getMidi(), *this, theme)
{
    setLookAndFeel(&lookAndFeel);
    for (auto* part :
         std::initializer_list<juce::Component*> { &header, &ampPanel, &commonRow, &cabinetPanel })
        addAndMakeVisible(part);
    // Every control whose ID is a parameter's (or the tuner's switch) takes MIDI learn.
    midiLearn.attachAll(*this);

    // The value boxes of the knobs take their colours from the look and feel when they are
    // made; the controls were made before they joined this window.
    sendLookAndFeelChange();

    // The editor takes the keys when it is shown, so that its shortcuts work without a
    // click first, and when a click lands where no control wants them; a control that has
    // them passes on what it does not use.
    setWantsKeyboardFocus(true);

    // The parts' backgrounds are the editor's (the framed panels pass clicks through
    // already): a right-click there opens the scale menu.
    header.setInterceptsMouseClicks(false, true);

    // The limits resize the empty editor at once, which sets the processor's scale: what it
    // held is taken first.
    const float savedScale = p.getEditorScale();
    setConstrainer(&scaleConstrainer);
    setResizable(true, true);

    setScale(savedScale);
    startTimer(kTimerMs);
}

AmpEditorBase::~AmpEditorBase()
{
    stopTimer();
    setLookAndFeel(nullptr);
}

//==============================================================================
AmpEditorBase::ScaleConstrainer::ScaleConstrainer()
{
    setFixedAspectRatio(static_cast<double>(kDefaultWidth) / kDefaultHeight);
    const auto smallest = sizeAt(EditorScale::kMinimum), largest = sizeAt(EditorScale::kMaximum);
    setSizeLimits(smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());
}

void AmpEditorBase::ScaleConstrainer::checkBounds(juce::Rectangle<int>& bounds,
                                                  const juce::Rectangle<int>& previousBounds,
                                                  const juce::Rectangle<int>&, bool isStretchingTop,
                                                  bool isStretchingLeft, bool, bool)
{
    // One side dragged sets the scale by itself; a new size in both directions (a host's
    // window, a drag of the corner) gets the largest window that fits in it.
    const float byWidth = static_cast<float>(bounds.getWidth()) / kDefaultWidth;
    const float byHeight = static_cast<float>(bounds.getHeight()) / kDefaultHeight;
    const bool widthChanged = bounds.getWidth() != previousBounds.getWidth();
    const bool heightChanged = bounds.getHeight() != previousBounds.getHeight();
    const float fitted = widthChanged && !heightChanged ? byWidth
        : heightChanged && !widthChanged                ? byHeight
                                                        : std::min(byWidth, byHeight);
    const auto size = sizeAt(EditorScale::clamp(fitted));

    // A window dragged by its left or top edge keeps its right or bottom edge in place.
    const int x = isStretchingLeft ? bounds.getRight() - size.getWidth() : bounds.getX();
    const int y = isStretchingTop ? bounds.getBottom() - size.getHeight() : bounds.getY();
    bounds = { x, y, size.getWidth(), size.getHeight() };
}

juce::Rectangle<int> AmpEditorBase::sizeAt(float atScale) noexcept
{
    return { juce::roundToInt(kDefaultWidth * atScale), juce::roundToInt(kDefaultHeight * atScale) };
}

void AmpEditorBase::setScale(float newScale)
{
    newScale = EditorScale::clamp(newScale);
    processorRef.setEditorScale(newScale);
    const auto size = sizeAt(newScale);
    if (getWidth() == size.getWidth() && getHeight() == size.getHeight())
        resized();
    else
        setSize(size.getWidth(), size.getHeight());
}

juce::PopupMenu AmpEditorBase::makeScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader("Scale");
    for (const float item : EditorScale::kMenuScales)
        menu.addItem(juce::String(juce::roundToInt(item * 100.0f)) + " %", true,
                     std::abs(item - scale) < 0.005f,
                     [safe = juce::Component::SafePointer<AmpEditorBase>(this), item]
                     {
                         if (safe != nullptr)
                             safe->setScale(item);
                     });
    return menu;
}

void AmpEditorBase::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        makeScaleMenu().showMenuAsync(
            juce::PopupMenu::Options().withTargetComponent(this).withMousePosition());
}

void AmpEditorBase::resized()
{
    // The size the processor's scale gives keeps that scale exactly (a state restored and
    // saved again keeps its text); any other size, from the corner or the host, sets the
    // scale that fits it.
    const float stored = processorRef.getEditorScale();
    const float fitted = std::min(static_cast<float>(getWidth()) / kDefaultWidth,
                                  static_cast<float>(getHeight()) / kDefaultHeight);
    if (fitted <= 0.0f)
        return;
    const bool storedSize = sizeAt(stored) == getLocalBounds();
    const float drawn = storedSize ? stored : fitted;
    scale = storedSize ? stored : EditorScale::clamp(fitted);
    processorRef.setEditorScale(scale);

    const auto transform = drawn == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale(drawn);
    const int width = kDefaultWidth;
    const int panelWidth = width - 2 * kPanelInset;
    for (auto* part :
         std::initializer_list<juce::Component*> { &header, &ampPanel, &commonRow, &cabinetPanel })
        part->setTransform(transform);
    header.setBounds(0, 0, width, HeaderPanel::kHeight);
    ampPanel.setFrameBounds({ kPanelInset, kAmpPanelTop, panelWidth, kAmpPanelHeight });
    commonRow.setFrameBounds({ kPanelInset, kCommonRowTop, panelWidth, kCommonRowHeight });
    cabinetPanel.setFrameBounds({ kPanelInset, kCabinetPanelTop, panelWidth, kCabinetPanelHeight });
    midiLearn.setScale(drawn);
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
    // A restored state brings its scale.
    if (processorRef.getEditorScale() != scale)
        setScale(processorRef.getEditorScale());
    takeFocusWhenShown();
    refresh(juce::Time::getMillisecondCounter());
}

void AmpEditorBase::refresh(juce::uint32 now)
{
    cabinetPanel.refresh(now);
    ampPanel.refresh();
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
