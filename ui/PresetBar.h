#pragma once

#include "plugin/state/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace amp_ui
{
/** The editor's preset bar, in its header: previous and next buttons (which wrap), the
    current preset's name (marked with "*" when the sound was changed since it was loaded),
    which opens a menu of every preset and of the save, rename and delete actions; the A/B
    switch and the copy of the playing side onto the other; undo and redo. A refused preset
    or name is told in place of the name for a while.

    Everything it does goes through the processor's PresetManager, so the state it shows
    survives the editor. Message thread only. */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar(PresetManager& presets);
    ~PresetBar() override;

    void resized() override;

    /** Brings the name, the marks and the buttons up to date; the editor's timer calls it. */
    void refresh(juce::uint32 nowMs);

    /** The menu of the name button: the presets (the current one ticked), then the actions. */
    juce::PopupMenu buildMenu();

    /** Acts on an item of that menu. */
    void menuItemChosen(int itemID);

    void previous();
    void next();
    void undo();
    void redo();

    /** Asks the user for a name, then saves under it (asking before replacing). */
    void saveAs();
    /** Replaces the user preset the sound came from, or asks for a name. */
    void save();
    void renameCurrent();
    void deleteCurrent();

    /** The name shown, as drawn (with its mark, or the message shown instead). */
    juce::String getShownText() const;

    /** How long a message stays in place of the name. */
    static constexpr juce::uint32 kMessageShownMs = 4000;

    /** Dialogs, replaceable by tests: ask for a name (empty: cancelled), ask yes or no. */
    std::function<void(const juce::String& title, const juce::String& initial,
                       std::function<void(const juce::String&)> onName)>
        askForName;
    std::function<void(const juce::String& question, const juce::String& yes, std::function<void()> onYes)>
        confirm;

    static constexpr int kFactoryItemBase = 1;
    static constexpr int kUserItemBase = 1000;
    enum ActionItem
    {
        saveItem = 10001,
        saveAsItem,
        renameItem,
        deleteItem,
    };

private:
    class GlyphButton;
    class NameButton;

    void showMessage(const juce::String& text);
    void showResult(const juce::String& problem);
    void saveUnder(const juce::String& name);
    void renameTo(const juce::String& from, const juce::String& to);

    PresetManager& presets;
    std::unique_ptr<GlyphButton> previousButton, nextButton, compareButton, copyButton, undoButton,
        redoButton;
    std::unique_ptr<NameButton> nameButton;
    std::vector<PresetManager::Entry> menuEntries;

    juce::String message;
    std::optional<juce::uint32> messageShownSince;
    juce::uint32 lastRefreshMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};
} // namespace amp_ui
