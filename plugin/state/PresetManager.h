#pragma once

#include "plugin/state/EditHistory.h"
#include "plugin/state/FactoryPresets.h"
#include "plugin/state/LiveSound.h"
#include "plugin/state/SavedState.h"
#include "plugin/state/Sound.h"
#include "plugin/state/UserPresetFolder.h"

#include <mutex>
#include <optional>
#include <vector>

namespace amp_ui
{
/** The processor's presets, its A/B pair and the editor's undo history.

    - Factory presets are built in; hosts see them as programs. User presets are files in a
      folder (UserPresetFolder), listed after the factory ones. Loading either replaces the
      sound with the stages' usual glides; a preset file that is not a state of this amp is
      refused and the sound stays.
    - The A/B pair: two complete sounds, one playing and one kept; switching glides from
      one to the other, and the playing side can be copied onto the kept one. Each side
      remembers the preset it came from and whether it was changed since.
    - Loading a preset, switching or copying is one step in the history, as each gesture on
      a control is.

    The sound being played is the processor's parameters and cabinet slots, which it reaches
    through LiveSound; this class keeps the rest (the kept side, where each side came from)
    under its own lock, so that a host may save or restore the state, or pick a program,
    from another thread than the editor's. Everything else is for the message thread. */
class PresetManager
{
public:
    /** Over the live sound, which outlives it. */
    PresetManager(LiveSound& liveSound, const std::vector<FactoryPreset>& factoryPresets);

    //==============================================================================
    int getNumFactoryPresets() const noexcept { return static_cast<int>(factory.size()); }
    juce::String getFactoryPresetName(int index) const;

    /** The sound of a factory preset: the defaults with its own settings. */
    Sound getFactorySound(int index) const;

    /** The factory preset the host sees as the current program: the last one loaded. */
    int getCurrentProgram() const;

    /** A host picked a program: loads that factory preset (not an undo step). Any thread
        but the audio thread; an index out of range changes nothing. */
    void selectProgram(int index);

    //==============================================================================
    /** One entry of the preset bar's list: the factory presets, then the user's by name. */
    struct Entry
    {
        SavedState::PresetTag::Kind kind = SavedState::PresetTag::Kind::factory;
        int factoryIndex = -1;
        juce::String name;
    };
    std::vector<Entry> getEntries() const;

    /** The entry the playing sound came from, if it is in the list. */
    std::optional<size_t> findCurrentEntry(const std::vector<Entry>& entries) const;

    /** Loads an entry as one undo step; an empty string, or why it was refused (the sound
        is then unchanged). */
    juce::String load(const Entry& entry);

    /** Loads entry index of the list as a MIDI program change asks: gliding like a load
        from the bar, but not an undo step. An index past the end changes nothing; so does a
        user preset that cannot be read (the reason is returned). */
    juce::String selectEntry(int index);

    /** Loads the next (+1) or previous (-1) entry, wrapping at either end. */
    juce::String step(int direction);

    /** The name of the preset the playing sound came from ("No preset" for none). */
    juce::String getCurrentName() const;

    /** Whether the playing sound differs from the preset it came from. */
    bool isModified() const;

    /** Whether the playing sound came from a user preset (so that "Save" replaces it). */
    bool isFromUserPreset() const;

    //==============================================================================
    /** The user presets' folder; tests and the renderer may point it elsewhere. */
    void setUserFolder(const juce::File& folder);
    UserPresetFolder getUserFolder() const;

    /** Saves the playing sound as a user preset, which it then comes from. A factory
        preset's name is refused, as is a taken one unless replacing is asked for. */
    UserPresetFolder::Result saveAs(const juce::String& name, bool replaceExisting);
    UserPresetFolder::Result rename(const juce::String& from, const juce::String& to, bool replaceExisting);
    UserPresetFolder::Result remove(const juce::String& name);

    /** Reads a user preset file as a sound; nothing, with the reason, when it is not one. */
    std::optional<Sound> readUserPreset(const juce::String& name, juce::String& problem) const;

    //==============================================================================
    bool isSideBActive() const;

    /** Switches to the kept side, as one undo step. */
    void switchSide();

    /** Copies the playing side onto the kept one, as one undo step. */
    void copyToOtherSide();

    EditHistory& getHistory() noexcept { return history; }

    //==============================================================================
    /** For saving: puts side A into the live parameter tree and paths (when side B plays)
        and returns the extras that carry side B and the preset tags. */
    SavedState::Extras prepareSave(juce::ValueTree& parameters, SavedState::CabinetPaths& paths) const;

    /** For restoring: makes the restored tree and paths those of the side that was playing
        and remembers the other side. After the processor has applied them, call
        finishRestore. */
    void prepareRestore(SavedState::Restored& restored);
    void finishRestore();

private:
    struct Origin
    {
        SavedState::PresetTag tag; // tag.modified: changed before it was saved, whatever now
        Sound reference; // the sound as loaded
    };

    struct Snapshot
    {
        Sound playing, kept;
        Origin playingOrigin, keptOrigin;
        bool sideBActive = false;
        int program = 0;
    };

    class SnapshotStep;

    /** Loads an entry, as one undo step or not. */
    juce::String loadEntry(const Entry& entry, bool asUndoStep);

    Snapshot takeSnapshot() const;
    void applySnapshot(const Snapshot& snapshot);
    void performStep(const Snapshot& before, const Snapshot& after);
    static bool differs(const Origin& origin, const Sound& sound);
    SavedState::PresetTag tagOf(const Origin& origin, const Sound& sound) const;
    Sound soundOfFactory(int index) const;

    LiveSound& live;
    const std::vector<FactoryPreset>& factory;
    EditHistory history;

    mutable std::mutex lock;
    juce::File userFolder;
    Sound kept;
    Origin playingOrigin, keptOrigin;
    bool sideBActive = false;
    int program = 0;
    std::optional<SavedState::Extras> pendingRestore;
};
} // namespace amp_ui
