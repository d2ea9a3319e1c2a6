/*
 * Turns preset loads, A/B switches and copies into before-and-after snapshots of the whole compare
 * state and applies them to the live sound. An undoable change goes from takeSnapshot through
 * performStep into the history, whose step calls applySnapshot; program changes bypass the
 * history. The played sound is fetched from live, while the kept side, both origins, the side flag
 * and the program are members guarded by one lock. No call into live is made while that lock is
 * held. Saving and restoring exchange the two sides when side B plays, because the root of a saved
 * state holds side A.
 */
#include "plugin/state/PresetManager.h"

#include <algorithm>

namespace amp_ui
{
namespace
{
using Kind = SavedState::PresetTag::Kind;

constexpr const char* kNoPresetName = "No preset";

// False when there is no message manager at all; asking without creating keeps this check from
// bringing one to life on whichever thread happens to ask.
bool onMessageThread()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread();
}
} // namespace

/** A preset loaded, or an A/B switch or copy: the whole compare state before and after. */
class PresetManager::SnapshotStep final : public juce::UndoableAction
{
public:
    SnapshotStep(PresetManager& owner, Snapshot from, Snapshot to)
        : manager(owner), before(std::move(from)), after(std::move(to))
    {
    }

    // A redo comes through here as well. The complete state is held by value, so the preset's own
    // file is not read a second time and may have been renamed or removed since.
    bool perform() override
    {
        manager.applySnapshot(after);
        return true;
    }

    bool undo() override
    {
        manager.applySnapshot(before);
        return true;
    }

    // A fixed weight, whatever the sounds hold; JUCE's undo manager adds these up to decide when
    // old steps are dropped.
    int getSizeInUnits() override { return 10; }

private:
    PresetManager& manager;
    Snapshot before, after;
};

//==============================================================================
PresetManager::PresetManager(LiveSound& liveSound, const std::vector<FactoryPreset>& factoryPresets)
    : live(liveSound),
      factory(factoryPresets),
      history(liveSound.getProcessor()),
      userFolder(UserPresetFolder::defaultFolder())
{
    // A fresh processor plays the defaults, which are the first factory preset when that
    // sets nothing of its own; both sides start alike.
    kept = live.capture();
    if (!factory.empty() && factory.front().settings.empty())
    {
        playingOrigin = { { Kind::factory, factory.front().name, false }, kept };
        keptOrigin = playingOrigin;
    }
}

juce::String PresetManager::getFactoryPresetName(int index) const
{
    if (index < 0 || index >= getNumFactoryPresets())
        return {};
    return juce::String::fromUTF8(factory[static_cast<size_t>(index)].name);
}

// The index is not checked here: a negative one would become a huge size_t, so getFactorySound,
// selectProgram and loadEntry test the range before they call.
Sound PresetManager::soundOfFactory(int index) const
{
    juce::ValueTree tree(SavedState::kStateType);
    for (const auto& [id, value] : factory[static_cast<size_t>(index)].settings)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        child.setProperty("value", value, nullptr);
        tree.appendChild(child, nullptr);
    }
    // The empty paths mean that a factory preset names no cabinet files of its own.
    return live.soundFromTree(tree, {});
}

Sound PresetManager::getFactorySound(int index) const
{
    return index >= 0 && index < getNumFactoryPresets() ? soundOfFactory(index) : Sound {};
}

int PresetManager::getCurrentProgram() const
{
    const std::lock_guard guard(lock);
    return program;
}

// The kept side is left alone, and so is the side flag: only what plays, its origin and the
// program change.
void PresetManager::selectProgram(int index)
{
    if (index < 0 || index >= getNumFactoryPresets())
        return;

    const auto sound = soundOfFactory(index);
    {
        const EditHistory::Quiet quiet(history);
        live.apply(sound);
    }
    // Captured after applying, so that the reference is what really plays; if it were the
    // requested sound, any value that live adjusted would make the fresh preset look modified.
    const auto actual = live.capture();

    const std::lock_guard guard(lock);
    playingOrigin = { { Kind::factory, getFactoryPresetName(index), false }, actual };
    program = index;
}

//==============================================================================
std::vector<PresetManager::Entry> PresetManager::getEntries() const
{
    // The folder is listed anew on each call, so a user entry's position can shift after a save,
    // rename or removal. User entries carry factory index -1 and are found by name.
    std::vector<Entry> entries;
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        entries.push_back({ Kind::factory, i, getFactoryPresetName(i) });
    for (const auto& name : getUserFolder().getNames())
        entries.push_back({ Kind::user, -1, name });
    return entries;
}

// Matches on kind and name rather than position. The tag is copied under the lock and the search
// runs without it; a user preset whose name is not in the list gives no entry.
std::optional<size_t> PresetManager::findCurrentEntry(const std::vector<Entry>& entries) const
{
    SavedState::PresetTag tag;
    {
        const std::lock_guard guard(lock);
        tag = playingOrigin.tag;
    }
    if (tag.kind == Kind::none)
        return std::nullopt;

    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.kind == tag.kind && e.name == tag.name; });
    if (found == entries.end())
        return std::nullopt;
    return static_cast<size_t>(found - entries.begin());
}

std::optional<Sound> PresetManager::readUserPreset(const juce::String& name, juce::String& problem) const
{
    const auto data = getUserFolder().read(name, problem);
    if (!data.has_value())
        return std::nullopt;

    // Two different failures end in nothing: the folder could not deliver the data, or the data
    // arrived but is not a state, in which case the message is written here.
    const auto restored = live.readState(data->getData(), static_cast<int>(data->getSize()));
    if (!restored.has_value())
    {
        problem = "\"" + name + "\" is not a preset of this amp (damaged?): not loaded";
        return std::nullopt;
    }
    return live.soundFromTree(restored->parameters, restored->paths);
}

juce::String PresetManager::load(const Entry& entry)
{
    return loadEntry(entry, true);
}

juce::String PresetManager::selectEntry(int index)
{
    const auto entries = getEntries();
    if (index < 0 || index >= static_cast<int>(entries.size()))
        return {};
    return loadEntry(entries[static_cast<size_t>(index)], false);
}

// Every refusal returns before a snapshot is taken, so a failed load alters neither the sound nor
// the history. The after state starts as a copy of the before state, which carries the kept side
// and the side flag over.
juce::String PresetManager::loadEntry(const Entry& entry, bool asUndoStep)
{
    Sound sound;
    if (entry.kind == Kind::factory)
    {
        if (entry.factoryIndex < 0 || entry.factoryIndex >= getNumFactoryPresets())
            return "No such factory preset";
        sound = soundOfFactory(entry.factoryIndex);
    }
    else
    {
        juce::String problem;
        auto read = readUserPreset(entry.name, problem);
        if (!read.has_value())
            return problem;
        sound = std::move(*read);
    }

    const auto before = takeSnapshot();
    auto after = before;
    after.playing = sound;
    // The same sound serves as playing and reference; applySnapshot recognises a fresh load by
    // that equality.
    after.playingOrigin = { { entry.kind, entry.name, false }, sound };
    // A user preset has no program number, so the host goes on seeing the last factory preset
    // loaded.
    if (entry.kind == Kind::factory)
        after.program = entry.factoryIndex;
    if (asUndoStep)
        performStep(before, after);
    else
        applySnapshot(after);
    return {};
}

juce::String PresetManager::step(int direction)
{
    const auto entries = getEntries();
    if (entries.empty())
        return {};

    const auto count = static_cast<int>(entries.size());
    // Used when the playing sound has no entry in the list: next starts at the first, previous at
    // the last.
    int target = direction >= 0 ? 0 : count - 1;
    // C++ remainders keep the sign of the dividend, hence the added count. With 5 entries, going
    // back from 0 gives -1 % 5 = -1, then 4; going on from 4 gives 5 % 5 = 0.
    if (const auto current = findCurrentEntry(entries))
        target = ((static_cast<int>(*current) + (direction >= 0 ? 1 : -1)) % count + count) % count;
    return load(entries[static_cast<size_t>(target)]);
}

juce::String PresetManager::getCurrentName() const
{
    const std::lock_guard guard(lock);
    return playingOrigin.tag.kind == Kind::none ? juce::String(kNoPresetName) : playingOrigin.tag.name;
}

// The stored flag counts besides the comparison because finishRestore takes the restored sound
// itself as reference: a sound saved as modified would otherwise equal its reference and look
// untouched. Without a preset there is nothing to differ from.
bool PresetManager::differs(const Origin& origin, const Sound& sound)
{
    return origin.tag.kind != Kind::none && (origin.tag.modified || sound != origin.reference);
}

bool PresetManager::isModified() const
{
    Origin origin;
    {
        const std::lock_guard guard(lock);
        origin = playingOrigin;
    }
    return differs(origin, live.capture());
}

bool PresetManager::isFromUserPreset() const
{
    const std::lock_guard guard(lock);
    return playingOrigin.tag.kind == Kind::user;
}

//==============================================================================
void PresetManager::setUserFolder(const juce::File& folder)
{
    const std::lock_guard guard(lock);
    userFolder = folder;
}

UserPresetFolder PresetManager::getUserFolder() const
{
    const std::lock_guard guard(lock);
    return UserPresetFolder(userFolder);
}

// Factory names are compared without case and after trimming, so " clean " is refused if a factory
// preset is called "Clean". The origin moves to the new preset only once the file has been saved.
UserPresetFolder::Result PresetManager::saveAs(const juce::String& name, bool replaceExisting)
{
    const auto trimmed = name.trim();
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        if (trimmed.equalsIgnoreCase(getFactoryPresetName(i)))
            return { UserPresetFolder::Outcome::refused, "\"" + trimmed + "\" is a factory preset's name" };

    juce::MemoryBlock state;
    live.writeState(state);
    auto result = getUserFolder().save(trimmed, state, replaceExisting);
    if (result.ok())
    {
        const auto sound = live.capture();
        const std::lock_guard guard(lock);
        playingOrigin = { { Kind::user, trimmed, false }, sound };
    }
    return result;
}

UserPresetFolder::Result PresetManager::rename(const juce::String& from, const juce::String& to,
                                               bool replaceExisting)
{
    const auto trimmed = to.trim();
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        if (trimmed.equalsIgnoreCase(getFactoryPresetName(i)))
            return { UserPresetFolder::Outcome::refused, "\"" + trimmed + "\" is a factory preset's name" };

    auto result = getUserFolder().rename(from, trimmed, replaceExisting);
    // Either side may come from the renamed preset, so both are relabelled. Their references and
    // modified flags stay, and a changed sound remains marked as changed.
    if (result.ok())
    {
        const std::lock_guard guard(lock);
        for (auto* origin : { &playingOrigin, &keptOrigin })
            if (origin->tag.kind == Kind::user && origin->tag.name == from.trim())
                origin->tag.name = trimmed;
    }
    return result;
}

UserPresetFolder::Result PresetManager::remove(const juce::String& name)
{
    auto result = getUserFolder().remove(name);
    if (result.ok())
    {
        // The sound goes on playing; it just no longer comes from a preset.
        const std::lock_guard guard(lock);
        for (auto* origin : { &playingOrigin, &keptOrigin })
            if (origin->tag.kind == Kind::user && origin->tag.name == name.trim())
                *origin = {};
    }
    return result;
}

//==============================================================================
bool PresetManager::isSideBActive() const
{
    const std::lock_guard guard(lock);
    return sideBActive;
}

// Origins travel with their sounds, so each side keeps its own name and modified state. The
// program number stays as it is.
void PresetManager::switchSide()
{
    const auto before = takeSnapshot();
    auto after = before;
    std::swap(after.playing, after.kept);
    std::swap(after.playingOrigin, after.keptOrigin);
    after.sideBActive = !before.sideBActive;
    performStep(before, after);
}

// The origin is copied with its reference, so a modified sound is still reported as modified on
// the other side.
void PresetManager::copyToOtherSide()
{
    const auto before = takeSnapshot();
    auto after = before;
    after.kept = before.playing;
    after.keptOrigin = before.playingOrigin;
    performStep(before, after);
}

PresetManager::Snapshot PresetManager::takeSnapshot() const
{
    Snapshot snapshot;
    snapshot.playing = live.capture();
    const std::lock_guard guard(lock);
    snapshot.kept = kept;
    snapshot.playingOrigin = playingOrigin;
    snapshot.keptOrigin = keptOrigin;
    snapshot.sideBActive = sideBActive;
    snapshot.program = program;
    return snapshot;
}

// Nothing is applied directly here: the history runs the step, and its perform calls
// applySnapshot.
void PresetManager::performStep(const Snapshot& before, const Snapshot& after)
{
    history.perform(std::make_unique<SnapshotStep>(*this, before, after));
}

void PresetManager::applySnapshot(const Snapshot& snapshot)
{
    {
        const EditHistory::Quiet quiet(history);
        live.apply(snapshot.playing);
    }

    // A sound loaded as it came from its preset is compared with what it became: a
    // preset whose cabinet file has gone plays the stock cabinet, and is not changed.
    auto origin = snapshot.playingOrigin;
    // When they differ, as on undoing back to a tweaked preset, the old reference is kept so that
    // the sound still shows as modified.
    if (origin.reference == snapshot.playing)
        origin.reference = live.capture();

    bool programChanged = false;
    {
        const std::lock_guard guard(lock);
        kept = snapshot.kept;
        playingOrigin = origin;
        keptOrigin = snapshot.keptOrigin;
        sideBActive = snapshot.sideBActive;
        programChanged = program != snapshot.program;
        program = snapshot.program;
    }

    // Told only after the lock is released: getCurrentProgram takes the same non-recursive mutex,
    // and a host asking for the program in response would deadlock. Off the message thread the
    // host is not told.
    if (programChanged && onMessageThread())
        live.getProcessor().updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
}

//==============================================================================
SavedState::PresetTag PresetManager::tagOf(const Origin& origin, const Sound& sound) const
{
    auto tag = origin.tag;
    tag.modified = differs(origin, sound);
    return tag;
}

SavedState::Extras PresetManager::prepareSave(juce::ValueTree& parameters,
                                              SavedState::CabinetPaths& paths) const
{
    // Read first, because the tree and paths may be overwritten with the kept side below.
    const auto playing = live.soundFromTree(parameters, paths);

    const std::lock_guard guard(lock);
    SavedState::Extras extras;
    extras.sideBActive = sideBActive;
    extras.program = program;

    SavedState::Side sideB;
    // A ValueTree is a shared reference, so a deep copy is needed before either side is written
    // into its tree.
    sideB.parameters = parameters.createCopy();
    if (sideBActive)
    {
        // The root holds side A, the kept one; side B is what plays.
        sideB.paths = paths;
        sideB.preset = tagOf(playingOrigin, playing);
        writeSoundIntoTree(kept, parameters);
        paths = kept.paths;
        extras.presetA = tagOf(keptOrigin, kept);
    }
    else
    {
        writeSoundIntoTree(kept, sideB.parameters);
        sideB.paths = kept.paths;
        sideB.preset = tagOf(keptOrigin, kept);
        extras.presetA = tagOf(playingOrigin, playing);
    }

    // Two sides alike need no side B: the state then reads as one without the pair.
    const bool sidesAlike = !sideBActive && kept == playing && keptOrigin.tag.kind == playingOrigin.tag.kind
        && keptOrigin.tag.name == playingOrigin.tag.name && sideB.preset.modified == extras.presetA.modified;
    // Only possible while side A plays: read() clears the side B flag when a state has no side B,
    // so leaving it out then would lose which side was active.
    if (sidesAlike)
        return extras;

    // Only the "PARAM" children go into side B.
    for (int i = sideB.parameters.getNumProperties(); --i >= 0;)
        sideB.parameters.removeProperty(sideB.parameters.getPropertyName(i), nullptr);
    extras.sideB = sideB;
    return extras;
}

void PresetManager::prepareRestore(SavedState::Restored& restored)
{
    auto& extras = restored.extras;
    // Taken before the root may be overwritten with side B. It is also the kept sound when side B
    // plays or when the state holds no side B.
    const auto sideA = live.soundFromTree(restored.parameters, restored.paths);

    Sound keptSound = sideA;
    if (extras.sideB.has_value())
    {
        const auto sideB = live.soundFromTree(extras.sideB->parameters, extras.sideB->paths);
        if (extras.sideBActive)
        {
            writeSoundIntoTree(sideB, restored.parameters);
            restored.paths = sideB.paths;
        }
        else
            keptSound = sideB;
    }

    const std::lock_guard guard(lock);
    kept = keptSound;
    // Tags, side flag and program wait here until finishRestore, since the playing origin needs
    // the sound as the processor has applied it.
    pendingRestore = extras;
}

void PresetManager::finishRestore()
{
    const auto playing = live.capture();

    const std::lock_guard guard(lock);
    if (!pendingRestore.has_value())
        return;

    const auto& extras = *pendingRestore;
    // A state without side B means two sides alike, so side A's tag serves for both.
    const auto tagB = extras.sideB.has_value() ? extras.sideB->preset : extras.presetA;
    sideBActive = extras.sideBActive;
    playingOrigin = { sideBActive ? tagB : extras.presetA, playing };
    keptOrigin = { sideBActive ? extras.presetA : tagB, kept };
    // The saved number may not fit this list: with 3 presets, 7 becomes 2 and -4 becomes 0. The
    // inner maximum keeps the upper bound at 0 for an empty list, as clamp needs ordered bounds.
    program = std::clamp(extras.program, 0, std::max(0, getNumFactoryPresets() - 1));
    pendingRestore.reset();
}
} // namespace amp_ui
