// Feeds arbitrary bytes through the cabinet loader's whole impulse-response path, as a
// user's file reaches it: the WAV reader, its choice of channels, and the resampler to the
// rate the plug-in runs at. The input's first four bytes choose that rate; the rest is the
// file. Nothing may crash, hang or leak, and what comes out must be fit to convolve with.

#include "tests/fuzz/ImpulseResponsePath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto outcome = vandrel::fuzz::runImpulseResponsePath(data, size);
    if (outcome.fault != nullptr)
    {
        std::fprintf(stderr, "impulse-response path at %.0f Hz: %s\n", outcome.runningRate, outcome.fault);
        std::abort();
    }
    return 0;
}
