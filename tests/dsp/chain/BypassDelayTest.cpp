#include "dsp/chain/BypassDelay.h"

#include <gtest/gtest.h>

namespace
{
// Blocks pushed while processing, of sizes below, at and above the ring's length, then a
// bypassed stretch: what comes out is the input of `delay` samples before, on each channel,
// across every wrap of the ring.
TEST(BypassDelay, BypassedBlocksAreTheInputDelayedAcrossEveryWrap)
{
    constexpr int maximumDelay = 37;
    constexpr int delay = 29;
    const auto input = [](int channel, int n) { return static_cast<float>(channel * 100000 + n + 1); };

    amp_dsp::BypassDelay bypass;
    bypass.prepare(2, maximumDelay);

    int n = 0;
    for (const int size : { 5, 38, 64, 1, 100, 13 })
    {
        juce::AudioBuffer<float> block(2, size);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                block.setSample(c, i, input(c, n + i));
        bypass.push(block, 2);
        n += size;
    }

    for (const int size : { 7, 50, 3 })
    {
        juce::AudioBuffer<float> block(2, size);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                block.setSample(c, i, input(c, n + i));
        bypass.process(block, 2, delay);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(block.getSample(c, i), input(c, n + i - delay))
                    << "channel " << c << " sample " << n + i;
        n += size;
    }
}
} // namespace
