#include "plugin/parameters/SoundChangeOrder.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using amp_ui::SoundChangeOrder;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// What turns the level up is held at its old value for the hold, counted in the blocks the
// audio thread plays; everything else reads as it is. A newer change replaces an older one.
// The blocks whose values are a new sound's are told: the one that takes a change up (even
// one that holds nothing back) and the one that lets its held parameters go.
TEST(SoundChangeOrder, HoldsWhatTurnsTheLevelUpUntilTheRestHasLanded)
{
    std::atomic<float> output { -9.0f }, volume { 8.0f }, other { 1.0f };
    SoundChangeOrder order;
    EXPECT_EQ(order.source(&output), &output) << "nothing held before a change";
    EXPECT_FALSE(order.advance(kBlock, kRate)) << "no change, no new sound";

    order.begin({ &output, &volume });
    output = 5.0f; // the new sound's values, set after the hold began
    volume = 9.0f;
    other = 2.0f;

    const int holdBlocks = static_cast<int>(std::ceil(SoundChangeOrder::kHoldSeconds * kRate / kBlock));
    for (int block = 0; block < holdBlocks; ++block)
    {
        SCOPED_TRACE(block);
        EXPECT_EQ(order.advance(kBlock, kRate), block == 0) << "only the block that takes it up";
        EXPECT_EQ(order.source(&output)->load(), -9.0f);
        EXPECT_EQ(order.source(&volume)->load(), 8.0f);
        EXPECT_EQ(order.source(&other), &other);
    }
    EXPECT_TRUE(order.advance(kBlock, kRate)) << "the block that lets them go";
    EXPECT_EQ(order.source(&output), &output);
    EXPECT_FALSE(order.advance(kBlock, kRate));

    // A change while another is held starts the hold afresh, with only its own parameters.
    order.begin({ &output });
    EXPECT_TRUE(order.advance(kBlock, kRate));
    EXPECT_FALSE(order.advance(kBlock, kRate));
    order.begin({ &volume });
    EXPECT_TRUE(order.advance(kBlock, kRate));
    EXPECT_EQ(order.source(&output), &output);
    EXPECT_EQ(order.source(&volume)->load(), 9.0f);
    EXPECT_REALTIME_SAFE(order.advance(kBlock, kRate));

    // A change that turns nothing up holds nothing, and is a new sound all the same.
    SoundChangeOrder quieter;
    quieter.begin({});
    EXPECT_TRUE(quieter.advance(kBlock, kRate));
    EXPECT_FALSE(quieter.advance(kBlock, kRate));
}

// The thread that changes the sound and the audio thread meet only through atomics: a change
// begun while a block reads the held values is taken up whole, at that block or a later one.
TEST(SoundChangeOrderThreads, AChangeBegunWhileBlocksPlayIsTakenUpWhole)
{
    std::vector<std::atomic<float>> parameters(SoundChangeOrder::kMaxHeld);
    std::vector<const std::atomic<float>*> all;
    for (auto& parameter : parameters)
    {
        parameter = 1.0f;
        all.push_back(&parameter);
    }

    SoundChangeOrder order;
    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };
    std::thread audio(
        [&]
        {
            while (!stop)
            {
                order.advance(kBlock, kRate);
                // Every held value of one change is the same number.
                const float first = order.source(all.front())->load();
                for (const auto* parameter : all)
                    if (const auto* read = order.source(parameter);
                        read != parameter && read->load() != first)
                        ++torn;
            }
        });
    for (int change = 0; change < 20000; ++change)
    {
        for (auto& parameter : parameters)
            parameter = static_cast<float>(change);
        order.begin(all);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(torn.load(), 0);
}
} // namespace
