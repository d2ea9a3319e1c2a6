/*
 * Decides where a take's files go and what they are called. The folder comes from the setting,
 * else from the given music directory, else from JUCE's music folder. The three files share one
 * stem, made from the start time, and freeStem tests the same paths that the file functions build.
 */
#include "app/TakeFolder.h"

#include "io/StrictUtf8.h"
#include "plugin/state/UserPresetFolder.h"

namespace amp_ui::TakeFolder
{
namespace
{
constexpr const char* kFolderName = "Vandrel Clean";
constexpr int kMaxSameSecondTakes = 100;
} // namespace

juce::File defaultFolder(const char* xdgMusicDir)
{
    // With its length and strict: a bare pointer's overlong UTF-8 would write past the string.
    if (const auto path = amp_io::utf8ToString(xdgMusicDir);
        path.has_value() && juce::File::isAbsolutePath(*path))
        return juce::File(*path).getChildFile(kFolderName);

    return juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile(kFolderName);
}

juce::File fromSetting(const juce::String& value, const char* xdgMusicDir)
{
    return juce::File::isAbsolutePath(value) ? juce::File(value) : defaultFolder(xdgMusicDir);
}

juce::String stemFor(const juce::Time& start)
{
    // Hyphens stand between the time's parts because Windows allows no colon in a file name. With
    // the year first, names sort by date.
    return start.formatted("%Y-%m-%d %H-%M-%S");
}

juce::File diFile(const juce::File& folder, const juce::String& stem)
{
    return folder.getChildFile(stem + " DI.wav");
}

juce::File ampFile(const juce::File& folder, const juce::String& stem)
{
    return folder.getChildFile(stem + " amp.wav");
}

juce::File stateFile(const juce::File& folder, const juce::String& stem)
{
    return UserPresetFolder(folder).fileFor(stem);
}

juce::String freeStem(const juce::File& folder, const juce::Time& start)
{
    const auto base = stemFor(start);
    // A stem is free when none of the three files exists, so a lone state file is enough to block
    // it. With the plain stem and " 2" taken, the result ends in " 3".
    for (int number = 1; number < kMaxSameSecondTakes; ++number)
    {
        const auto stem = number == 1 ? base : base + " " + juce::String(number);
        if (!diFile(folder, stem).exists() && !ampFile(folder, stem).exists()
            && !stateFile(folder, stem).exists())
            return stem;
    }
    // After 99 taken names the clock's milliseconds make the name, which ends the search.
    return base + " " + juce::String(juce::Time::currentTimeMillis());
}
} // namespace amp_ui::TakeFolder
