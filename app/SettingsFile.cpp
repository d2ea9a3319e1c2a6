/*
 * Locates the user settings file and judges whether its contents can be used. The check goes from
 * cheap to costly: the file's kind and size, strict UTF-8, a count of '<' characters, the XML
 * itself, and last the saved processor state, which the caller's StateCheck decides. A file that
 * fails is renamed beside itself rather than deleted. The functions keep no state between calls.
 */
#include "app/SettingsFile.h"

#include "app/WindowTitle.h"
#include "io/Environment.h"
#include "io/RegularFile.h"
#include "io/StrictUtf8.h"
#include "plugin/state/EditorScale.h"

#include <filesystem>
#include <system_error>

namespace amp_ui::SettingsFile
{
namespace
{
constexpr int kMaxLinks = 40; // as the kernel follows them

// Counts '<' characters, so closing tags and comments count too: "<A><B/></A>" gives 3 for two
// elements. The result is never too low, and the scan bounds the work before the XML parser
// starts.
int countElements(const juce::String& text)
{
    int count = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == '<')
            ++count;
    return count;
}
} // namespace

juce::PropertiesFile::Options options()
{
    juce::PropertiesFile::Options result;
    result.applicationName = WindowTitle::kApplicationName;
    result.filenameSuffix = ".settings";
    result.osxLibrarySubFolder = "Application Support";
    return result;
}

juce::File location()
{
#if JUCE_LINUX || JUCE_BSD
    const auto folder = amp_io::userConfigFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile(juce::String(WindowTitle::kApplicationName) + ".settings");
#else
    return options().getDefaultFile();
#endif
}

juce::File resolveLinks(const juce::File& file)
{
    namespace fs = std::filesystem;
    fs::path path(file.getFullPathName().toStdString());
    std::error_code error;
    // The hop limit ends a ring of links, which would otherwise go round for ever.
    for (int hop = 0; hop < kMaxLinks && fs::is_symlink(fs::symlink_status(path, error)); ++hop)
    {
        const auto target = fs::read_symlink(path, error);
        if (error)
            break;
        // A relative target counts from the link's own folder, not from the working directory.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }

    // Accepts a path whose last parts do not exist yet. On an error the path reached so far is
    // used.
    const auto resolved = fs::weakly_canonical(path, error);
    const auto text = amp_io::utf8ToString((error ? path : resolved).string());
    return text.has_value() && juce::File::isAbsolutePath(*text) ? juce::File(*text) : file;
}

std::optional<float> editorScale(const juce::PropertySet& settings)
{
    if (!settings.containsKey(kEditorScaleKey))
        return std::nullopt;
    return EditorScale::fromText(settings.getValue(kEditorScaleKey));
}

bool isSound(const juce::File& file, const StateCheck& acceptsState)
{
    if (amp_io::kindOf(file) == amp_io::FileKind::missing)
        return true;

    const auto contents = amp_io::readRegularFile(file, kMaxFileBytes);
    if (!contents.ok())
        return false;

    const auto text
        = amp_io::utf8ToString(static_cast<const char*>(contents.data->getData()), contents.data->getSize());
    if (!text.has_value() || countElements(*text) > kMaxElements)
        return false;

    const auto document = juce::parseXMLIfTagMatches(*text, "PROPERTIES");
    if (document == nullptr)
        return false;

    juce::String encodedState;
    // The loop runs to the end, so of several values with this name the last one counts.
    for (auto* value : document->getChildWithTagNameIterator("VALUE"))
        if (value->getStringAttribute("name") == kFilterStateKey)
            encodedState = value->getStringAttribute("val");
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
    // Looks for an unused name so that an earlier damaged file is not replaced: with ".damaged"
    // and ".damaged-2" there, this one becomes ".damaged-3".
    for (int number = 2; target.exists(); ++number)
        target = file.getSiblingFile(file.getFileName() + ".damaged-" + juce::String(number));

    return { true, file.moveFileTo(target) ? target : juce::File() };
}
} // namespace amp_ui::SettingsFile
