#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace amp_ui::SettingsFile
{
/** Keys this application adds to the ones JUCE's standalone holder writes. */
inline constexpr const char* kAsioTriedKey = "upgradedToAsioDefault";
inline constexpr const char* kDefaultsAppliedKey = "upgradedToLowLatencyDefault";
inline constexpr const char* kFilterStateKey = "filterState";

/** Where the user settings live: "Vandrel Clean.settings" in the user's configuration folder
    on Linux (as JUCE's own standalone keeps it), in the application-data folder elsewhere. */
juce::PropertiesFile::Options options();

/** The Linux configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
    ~/.config. */
juce::String linuxConfigFolder(const char* xdgConfigHome);

/** True when the decoded processor state would be taken by the processor. */
using StateCheck = std::function<bool(const juce::MemoryBlock&)>;

/** True when the file is missing or reads as a properties file whose "filterState", if
    any, is a state the processor takes; false for a truncated file, one that is not XML
    and any other file that JUCE would silently replace with defaults. */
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
