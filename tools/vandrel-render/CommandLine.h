#pragma once

#include "RenderOptions.h"

#include <string>
#include <vector>

namespace amp_render
{
/** The outcome of parsing: options to run with, or text to print and an exit code (the help
    text on stdout with success, or a one-line error for stderr). */
struct ParsedCommandLine
{
    bool shouldRun = false;
    RenderOptions options;
    int exitCode = kExitSuccess;
    std::string helpText; // for stdout
    std::string error; // one line, for stderr
};

/** Parses the arguments after the program name. */
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
} // namespace amp_render
