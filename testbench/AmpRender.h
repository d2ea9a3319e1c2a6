#pragma once

#include "plugin/CleanAmpProcessor.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace vandrel::test
{
/** One parameter in its own units, as a host or the renderer's --set gives it. */
struct AmpSetting
{
    const char* id;
    float value;
};

/** The settings an amp reviewer measures the amp with: cabinet bypassed, reverb and
    tremolo off, post filters opened to 40 Hz and 18 kHz, so that nothing after the engine
    hides what it does. */
inline std::vector<AmpSetting> measuringSetUp()
{
    return { { "cab_bypass", 1.0f },
             { "clean_reverb", 0.0f },
             { "clean_trem_intensity", 0.0f },
             { "post_hpf", 40.0f },
             { "post_lpf", 18000.0f } };
}

/** What came out of the amp: channel 0, and the sag reading after the last block. */
struct RenderedSound
{
    std::vector<float> output;
    float sagDb = 0.0f;
};

/** Sets each parameter, in its own units, as a host would. */
inline void applySettings(CleanAmpProcessor& processor, const std::vector<AmpSetting>& settings)
{
    for (const auto& setting : settings)
        if (auto* parameter = processor.apvts.getParameter(setting.id))
            parameter->setValueNotifyingHost(parameter->convertTo0to1(setting.value));
}

/** Prepares the processor at `rate`, waits until its cabinets are in place and plays
    `input` into both its inputs in blocks of 512 samples, as a host would. */
inline RenderedSound renderThroughProcessor(CleanAmpProcessor& processor, const std::vector<float>& input,
                                            double rate = 48000.0)
{
    constexpr int kBlock = 512;
    processor.prepareToPlay(rate, kBlock);
    processor.getIRLoader().waitUntilIdle(20000);

    RenderedSound sound;
    sound.output.resize(input.size());
    juce::AudioBuffer<float> block(2, kBlock);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start < input.size(); start += kBlock)
    {
        const int n = static_cast<int>(std::min<std::size_t>(kBlock, input.size() - start));
        block.setSize(2, n, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input.data() + start, n);
        processor.processBlock(block, midi);
        std::copy_n(block.getReadPointer(0), n, sound.output.begin() + static_cast<std::ptrdiff_t>(start));
    }
    sound.sagDb = processor.getSagMeterDb();
    return sound;
}

/** Plays `input` into both inputs of a new CleanAmpProcessor at `rate`, with the settings
    applied in order and the cabinets in place before the first block, in blocks of 512
    samples as a host would. */
inline RenderedSound renderThroughAmp(const std::vector<float>& input,
                                      const std::vector<AmpSetting>& settings, double rate = 48000.0)
{
    CleanAmpProcessor processor;
    applySettings(processor, settings);
    return renderThroughProcessor(processor, input, rate);
}

/** `numSamples` of a sine of `hz` at `peakDbfs`, starting at phase 0. */
inline std::vector<float> sineWave(double hz, double peakDbfs, std::size_t numSamples, double rate = 48000.0)
{
    constexpr double twoPi = 6.283185307179586476925;
    const double amplitude = std::pow(10.0, peakDbfs / 20.0);
    std::vector<float> x(numSamples);
    for (std::size_t i = 0; i < numSamples; ++i)
        x[i] = static_cast<float>(amplitude
                                  * std::sin(twoPi * std::fmod(hz * static_cast<double>(i) / rate, 1.0)));
    return x;
}

/** A steady tone through the amp in its measuring set-up, as analysed for aliasing and
    harmonics: `settleSeconds` of it (coupling capacitors, sag) are played and dropped. */
struct ToneRender
{
    double hz = 1997.0;
    double peakDbfs = -6.0;
    int factorIndex = 1; // 2x, 4x, 8x
    int modeIndex = 0; // IIR, linear phase
    std::vector<AmpSetting> knobs; // after the measuring set-up
    double settleSeconds = 0.25;
    std::size_t numSamples = std::size_t(1) << 14;
};

inline RenderedSound renderTone(const ToneRender& tone)
{
    constexpr double rate = 48000.0;
    auto settings = measuringSetUp();
    settings.push_back({ "os_factor", static_cast<float>(tone.factorIndex) });
    settings.push_back({ "os_mode", static_cast<float>(tone.modeIndex) });
    settings.insert(settings.end(), tone.knobs.begin(), tone.knobs.end());

    const auto settle = static_cast<std::size_t>(tone.settleSeconds * rate);
    auto sound
        = renderThroughAmp(sineWave(tone.hz, tone.peakDbfs, settle + tone.numSamples, rate), settings, rate);
    sound.output.erase(sound.output.begin(), sound.output.begin() + static_cast<std::ptrdiff_t>(settle));
    return sound;
}

/** The hard-driven amp of the aliasing measurements: volume 10, input gain +12 dB. */
inline std::vector<AmpSetting> hardDrive()
{
    return { { "clean_volume", 10.0f }, { "input_gain", 12.0f } };
}
} // namespace vandrel::test
