// Feeds arbitrary bytes to the processor as a user preset file and as a host's state, then
// through the A/B pair and the undo history (switch, copy, undo, redo, save, restore), with
// a block played after each step. Nothing may crash, hang or leak; every parameter stays
// finite and in range and every sample finite and bounded.

#include "tests/fuzz/PresetsAndCompare.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace
{
// Created once and never destroyed: the fuzzer exits through exit(), after JUCE's own
// statics may already be gone.
vandrel::fuzz::PresetsAndCompare& run()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static const std::string folder
        = std::filesystem::temp_directory_path() / ("vandrel_fuzz_presets_" + std::to_string(::getpid()));
    static auto* instance = new vandrel::fuzz::PresetsAndCompare(juce::File(folder));
    static const int cleanUp = std::atexit([] { std::filesystem::remove_all(folder); });
    juce::ignoreUnused(juceInitialiser, cleanUp);
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (const auto* fault = run().run(data, size))
    {
        std::fprintf(stderr, "presets and A/B: %s\n", fault);
        std::abort();
    }
    return 0;
}
