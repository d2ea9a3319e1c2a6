#pragma once

#include <vector>

namespace vandrel::test
{
/** One rendering of a clip through up-sampling, the clean engine and down-sampling. */
struct EngineRenderSettings
{
    int factorIndex = 1; // 0, 1, 2: 2x, 4x, 8x
    bool linearPhase = false;
    double sampleRate = 48000.0;
    int blockSize = 256;
};

/** The clip (mono, at the settings' rate) through the engine with reverb and tremolo on
    and the treble turning, in the build's own maths and in the standard library's: the
    second is compiled from the same sources once more, with the exact functions, in a
    namespace of its own (tests/CMakeLists.txt). */
std::vector<float> renderEngineFastMaths(const std::vector<float>& clip,
                                         const EngineRenderSettings& settings);
std::vector<float> renderEngineExactMaths(const std::vector<float>& clip,
                                          const EngineRenderSettings& settings);
} // namespace vandrel::test
