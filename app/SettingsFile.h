#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

namespace amp_ui::SettingsFile
{
/** Keys this application adds to the ones JUCE's standalone holder writes. */
inline constexpr const char* kAsioTriedKey = "upgradedToAsioDefault";
inline constexpr const char* kDefaultsAppliedKey = "upgradedToLowLatencyDefault";
inline constexpr const char* kFilterStateKey = "filterState";
/** The window's scale (EditorScale's text), which the window keeps whatever sound plays. */
inline constexpr const char* kEditorScaleKey = "editorScale";

/** The largest settings file read: the sound, the audio setup and a few values are some
    kilobytes. A larger one, or one of more elements, counts as damaged: JUCE reads a
    properties file in time that grows with the square of its values. */
inline constexpr juce::int64 kMaxFileBytes = 2 * 1024 * 1024;
inline constexpr int kMaxElements = 1024;

/** The options of the user settings file (JUCE's defaults, XML, saved 3 s after a change). */
juce::PropertiesFile::Options options();

/** Where the user settings live: "Vandrel Clean.settings" in the user's configuration
    folder on Linux ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config, as
    JUCE's own standalone keeps it), in the application-data folder elsewhere. An invalid
    File when there is no usable home folder. */
juce::File location();

/** The file a settings path stands for: the path itself, or, when it is a symbolic link
    (a dotfile kept in a repository), the file at the end of its links, even one that does
    not exist yet. Writing there replaces the target and keeps the link. */
juce::File resolveLinks(const juce::File& file);

/** The window's scale the settings keep: nothing when they keep none, the default for a
    value that is not a number, clamped to the limits otherwise. */
std::optional<float> editorScale(const juce::PropertySet& settings);

/** True when the decoded processor state would be taken by the processor. */
using StateCheck = std::function<bool(const juce::MemoryBlock&)>;

/** True when the file is missing or is a regular file that reads as a properties file
    within the limits above, in strict UTF-8, whose "filterState", if any, is a state the
    processor takes; false for a truncated file, one that is not XML, a pipe or a device,
    and any other file that JUCE would silently replace with defaults or choke on. */
bool isSound(const juce::File& file, const StateCheck& acceptsState);

/** What setAsideIfDamaged did. */
struct SetAside
{
    bool damaged = false; // the file was damaged
    juce::File keptAs; // where it now is; the default File when it could not be moved
};

/** Renames a damaged settings file to "<name>.damaged" (or "<name>.damaged-2", -3 … when
    that exists), so that the program starts with defaults and the old file is kept. */
SetAside setAsideIfDamaged(const juce::File& file, const StateCheck& acceptsState);
} // namespace amp_ui::SettingsFile
