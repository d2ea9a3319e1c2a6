#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace amp_render
{
/** One file to render and where its output goes. */
struct RenderTask
{
    juce::File input;
    juce::File output;
};

/** The files of a run: with -o the one input and that output; with -d every input and,
    in the folder, a file of the input's own name. Relative paths are taken from the
    working folder. Refused when an output would replace its own input or two inputs would
    be written to the same file. Touches nothing on disk. */
struct BatchPlan
{
    std::vector<RenderTask> tasks;
    std::string error;

    static BatchPlan make(const RenderOptions& options, const juce::File& workingFolder);
};
} // namespace amp_render
