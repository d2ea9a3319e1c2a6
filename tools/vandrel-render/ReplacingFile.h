#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace amp_render
{
/** A hidden temporary file beside a target, named ".TARGET.partial-PID-N", that replaces the
    target in one step (a rename) on commit and is deleted otherwise: the target holds the
    old file or the complete new one, never a part. */
class ReplacingFile
{
public:
    explicit ReplacingFile(const juce::File& target);
    ~ReplacingFile();

    const juce::File& getTarget() const noexcept { return target; }
    const juce::File& getTemporary() const noexcept { return temporary; }

    /** Why the target cannot be written (a folder, or in a folder that does not exist), or
        an empty string. */
    std::string checkTarget() const;

    /** Renames the temporary file over the target; an empty string, or why that failed. */
    std::string commit();

    /** "PATH: message", the form of every file error. */
    std::string describe(const std::string& message) const;

private:
    juce::File target;
    juce::File temporary;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE(ReplacingFile)
};

/** Writes data to file through a ReplacingFile; an empty string, or a one-line error. */
std::string writeFileReplacing(const juce::File& file, const juce::MemoryBlock& data);
} // namespace amp_render
