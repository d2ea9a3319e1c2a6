/*
 * Pairs each input with its output path before any rendering, checking each pair as it is added.
 * The first conflict empties the task list and sets the error, so a caller gets a whole plan or
 * none.
 */
#include "BatchPlan.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace amp_render
{
namespace
{
/** Same path, or two names (links) of one existing file. */
bool isSameFile(const juce::File& a, const juce::File& b)
{
    // Equal paths settle it even when the file does not exist; the file system is asked only about
    // differing names.
    if (a == b)
        return true;

    std::error_code code;
    // An output that does not exist yet gives an error code or false, and so counts as a different
    // file.
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(),
                                       code)
        && !code;
}

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace

BatchPlan BatchPlan::make(const RenderOptions& options, const juce::File& workingFolder)
{
    BatchPlan plan;
    const bool toFolder = options.outputFile.empty();
    const auto folder = workingFolder.getChildFile(juce::String(options.outputDir));

    std::map<juce::String, juce::File> inputByOutput;
    for (const auto& name : options.inputs)
    {
        RenderTask task;
        task.input = workingFolder.getChildFile(juce::String(name));
        // Only the last part of the input's path is kept: takes/a.wav with -d reamped goes to
        // reamped/a.wav.
        task.output = toFolder ? folder.getChildFile(task.input.getFileName())
                               : workingFolder.getChildFile(juce::String(options.outputFile));

        if (isSameFile(task.input, task.output))
        {
            plan.error = pathOf(task.output) + ": would replace its own input"
                + (toFolder ? "; choose another -d folder" : "; choose another -o file");
            plan.tasks.clear();
            return plan;
        }

        // Inputs x/a.wav and y/a.wav with one -d folder share this key, and so does the same input
        // given twice; the second is refused, with the first named from the map.
        const auto key = task.output.getFullPathName();
        if (const auto found = inputByOutput.find(key); found != inputByOutput.end())
        {
            plan.error = pathOf(found->second) + " and " + pathOf(task.input) + " would both be written to "
                + pathOf(task.output);
            plan.tasks.clear();
            return plan;
        }

        inputByOutput.emplace(key, task.input);
        plan.tasks.push_back(task);
    }
    return plan;
}
} // namespace amp_render
