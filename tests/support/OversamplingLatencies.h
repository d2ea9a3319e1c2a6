#pragma once

#include <array>

namespace vandrel::test
{
/** What the processor must do for each oversampling choice: the factor it runs the engine
    at, and the latency it reports at any base rate in base-rate samples. The latencies are
    those of JUCE's half-band filters at maximum quality, measured once and rounded (IIR
    3.14, 4.43 and 4.95 samples at 2x, 4x, 8x; linear phase 49, 59.5 and 64.25). Written out,
    not taken from the code, so that a change of filter design fails the tests. */
struct OversamplingLatency
{
    int modeIndex;
    int factorIndex;
    int factor; // the engine runs at this many times the base rate
    int latency;
};

inline constexpr std::array<OversamplingLatency, 6> kOversamplingLatencies { {
    { 0, 0, 2, 3 },
    { 0, 1, 4, 4 },
    { 0, 2, 8, 5 },
    { 1, 0, 2, 49 },
    { 1, 1, 4, 60 },
    { 1, 2, 8, 64 },
} };

/** The rounded latency of one choice; -1 for a choice that does not exist. */
constexpr int oversamplingLatency(int modeIndex, int factorIndex)
{
    for (const auto& entry : kOversamplingLatencies)
        if (entry.modeIndex == modeIndex && entry.factorIndex == factorIndex)
            return entry.latency;
    return -1;
}

/** The largest latency the processor reports: linear phase at 8x. */
inline constexpr int kLargestOversamplingLatency = oversamplingLatency(1, 2);
} // namespace vandrel::test
