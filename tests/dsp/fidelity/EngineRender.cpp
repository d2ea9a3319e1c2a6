// Compiled twice: into the dsp suite with the build's maths, and into an object of its own
// with the standard library's (VANDREL_EXACT_MATH, the engine renamed to amp_dsp_exact).
#include "tests/dsp/fidelity/EngineRender.h"

#include "dsp/chain/HalfBandOversampler.h"
#include "dsp/clean/CleanAmpEngine.h"

#include <algorithm>

#if VANDREL_EXACT_MATH
#define VANDREL_ENGINE_RENDER renderEngineExactMaths
#else
#define VANDREL_ENGINE_RENDER renderEngineFastMaths
#endif

namespace vandrel::test
{
std::vector<float> VANDREL_ENGINE_RENDER(const std::vector<float>& clip, const EngineRenderSettings& settings)
{
    using Engine = amp_dsp::CleanAmpEngine;
    const auto stages = static_cast<std::size_t>(settings.factorIndex + 1);
    const double engineRate = settings.sampleRate * static_cast<double>(std::size_t(1) << stages);

    amp_dsp::HalfBandOversampler oversampler(2, stages,
                                             settings.linearPhase
                                                 ? amp_dsp::HalfBandOversampler::Filter::equirippleFIR
                                                 : amp_dsp::HalfBandOversampler::Filter::polyphaseIIR);
    oversampler.initProcessing(static_cast<std::size_t>(settings.blockSize));

    Engine engine;
    engine.reserveForSampleRate(engineRate);
    engine.setParameter(Engine::reverb, 0.5f);
    engine.setParameter(Engine::tremoloSpeed, 0.5f);
    engine.setParameter(Engine::tremoloIntensity, 0.6f);
    engine.prepare({ engineRate, static_cast<juce::uint32>(settings.blockSize) << stages, 2 });

    // A left channel, and a right one a little different, so that both circuits run.
    std::vector<float> out(clip.size());
    juce::AudioBuffer<float> buffer(2, settings.blockSize);
    const auto total = static_cast<int>(clip.size());
    for (int start = 0; start < total; start += settings.blockSize)
    {
        const int n = std::min(settings.blockSize, total - start);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample(0, i, clip[static_cast<std::size_t>(start + i)]);
            buffer.setSample(1, i, 0.9f * clip[static_cast<std::size_t>(start + i)]);
        }

        // The treble turns from 0.2 to 0.8 over the middle of the clip, block by block.
        const float progress = static_cast<float>(start) / static_cast<float>(total);
        engine.setParameter(Engine::treble, 0.2f + 0.6f * std::clamp(3.0f * progress - 1.0f, 0.0f, 1.0f));

        juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), 2, static_cast<std::size_t>(n));
        auto upsampled = oversampler.processSamplesUp(block);
        engine.process(upsampled);
        oversampler.processSamplesDown(block);
        for (int i = 0; i < n; ++i)
            out[static_cast<std::size_t>(start + i)] = buffer.getSample(0, i) + buffer.getSample(1, i);
    }
    return out;
}
} // namespace vandrel::test
