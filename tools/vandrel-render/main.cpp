// vandrel-render: runs WAV files through the amplifier offline. See --help.

#include "Renderer.h"

#include "io/Environment.h"

#include <juce_events/juce_events.h>

#include <exception>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    // Before JUCE reads a folder through them.
    for (const auto& name : amp_io::dropMalformedPathVariables())
        std::cerr << "vandrel-render: warning: ignoring " << name << ": not valid UTF-8 text\n";

    // The processor's parameters and timers expect JUCE's message thread: this one. No
    // display or audio device is needed.
    const juce::ScopedJuceInitialiser_GUI juce;

    amp_render::RunEnvironment environment { std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1 };
    try
    {
        return amp_render::runCommandLine(std::vector<std::string>(argv + 1, argv + argc), environment);
    }
    catch (const std::exception& error)
    {
        std::cerr << "vandrel-render: error: " << error.what() << '\n';
        return amp_render::kExitFileError;
    }
}
