#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace amp_ui
{
/** The user's presets: one file per preset, "NAME.vcpreset", in one folder, each holding a
    saved state. A file is only ever written beside its target and then renamed over it, so
    a preset is the old file or the complete new one, never a part. Names are checked before
    they become file names. Message thread. */
class UserPresetFolder
{
public:
    static constexpr const char* kExtension = ".vcpreset";

    /** Longest name, in characters. */
    static constexpr int kMaxNameLength = 64;

    /** Largest file taken as a preset: a state is a few kilobytes. */
    static constexpr juce::int64 kMaxFileBytes = 1024 * 1024;

    explicit UserPresetFolder(juce::File folder);

    /** "Vandrel Clean/Presets" in the user's settings folder, beside the standalone
        application's settings: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. */
    static juce::File defaultFolder();

    const juce::File& getFolder() const noexcept { return folder; }

    /** The presets' names, sorted as people sort names (case ignored, numbers by value). */
    juce::StringArray getNames() const;

    bool contains(const juce::String& name) const;

    /** Why a name cannot name a preset, or nothing: it is trimmed first, and must then be
        non-empty, at most kMaxNameLength characters, free of path separators and control
        characters, and not start with a dot. */
    static std::optional<juce::String> checkName(const juce::String& name);

    enum class Outcome
    {
        done,
        exists, // the target name is taken and replacing was not asked for
        refused, // the name, or the file, was refused: see the message
    };

    struct Result
    {
        Outcome outcome = Outcome::refused;
        juce::String message; // for the preset bar; empty when done
        bool ok() const noexcept { return outcome == Outcome::done; }
    };

    /** Writes a preset (creating the folder if needed). */
    Result save(const juce::String& name, const juce::MemoryBlock& state, bool replaceExisting) const;

    Result rename(const juce::String& from, const juce::String& to, bool replaceExisting) const;

    Result remove(const juce::String& name) const;

    /** The file's bytes; nothing, with the reason, when it is missing, too large, cannot be
        read, or is not as long as the state it holds says. */
    std::optional<juce::MemoryBlock> read(const juce::String& name, juce::String& problem) const;

    /** The file of a preset: in the folder for any name that checkName accepts, one that
        starts with "~" too. */
    juce::File fileFor(const juce::String& name) const;

private:
    juce::File folder;
};
} // namespace amp_ui
