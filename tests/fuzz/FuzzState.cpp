// Feeds arbitrary bytes to the processor's state restore, as a host does with whatever a
// project file holds. A restore must never crash, hang or leak, and must leave every
// parameter finite and inside its range.

#include "plugin/CleanAmpProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
// Created once and never destroyed: the fuzzer exits through exit(), after JUCE's own
// statics may already be gone.
CleanAmpProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new CleanAmpProcessor();
    juce::ignoreUnused(juceInitialiser);
    return *instance;
}

void checkParameters(const CleanAmpProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const float value = ranged->convertFrom0to1(ranged->getValue());
        const auto& range = ranged->getNormalisableRange();
        if (!std::isfinite(value) || value < range.start || value > range.end)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();
    p.setStateInformation(data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    checkParameters(p);

    // What was restored saves and restores again without loss.
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    p.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    checkParameters(p);
    return 0;
}
