#pragma once

#include <juce_core/juce_core.h>

namespace amp_ui::TakeFolder
{
/** The settings key of the folder the user chose for takes. */
inline constexpr const char* kSettingsKey = "takesFolder";

/** "Vandrel Clean" in $XDG_MUSIC_DIR when that is an absolute path, else in the user's music
    folder (XDG's user-dirs setting, ~/Music without one). */
juce::File defaultFolder(const char* xdgMusicDir);

/** The folder a settings value names when it is an absolute path, else the default. */
juce::File fromSetting(const juce::String& value, const char* xdgMusicDir);

/** A take's name: its start time, "2027-01-03 14-05-09" (local time). */
juce::String stemFor(const juce::Time& start);

/** The take's name in the folder: the start time, with " 2", " 3" … after it when a take of
    that name is there already. */
juce::String freeStem(const juce::File& folder, const juce::Time& start);

/** The files of a take: "<stem> DI.wav", "<stem> amp.wav" and "<stem>.vcpreset". */
juce::File diFile(const juce::File& folder, const juce::String& stem);
juce::File ampFile(const juce::File& folder, const juce::String& stem);
juce::File stateFile(const juce::File& folder, const juce::String& stem);
} // namespace amp_ui::TakeFolder
