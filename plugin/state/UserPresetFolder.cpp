#include "plugin/state/UserPresetFolder.h"

#include "io/Environment.h"
#include "io/RegularFile.h"
#include "io/StrictUtf8.h"

#include <filesystem>
#include <system_error>

#include <dirent.h>

namespace amp_ui
{
namespace
{
UserPresetFolder::Result refused(const juce::String& message)
{
    return { UserPresetFolder::Outcome::refused, message };
}

UserPresetFolder::Result done()
{
    return { UserPresetFolder::Outcome::done, {} };
}

UserPresetFolder::Result exists(const juce::String& name)
{
    return { UserPresetFolder::Outcome::exists, "A preset named \"" + name + "\" exists" };
}
} // namespace

UserPresetFolder::UserPresetFolder(juce::File presetFolder) : folder(std::move(presetFolder)) { }

juce::File UserPresetFolder::defaultFolder()
{
    const auto settings = amp_io::userConfigFolder();
    if (settings == juce::File())
        return {};
    return settings.getChildFile("Vandrel Clean").getChildFile("Presets");
}

juce::File UserPresetFolder::fileFor(const juce::String& name) const
{
    // Joined as a path, not through getChildFile, which reads a leading "~" as a home
    // folder: any name that passes checkName names a file in this folder.
    return juce::File(juce::File::addTrailingSeparator(folder.getFullPathName()) + name.trim() + kExtension);
}

juce::StringArray UserPresetFolder::getNames() const
{
    // Listed here rather than by JUCE, which turns each file name into a string from its
    // bare bytes: a name that is not strict UTF-8 is no preset's.
    juce::StringArray names;
    if (folder == juce::File())
        return names;
    DIR* listing = ::opendir(folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
        return names;

    const juce::String extension(kExtension);
    while (const auto* entry = ::readdir(listing))
    {
        const auto fileName = amp_io::utf8ToString(entry->d_name);
        if (!fileName.has_value() || !fileName->endsWith(extension))
            continue;
        const auto name = fileName->dropLastCharacters(extension.length());
        if (!checkName(name).has_value()
            && amp_io::kindOf(
                   juce::File(juce::File::addTrailingSeparator(folder.getFullPathName()) + *fileName))
                == amp_io::FileKind::regular)
            names.add(name);
    }
    ::closedir(listing);

    names.sortNatural();
    return names;
}

bool UserPresetFolder::contains(const juce::String& name) const
{
    return !checkName(name).has_value() && fileFor(name).existsAsFile();
}

std::optional<juce::String> UserPresetFolder::checkName(const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return juce::String("A preset needs a name");
    if (trimmed.length() > kMaxNameLength)
        return "A preset name has at most " + juce::String(kMaxNameLength) + " characters";
    if (trimmed.containsAnyOf("/\\"))
        return juce::String("A preset name cannot contain / or \\");
    if (trimmed.startsWithChar('.'))
        return juce::String("A preset name cannot start with a dot");
    for (const auto c : trimmed)
        if (c < 0x20 || c == 0x7F)
            return juce::String("A preset name cannot contain control characters");
    return std::nullopt;
}

UserPresetFolder::Result UserPresetFolder::save(const juce::String& name, const juce::MemoryBlock& state,
                                                bool replaceExisting) const
{
    if (const auto problem = checkName(name))
        return refused(*problem);

    const auto target = fileFor(name);
    if (target.exists() && !replaceExisting)
        return exists(name.trim());
    if (target.isDirectory())
        return refused(target.getFullPathName() + " is a folder");

    if (const auto created = folder.createDirectory(); created.failed())
        return refused("Cannot create " + folder.getFullPathName() + ": " + created.getErrorMessage());

    // Written beside the target under a hidden name, then renamed over it in one step.
    const juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(state.getData(), state.getSize()))
            return refused("Cannot write " + target.getFullPathName());
        out.flush();
        if (out.getStatus().failed())
            return refused("Cannot write " + target.getFullPathName() + ": "
                           + out.getStatus().getErrorMessage());
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        return refused("Cannot replace " + target.getFullPathName());
    return done();
}

UserPresetFolder::Result UserPresetFolder::rename(const juce::String& from, const juce::String& to,
                                                  bool replaceExisting) const
{
    if (const auto problem = checkName(to))
        return refused(*problem);

    const auto source = fileFor(from);
    if (checkName(from).has_value() || !source.existsAsFile())
        return refused("No preset named \"" + from.trim() + "\"");

    const auto target = fileFor(to);
    if (target == source)
        return done();

    // On a folder that ignores case, "clean" and "Clean" are one file: renaming between
    // them is no clash.
    std::error_code error;
    const bool sameFile = target.existsAsFile()
        && std::filesystem::equivalent(source.getFullPathName().toStdString(),
                                       target.getFullPathName().toStdString(), error);
    if (target.exists() && !sameFile && !replaceExisting)
        return exists(to.trim());

    std::filesystem::rename(source.getFullPathName().toStdString(), target.getFullPathName().toStdString(),
                            error);
    if (error)
        return refused("Cannot rename " + source.getFullPathName() + ": " + juce::String(error.message()));
    return done();
}

UserPresetFolder::Result UserPresetFolder::remove(const juce::String& name) const
{
    const auto file = fileFor(name);
    if (checkName(name).has_value() || !file.existsAsFile())
        return refused("No preset named \"" + name.trim() + "\"");
    if (!file.deleteFile())
        return refused("Cannot delete " + file.getFullPathName());
    return done();
}

std::optional<juce::MemoryBlock> UserPresetFolder::read(const juce::String& name, juce::String& problem) const
{
    const auto file = fileFor(name);
    if (checkName(name).has_value() || !file.exists())
    {
        problem = "No preset named \"" + name.trim() + "\"";
        return std::nullopt;
    }

    // Only a regular file is read, and never more than the cap: a link to a pipe or a
    // device would block or read without end.
    auto contents = amp_io::readRegularFile(file, kMaxFileBytes);
    if (contents.tooLarge)
    {
        problem = "\"" + name.trim() + "\" is too large for a preset";
        return std::nullopt;
    }
    if (!contents.ok())
    {
        problem = "Cannot read " + file.getFullPathName() + ": it " + contents.error;
        return std::nullopt;
    }
    auto& data = *contents.data;

    // A saved state says its own length (its size less 9 bytes) and ends in a zero byte:
    // a file cut short, or with something after its end, is damaged, even where the part
    // left still parses.
    const auto* bytes = static_cast<const juce::uint8*>(data.getData());
    if (data.getSize() < 9 || juce::ByteOrder::littleEndianInt(bytes + 4) != data.getSize() - 9
        || bytes[data.getSize() - 1] != 0)
    {
        problem = "\"" + name.trim() + "\" is damaged (cut short?): not loaded";
        return std::nullopt;
    }
    return std::move(data);
}
} // namespace amp_ui
