#pragma once

#include "testbench/AmpRender.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

namespace vandrel::test
{
/** The largest step from one sample to the next in x[from, to). */
inline float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float largest = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, x.size()); ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

/** The loudest window of x[from, to): RMS in dBFS of `window` samples, taken every `hop`. */
inline double loudestWindowDb(const std::vector<float>& x, std::size_t from, std::size_t to,
                              std::size_t window, std::size_t hop)
{
    double loudest = 0.0;
    for (std::size_t start = from; start + window <= std::min(to, x.size()); start += hop)
    {
        double sum = 0.0;
        for (std::size_t i = start; i < start + window; ++i)
            sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
        loudest = std::max(loudest, sum / static_cast<double>(window));
    }
    return 10.0 * std::log10(loudest + 1e-30);
}

/** x through a fourth-order Butterworth high-pass at hz. */
inline std::vector<float> highPassed(const std::vector<float>& x, double hz, double rate)
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> y(x.begin(), x.end());
    for (const double q : { 0.54119610014619698, 1.3065629648763766 })
    {
        const double w = 2.0 * pi * hz / rate, alpha = std::sin(w) / (2.0 * q), cw = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + cw) / 2.0 / a0, b1 = -(1.0 + cw) / a0, a1 = -2.0 * cw / a0,
                     a2 = (1.0 - alpha) / a0;
        double z1 = 0.0, z2 = 0.0;
        for (auto& v : y)
        {
            const double out = b0 * v + z1;
            z1 = b1 * v - a1 * out + z2;
            z2 = b0 * v - a2 * out;
            v = out;
        }
    }
    return { y.begin(), y.end() };
}

/** The oversampling configuration `config` (mode * 3 + factor index: 0 to 2 IIR 2x, 4x, 8x,
    3 to 5 linear phase) as settings. */
inline std::vector<AmpSetting> oversamplingSettings(int config)
{
    return { { "os_factor", static_cast<float>(config % 3) }, { "os_mode", static_cast<float>(config / 3) } };
}

/** A tone held on both inputs of a processor while something changes, as a player holds a
    note while turning to another setting. */
struct HeldTone
{
    double hz = 220.0;
    double peakDbfs = -12.0;
    double secondsBefore = 1.0; // played before the change, so that the amp is at rest in it
    double secondsAfter = 1.0;
    int blockSize = 256;
    double rate = 48000.0;
};

/** What the processor played (channel 0) and the sample at which the change came: the
    start of the first block after it. */
struct HeldToneRender
{
    std::vector<float> output;
    std::size_t changeAt = 0;
};

/** Plays `input` into both inputs of an already prepared processor in blocks of
    `blockSize`, calling change() between the blocks at the first block boundary at or after
    sample `changeFrom`. */
inline HeldToneRender playWithChange(juce::AudioProcessor& processor, const std::vector<float>& input,
                                     std::size_t changeFrom, int blockSize,
                                     const std::function<void()>& change)
{
    const auto total = input.size();
    const auto block = static_cast<std::size_t>(blockSize);

    HeldToneRender render;
    render.output.resize(total);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    bool changed = false;
    for (std::size_t start = 0; start < total; start += block)
    {
        if (!changed && start >= changeFrom)
        {
            change();
            changed = true;
            render.changeAt = start;
        }
        const int n = static_cast<int>(std::min(block, total - start));
        buffer.setSize(2, n, false, false, true);
        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom(channel, 0, input.data() + start, n);
        processor.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), n, render.output.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return render;
}

/** Plays the held tone through an already prepared processor, calling change() between the
    blocks around secondsBefore. */
inline HeldToneRender playHeldTone(juce::AudioProcessor& processor, const HeldTone& tone,
                                   const std::function<void()>& change)
{
    const auto before = static_cast<std::size_t>(tone.secondsBefore * tone.rate);
    const auto total = before + static_cast<std::size_t>(tone.secondsAfter * tone.rate);
    return playWithChange(processor, sineWave(tone.hz, tone.peakDbfs, total, tone.rate), before,
                          tone.blockSize, change);
}

/** The spring's tail across a change: a 2 ms burst of 1 kHz at -12 dBFS with the reverb at
    10 and the processor's other settings as they are, the change 100 ms after it; the
    level of the tail from 150 to 500 ms after the burst, dB RMS. */
inline double springTailAcross(CleanAmpProcessor& processor, const std::function<void()>& change)
{
    constexpr double rate = 48000.0;
    applySettings(processor, { { "clean_reverb", 10.0f } });
    processor.prepareToPlay(rate, 256);
    processor.getIRLoader().waitUntilIdle(20000);
    std::vector<float> input(static_cast<std::size_t>(0.6 * rate), 0.0f);
    const auto burst = sineWave(1000.0, -12.0, static_cast<std::size_t>(0.002 * rate), rate);
    std::copy(burst.begin(), burst.end(), input.begin());
    const auto render = playWithChange(processor, input, static_cast<std::size_t>(0.1 * rate), 256, change);

    double sum = 0.0;
    const auto from = static_cast<std::size_t>(0.15 * rate), to = static_cast<std::size_t>(0.5 * rate);
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(render.output[i]) * static_cast<double>(render.output[i]);
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

/** How a change sounded on a held tone, against the steady tone before it (the last half
    second before it) and after it (the last half second played, at least half a second after
    the change):
    - stepRatio: the largest sample step in the 300 ms from the change over the largest of
      steady play; a click is a step many times the tone's own;
    - burstDb: the loudest 5 ms of what lies above 6 kHz in those 300 ms over the loudest of
      steady play, dB;
    - overshootDb: the loudest 10 ms in those 300 ms over the loudest 10 ms of either steady
      sound, dB: a swell of the level while the settings glide. */
struct TransitionFigures
{
    double stepRatio = 0.0;
    double burstDb = 0.0;
    double overshootDb = 0.0;
};

/** How far a change made while playing rises above the louder of the two sounds: over each
    10 ms (taken every 1 ms) of the 300 ms from the change, the level played across the change
    less the louder of the same stretch played through either sound alone from the start, dB;
    the largest. A tremolo only ever dips the level, so the sounds alone are best played
    without theirs (their phase differs from the one the change plays on with). */
inline double overshootAgainstBothDb(const HeldToneRender& render, const std::vector<float>& first,
                                     const std::vector<float>& second, double rate = 48000.0)
{
    const auto window = static_cast<std::size_t>(0.01 * rate), hop = static_cast<std::size_t>(0.001 * rate);
    const auto end = std::min({ render.changeAt + static_cast<std::size_t>(0.3 * rate), render.output.size(),
                                first.size(), second.size() });
    double largest = -1e30;
    for (std::size_t start = render.changeAt; start + window <= end; start += hop)
    {
        const auto level = [&](const std::vector<float>& x)
        { return loudestWindowDb(x, start, start + window, window, window); };
        largest = std::max(largest, level(render.output) - std::max(level(first), level(second)));
    }
    return largest;
}

inline TransitionFigures measureTransition(const HeldToneRender& render, double rate = 48000.0)
{
    const auto& y = render.output;
    const auto at = render.changeAt;
    const auto ms
        = [rate](double milliseconds) { return static_cast<std::size_t>(milliseconds * 0.001 * rate); };
    const std::size_t beforeFrom = at - std::min(at, ms(500.0));
    const std::size_t transitionTo = at + ms(300.0);
    const std::size_t end = y.size();
    const std::size_t afterFrom = std::max(at + ms(500.0), end - std::min(end, ms(500.0)));

    TransitionFigures figures;
    const double steadyStep = std::max(largestStep(y, beforeFrom, at), largestStep(y, afterFrom, end));
    figures.stepRatio = largestStep(y, at, transitionTo) / std::max(steadyStep, 1e-30);

    const auto treble = highPassed(y, 6000.0, rate);
    const auto loudestTreble = [&](std::size_t from, std::size_t to)
    { return loudestWindowDb(treble, from, to, ms(5.0), ms(1.0)); };
    figures.burstDb = loudestTreble(at, transitionTo)
        - std::max(loudestTreble(beforeFrom, at), loudestTreble(afterFrom, end));

    const auto loudest
        = [&](std::size_t from, std::size_t to) { return loudestWindowDb(y, from, to, ms(10.0), ms(1.0)); };
    figures.overshootDb
        = loudest(at, transitionTo) - std::max(loudest(beforeFrom, at), loudest(afterFrom, end));
    return figures;
}
} // namespace vandrel::test
