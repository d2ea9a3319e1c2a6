#include "dsp/clean/CleanAmpEngine.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Engine = amp_dsp::CleanAmpEngine;

constexpr int kBlock = 1000; // not a multiple of the engine's chunks

/** A decaying note on channel `seed` (0 is silence): loud enough to drive the grid and the
    sag, and to fill the reverb. */
float note(double rate, long n, int seed)
{
    if (seed == 0)
        return 0.0f;
    const double t = static_cast<double>(n) / rate;
    const double hz = 110.0 * (1.0 + 0.25 * seed);
    return static_cast<float>(0.8 * std::exp(-4.0 * t)
                              * std::sin(2.0 * juce::MathConstants<double>::pi * hz * t));
}

/** A stretch of the input: `seconds` of a note on each channel (seed 0: silence). */
struct Stretch
{
    double seconds;
    int left, right;
    std::function<void(Engine&)> before = nullptr;
};

/** Runs the stretches through `engine` in blocks; returns both channels' output. */
std::vector<std::vector<float>> play(Engine& engine, double rate, const std::vector<Stretch>& stretches,
                                     std::vector<bool>* restingAfterStretch = nullptr)
{
    std::vector<std::vector<float>> out(2);
    juce::AudioBuffer<float> buffer(2, kBlock);
    for (const auto& stretch : stretches)
    {
        if (stretch.before)
            stretch.before(engine);
        const auto total = static_cast<long>(stretch.seconds * rate);
        for (long start = 0; start < total; start += kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                buffer.setSample(0, i, note(rate, start + i, stretch.left));
                buffer.setSample(1, i, note(rate, start + i, stretch.right));
            }
            juce::dsp::AudioBlock<float> block(buffer);
            EXPECT_REALTIME_SAFE(engine.process(block));
            for (int c = 0; c < 2; ++c)
                out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(),
                                                   buffer.getReadPointer(c),
                                                   buffer.getReadPointer(c) + kBlock);
        }
        if (restingAfterStretch != nullptr)
            restingAfterStretch->push_back(engine.isResting(0) && engine.isResting(1));
    }
    return out;
}

/** Prepares the engine at `rate` with these settings (taken at once, without a glide). */
void prepare(Engine& engine, double rate, float reverb, float volume = 0.9f)
{
    engine.setParameter(Engine::reverb, reverb);
    engine.setParameter(Engine::volume, volume);
    engine.reserveForSampleRate(rate);
    engine.prepare({ rate, static_cast<juce::uint32>(kBlock), 2 });
}

// Silence through a circuit at rest is not worked out; the output is what working it out
// gives, to the bit: into and out of rest, with a silent channel beside a playing one, with
// channels that differed coming to share one circuit again, with the reverb frozen over a
// tank that still rings, with a new sound (whose tone the tank follows) coming in while one
// channel rests, and with the tremolo turned on in silence. Each case reaches rest
// (or, for the tremolo, is kept from it) where it says.
TEST(EngineSilence, SkippingSilenceGivesTheNumbersOfWorkingItOut)
{
    const auto reverbTo
        = [](float value) { return [value](Engine& e) { e.setParameter(Engine::reverb, value); }; };
    const auto tremoloTo
        = [](float value) { return [value](Engine& e) { e.setParameter(Engine::tremoloIntensity, value); }; };
    const auto newSound = [](Engine& e)
    {
        e.takeNextValuesAsNewSound();
        e.setParameter(Engine::treble, 0.9f);
        e.setParameter(Engine::volume, 0.5f);
    };

    struct Case
    {
        const char* name;
        double rate;
        float reverb;
        std::vector<Stretch> stretches;
        std::vector<bool> resting; // after each stretch
    };
    const Case cases[] = {
        { "identical channels, reverb frozen",
          96000.0,
          0.0f,
          { { 0.3, 1, 1 }, { 4.0, 0, 0 }, { 0.3, 2, 2 }, { 0.5, 0, 0 } },
          { false, true, false, false } },
        { "different channels, then identical once both rest",
          192000.0,
          0.0f,
          { { 0.3, 1, 2 }, { 4.0, 0, 0 }, { 0.3, 2, 2 } },
          { false, true, false } },
        { "a silent channel beside a playing one, then the other way round",
          96000.0,
          0.0f,
          { { 0.3, 1, 0 }, { 4.0, 0, 0 }, { 0.3, 0, 2 }, { 0.2, 1, 1 } },
          { false, true, false, false } },
        { "the reverb up: the tank rings out first",
          96000.0,
          0.6f,
          { { 0.3, 1, 1 }, { 9.0, 0, 0 }, { 0.2, 2, 2 } },
          { false, true, false } },
        { "the reverb frozen over a ringing tank, then raised in silence",
          96000.0,
          0.6f,
          { { 0.3, 1, 1 }, { 4.0, 0, 0, reverbTo(0.0f) }, { 0.5, 0, 0, reverbTo(0.6f) } },
          { false, true, false } },
        { "a new sound while a silent channel rests beside a playing one",
          96000.0,
          0.6f,
          { { 0.3, 1, 2 }, { 9.0, 0, 2 }, { 0.5, 0, 2, newSound }, { 0.3, 1, 1 } },
          { false, false, false, false } },
        { "the tremolo turned on in silence",
          96000.0,
          0.0f,
          { { 0.3, 1, 1 }, { 4.0, 0, 0 }, { 0.5, 0, 0, tremoloTo(0.6f) }, { 0.2, 1, 1 } },
          { false, true, false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Engine skipping, working;
        working.setSkipsSilence(false);
        prepare(skipping, c.rate, c.reverb);
        prepare(working, c.rate, c.reverb);
        std::vector<bool> resting;
        const auto skipped = play(skipping, c.rate, c.stretches, &resting);
        const auto worked = play(working, c.rate, c.stretches);
        EXPECT_EQ(resting, c.resting);
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < skipped[channel].size(); ++i)
                ASSERT_EQ(skipped[channel][i], worked[channel][i])
                    << "channel " << channel << ", sample " << i;
        EXPECT_EQ(skipping.getSagDb(), working.getSagDb());
    }
}

// After the channels differed once, the identical-channel shortcut returns in silence, and
// leaves again without a trace when they differ: the same bits as two separate circuits.
TEST(EngineSilence, TheIdenticalChannelShortcutReturnsAfterSilence)
{
    Engine shared, separate;
    separate.setSharesIdenticalChannels(false);
    for (auto* e : { &shared, &separate })
        prepare(*e, 96000.0, 0.0f);

    const std::vector<Stretch> stretches { { 0.3, 1, 2 }, { 4.0, 0, 0 }, { 0.3, 2, 2 }, { 0.3, 1, 2 } };
    std::vector<bool> sharing;
    std::vector<std::vector<float>> a(2), b(2);
    for (const auto& stretch : stretches)
    {
        const auto outA = play(shared, 96000.0, { stretch });
        const auto outB = play(separate, 96000.0, { stretch });
        sharing.push_back(shared.isSharingChannels());
        for (size_t c = 0; c < 2; ++c)
        {
            a[c].insert(a[c].end(), outA[c].begin(), outA[c].end());
            b[c].insert(b[c].end(), outB[c].begin(), outB[c].end());
        }
    }
    EXPECT_EQ(sharing, (std::vector<bool> { false, true, true, false }));
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)), 0) << "channel " << c;
}

// A loud note's tail, reverb and all, comes to rest, and the output to exact zeros, within 8 s
// of the input going silent.
TEST(EngineSilence, TheTailComesToRestWithinEightSeconds)
{
    for (const float reverb : { 0.25f, 1.0f })
    {
        SCOPED_TRACE(reverb);
        Engine engine;
        prepare(engine, 192000.0, reverb, 1.0f);
        std::vector<bool> resting;
        const auto out = play(engine, 192000.0, { { 1.0, 1, 1 }, { 8.0, 0, 0 } }, &resting);
        EXPECT_EQ(resting, (std::vector<bool> { false, true }));
        const auto lastSound
            = std::find_if(out[0].rbegin(), out[0].rend(), [](float v) { return v != 0.0f; });
        EXPECT_LT(static_cast<double>(out[0].rend() - lastSound) / 192000.0, 9.0);
    }
}
} // namespace
