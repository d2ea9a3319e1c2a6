#include "app/SettingsFile.h"

#include "app/WindowTitle.h"

#include <cstdlib>

namespace amp_ui::SettingsFile
{
juce::String linuxConfigFolder(const char* xdgConfigHome)
{
    if (xdgConfigHome != nullptr)
    {
        const juce::String folder = juce::String::fromUTF8(xdgConfigHome);
        if (folder.startsWithChar('/'))
            return folder;
    }
    return "~/.config";
}

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options result;
    result.applicationName = WindowTitle::kApplicationName;
    result.filenameSuffix = ".settings";
    result.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    result.folderName = linuxConfigFolder(std::getenv("XDG_CONFIG_HOME"));
#else
    result.folderName = "";
#endif
    return result;
}

bool isSound(const juce::File& file, const StateCheck& acceptsState)
{
    if (!file.exists())
        return true;

    juce::XmlDocument document(file);
    if (document.getDocumentElementIfTagMatches("PROPERTIES") == nullptr)
        return false;

    const juce::PropertiesFile properties(file, options());
    const auto encodedState = properties.getValue(kFilterStateKey);
    if (encodedState.isEmpty())
        return true; // no state saved yet

    juce::MemoryBlock state;
    return state.fromBase64Encoding(encodedState) && state.getSize() > 0 && acceptsState(state);
}

SetAside setAsideIfDamaged(const juce::File& file, const StateCheck& acceptsState)
{
    if (isSound(file, acceptsState))
        return {};

    auto target = file.getSiblingFile(file.getFileName() + ".damaged");
    for (int number = 2; target.exists(); ++number)
        target = file.getSiblingFile(file.getFileName() + ".damaged-" + juce::String(number));

    return { true, file.moveFileTo(target) ? target : juce::File() };
}
} // namespace amp_ui::SettingsFile
