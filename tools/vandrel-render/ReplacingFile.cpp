/*
 * Replaces a file in one step by filling a temporary file beside it and renaming that over the
 * target. writeFileReplacing() shows the order needed: check the target, write and close the
 * temporary file, then commit. Without a successful commit the destructor removes the temporary
 * file.
 */
#include "ReplacingFile.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace amp_render
{
namespace
{
juce::File temporaryFor(const juce::File& target)
{
    static std::atomic<int> counter { 0 };
    // For out.wav in process 4711 the first name is .out.wav.partial-4711-0. The process id keeps
    // parallel runs apart, the counter the threads of one run.
    return target.getSiblingFile("." + target.getFileName() + ".partial-"
                                 + juce::String(static_cast<int>(::getpid())) + "-"
                                 + juce::String(counter.fetch_add(1)));
}
} // namespace

ReplacingFile::ReplacingFile(const juce::File& targetFile)
    : target(targetFile), temporary(temporaryFor(targetFile))
{
}

ReplacingFile::~ReplacingFile()
{
    if (!committed)
        temporary.deleteFile();
}

std::string ReplacingFile::describe(const std::string& message) const
{
    return target.getFullPathName().toStdString() + ": " + message;
}

std::string ReplacingFile::checkTarget() const
{
    if (target.isDirectory())
        return describe("is a folder");

    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return describe("cannot be written: the folder " + folder.getFullPathName().toStdString()
                        + " does not exist");
    return {};
}

std::string ReplacingFile::commit()
{
    std::error_code code;
    // Both names are in one folder, so the rename need not cross file systems, where it would
    // fail.
    std::filesystem::rename(temporary.getFullPathName().toStdString(), target.getFullPathName().toStdString(),
                            code);
    if (code)
        return describe("cannot be replaced (" + code.message() + ")");

    committed = true;
    return {};
}

std::string writeFileReplacing(const juce::File& file, const juce::MemoryBlock& data)
{
    ReplacingFile replacing(file);
    if (auto problem = replacing.checkTarget(); !problem.empty())
        return problem;

    {
        // juce::FileOutputStream appends to an existing file, so a leftover of that name has to go
        // first. The block closes the stream before the rename.
        replacing.getTemporary().deleteFile();
        juce::FileOutputStream stream(replacing.getTemporary());
        if (!stream.openedOk())
            return replacing.describe("cannot be written ("
                                      + stream.getStatus().getErrorMessage().toStdString() + ")");

        stream.write(data.getData(), data.getSize());
        stream.flush();
        if (stream.getStatus().failed())
            return replacing.describe("writing failed (" + stream.getStatus().getErrorMessage().toStdString()
                                      + ")");
    }
    return replacing.commit();
}
} // namespace amp_render
