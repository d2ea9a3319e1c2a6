// Renders the processor offline for a long time with random automation and reports block
// times, non-finite output and memory growth. scripts/soak builds and runs it.
//
//   vandrel_soak [--minutes 60] [--rate 48000] [--block 256] [--seed 1]

#include "tools/soak/SoakRun.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--minutes M] [--rate HZ] [--block N] [--seed S]\n", program);
    return 2;
}

bool parsePositive(const char* text, double& result)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0.0) || value > 1.0e7)
        return false;
    result = value;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    vandrel::soak::SoakSettings settings;
    if (argc % 2 == 0) // options come in pairs
        return usage(argv[0]);

    for (int i = 1; i + 1 < argc; i += 2)
    {
        double value = 0.0;
        if (!parsePositive(argv[i + 1], value))
            return usage(argv[0]);

        if (std::strcmp(argv[i], "--minutes") == 0)
            settings.minutes = value;
        else if (std::strcmp(argv[i], "--rate") == 0 && value >= 8000.0 && value <= 768000.0)
            settings.sampleRate = value;
        else if (std::strcmp(argv[i], "--block") == 0 && value <= 65536.0)
            settings.blockSize = static_cast<int>(value);
        else if (std::strcmp(argv[i], "--seed") == 0)
            settings.seed = static_cast<std::uint32_t>(value);
        else
            return usage(argv[0]);
    }

    // The main thread is the message thread, as in a host.
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto report = vandrel::soak::runSoak(settings);
    std::fputs(vandrel::soak::describe(settings, report).c_str(), stdout);
    return report.failures.empty() ? 0 : 1;
}
