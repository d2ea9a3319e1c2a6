#include "dsp/clean/CleanAmpEngine.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
constexpr double kRate = 192000.0;
constexpr int kBlock = 384;

/** A plucked, decaying two-note figure, loud enough to drive the grid, the sag and the
    reverb; `seed` shifts its notes so that two channels can differ. */
float pluck(int n, int seed)
{
    const double t = n / kRate;
    const double hz = 110.0 * (1.0 + 0.25 * seed) * ((n / 19200) % 2 == 0 ? 1.0 : 1.5);
    const double envelope = std::exp(-6.0 * std::fmod(t, 0.1));
    return static_cast<float>(0.8 * envelope
                              * (std::sin(2.0 * juce::MathConstants<double>::pi * hz * t)
                                 + 0.3 * std::sin(6.0 * juce::MathConstants<double>::pi * hz * t)));
}

struct Engines
{
    /** At tremolo intensity 0 (the default) one circuit runs its two triodes staggered as two
        lanes; with the tremolo on, one after the other. */
    explicit Engines(float tremoloIntensity = 0.6f)
    {
        for (auto* e : { &shared, &separate })
        {
            e->reserveForSampleRate(kRate);
            e->prepare({ kRate, kBlock, 2 });
            e->setParameter(amp_dsp::CleanAmpEngine::reverb, 0.7f);
            e->setParameter(amp_dsp::CleanAmpEngine::volume, 0.9f);
            e->setParameter(amp_dsp::CleanAmpEngine::tremoloIntensity, tremoloIntensity);
        }
        separate.setSharesIdenticalChannels(false);
    }

    /** Runs one block through both engines, channel c's sample n from source(c, n), and
        expects the outputs and sag readings to agree to the bit. */
    void runBlock(int numChannels, int firstSample, const std::function<float(int, int)>& source)
    {
        juce::AudioBuffer<float> a(numChannels, kBlock), b(numChannels, kBlock);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < kBlock; ++i)
                a.setSample(c, i, source(c, firstSample + i));
        b.makeCopyOf(a);

        juce::dsp::AudioBlock<float> blockA(a), blockB(b);
        EXPECT_NO_HEAP_CALLS(shared.process(blockA));
        separate.process(blockB);

        for (int c = 0; c < numChannels; ++c)
            ASSERT_EQ(std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * kBlock), 0)
                << "channel " << c << " of the block at " << firstSample;
        ASSERT_EQ(shared.getSagDb(), separate.getSagDb());
    }

    amp_dsp::CleanAmpEngine shared;
    amp_dsp::CleanAmpEngine separate;
};

// The shortcut must be invisible: whatever the channels carry and whenever they part, the
// output is what two separately computed circuits give.
TEST(EngineChannelSharing, OutputIsBitIdenticalToSeparateChannels)
{
    const auto same = [](int, int n) { return pluck(n, 0); };
    const auto different = [](int c, int n) { return pluck(n, c); };
    const int parting = 40 * kBlock + 123; // inside a block, with the reverb and sag busy
    const auto partingMidBlock = [&](int c, int n) { return n < parting ? pluck(n, 0) : pluck(n, c); };

    struct Phase
    {
        const char* what;
        int blocks;
        int channels;
        std::function<float(int, int)> source;
        std::function<void(Engines&)> before;
    };

    const auto tremolo = [](float intensity)
    {
        return [intensity](Engines& e)
        {
            e.shared.setParameter(amp_dsp::CleanAmpEngine::tremoloIntensity, intensity);
            e.separate.setParameter(amp_dsp::CleanAmpEngine::tremoloIntensity, intensity);
        };
    };

    const Phase phases[] = {
        { "identical channels", 40, 2, same, nullptr },
        { "identical channels, tremolo off", 40, 2, same, tremolo(0.0f) },
        { "tremolo back on", 10, 2, same, tremolo(0.6f) },
        { "treble moving while shared", 4, 2, same,
          [](Engines& e)
          {
              e.shared.setParameter(amp_dsp::CleanAmpEngine::treble, 0.1f);
              e.separate.setParameter(amp_dsp::CleanAmpEngine::treble, 0.1f);
          } },
        { "channels part inside a block", 20, 2, partingMidBlock, nullptr },
        { "different channels", 10, 2, different, nullptr },
    };

    int sample = 0;
    Engines engines;
    for (const auto& phase : phases)
    {
        SCOPED_TRACE(phase.what);
        if (phase.before)
            phase.before(engines);
        for (int k = 0; k < phase.blocks; ++k, sample += kBlock)
            ASSERT_NO_FATAL_FAILURE(engines.runBlock(phase.channels, sample, phase.source));
    }
}

/** Mono blocks between stereo ones, a reset and a new rate, expecting exact channels throughout. */
void runMonoBlocksAndResets(float tremoloIntensity)
{
    const auto same = [](int, int n) { return pluck(n, 0); };
    Engines engines(tremoloIntensity);
    int sample = 0;

    const auto run = [&](int blocks, int channels)
    {
        for (int k = 0; k < blocks; ++k, sample += kBlock)
            engines.runBlock(channels, sample, same);
    };

    run(20, 2);
    run(3, 1); // the second circuit waits; it must resume from where it stopped
    run(20, 2);

    engines.shared.reset();
    engines.separate.reset();
    run(10, 2);

    engines.shared.prepare({ kRate / 2, kBlock, 2 });
    engines.separate.prepare({ kRate / 2, kBlock, 2 });
    run(10, 2);
}

TEST(EngineChannelSharing, MonoBlocksAndResetsKeepTheChannelsExact)
{
    for (const float tremoloIntensity : { 0.6f, 0.0f })
    {
        SCOPED_TRACE(tremoloIntensity);
        runMonoBlocksAndResets(tremoloIntensity);
    }
}

// Two different channels go through the engine's stages side by side (as two lanes of one
// computation); each must still come out as that channel alone gives it, to the bit: with
// the reverb, the tremolo (a supply per sample) and a tone control moving part of the time.
TEST(EngineChannelSharing, EachOfTwoDifferentChannelsIsWhatItGivesAlone)
{
    amp_dsp::CleanAmpEngine stereo, left, right;
    for (auto* e : { &stereo, &left, &right })
    {
        e->reserveForSampleRate(kRate);
        e->prepare({ kRate, kBlock, 2 });
        e->setParameter(amp_dsp::CleanAmpEngine::reverb, 0.7f);
        e->setParameter(amp_dsp::CleanAmpEngine::volume, 0.9f);
    }

    for (int k = 0, sample = 0; k < 60; ++k, sample += kBlock)
    {
        SCOPED_TRACE(k);
        for (auto* e : { &stereo, &left, &right })
        {
            if (k == 20)
                e->setParameter(amp_dsp::CleanAmpEngine::treble, 0.1f);
            if (k == 40)
                e->setParameter(amp_dsp::CleanAmpEngine::tremoloIntensity, 0.6f);
        }
        juce::AudioBuffer<float> both(2, kBlock), l(1, kBlock), r(1, kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            both.setSample(0, i, pluck(sample + i, 0));
            both.setSample(1, i, pluck(sample + i, 1));
            l.setSample(0, i, pluck(sample + i, 0));
            r.setSample(0, i, pluck(sample + i, 1));
        }
        juce::dsp::AudioBlock<float> blockBoth(both), blockL(l), blockR(r);
        EXPECT_NO_HEAP_CALLS(stereo.process(blockBoth));
        left.process(blockL);
        right.process(blockR);
        ASSERT_EQ(std::memcmp(both.getReadPointer(0), l.getReadPointer(0), sizeof(float) * kBlock), 0);
        ASSERT_EQ(std::memcmp(both.getReadPointer(1), r.getReadPointer(0), sizeof(float) * kBlock), 0);
        ASSERT_EQ(stereo.getSagDb(), left.getSagDb());
    }
}
} // namespace
