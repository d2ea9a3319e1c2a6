#pragma once

#include "RenderJob.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <vector>

namespace amp_render
{
/** Where a run reads relative paths from and writes its text to. */
struct RunEnvironment
{
    std::ostream& out; // the parameter list and help
    std::ostream& err; // errors, warnings and the progress bar
    bool errIsTerminal = false; // the progress bar is drawn only on a terminal
    juce::File workingFolder = juce::File::getCurrentWorkingDirectory();
    BlockRunner runBlock = {}; // unset: processBlock
};

/** Does what the options ask: lists the parameters; or builds the settings (state, then
    --set in order, then the IR files), writes --save-state, checks every input and output
    before the first block, and renders the files, several at once. Errors are one line each
    on err, starting "vandrel-render: error:". Returns the exit code. */
int runRenderer(const RenderOptions& options, RunEnvironment& environment);

/** Parses the arguments after the program name and runs them. */
int runCommandLine(const std::vector<std::string>& arguments, RunEnvironment& environment);
} // namespace amp_render
