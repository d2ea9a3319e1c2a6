#include "plugin/parameters/CommonParameterReader.h"
#include "dsp/chain/AmpChain.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
namespace ids = amp_ui::ParameterIDs;
using amp_dsp::AmpChain;

// Each polled parameter reaches its own stage, within its range, and no other: the reads
// are one loop over a table, in which an entry wired to the wrong stage would go unseen
// by a test that moves only one control.
TEST(CommonParameterReader, EachParameterSetsItsOwnStageWithinItsRange)
{
    struct Case
    {
        const char* id;
        float raw;
        std::function<float(const AmpChain&)> setting;
        float expected;
    };
    const Case cases[] = {
        { ids::inputGain, 30.0f, [](const AmpChain& c) { return c.getInputStage().getInputLevelDb(); },
          24.0f },
        { ids::inputGain, -7.5f, [](const AmpChain& c) { return c.getInputStage().getInputLevelDb(); },
          -7.5f },
        { ids::gateThreshold, -100.0f, [](const AmpChain& c) { return c.getInputStage().getThresholdDb(); },
          -80.0f },
        { ids::gateThreshold, -31.0f, [](const AmpChain& c) { return c.getInputStage().getThresholdDb(); },
          -31.0f },
        { ids::postHpf, 300.0f, [](const AmpChain& c) { return c.getPostStage().getHighPassHz(); }, 200.0f },
        { ids::postLpf, 100.0f, [](const AmpChain& c) { return c.getPostStage().getLowPassHz(); }, 3000.0f },
        { ids::postLpf, 6500.0f, [](const AmpChain& c) { return c.getPostStage().getLowPassHz(); }, 6500.0f },
        { ids::outputLevel, -30.0f, [](const AmpChain& c) { return c.getPostStage().getOutputLevelDb(); },
          -24.0f },
        // A choice is truncated and kept in its list; the chain takes it up on its next prepare.
        { ids::osFactor, 2.7f, [](const AmpChain& c) { return static_cast<float>(c.getActiveFactor()); },
          8.0f },
        { ids::osFactor, 9.0f, [](const AmpChain& c) { return static_cast<float>(c.getActiveFactor()); },
          8.0f },
        { ids::osFactor, 0.0f, [](const AmpChain& c) { return static_cast<float>(c.getActiveFactor()); },
          2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.raw);
        CleanAmpProcessor processor; // only its parameter tree
        const amp_ui::CommonParameterReader reader(processor.apvts);
        const amp_ui::SoundChangeOrder order; // no change of sound under way
        AmpChain chain(std::make_unique<amp_dsp::CleanAmpEngine>());
        const auto settings = [&]
        {
            chain.prepare({ 48000.0, 256, 2 });
            return std::vector<float> {
                chain.getInputStage().getInputLevelDb(), chain.getInputStage().getThresholdDb(),
                chain.getPostStage().getHighPassHz(),    chain.getPostStage().getLowPassHz(),
                chain.getPostStage().getOutputLevelDb(), static_cast<float>(chain.getActiveFactor())
            };
        };
        reader.applyTo(chain, order);
        const auto before = settings();

        vandrel::test::setRawParameter(processor.apvts, c.id, c.raw);
        EXPECT_REALTIME_SAFE(reader.applyTo(chain, order));
        const auto after = settings();
        EXPECT_EQ(c.setting(chain), c.expected);

        int moved = 0;
        for (size_t i = 0; i < before.size(); ++i)
            moved += before[i] != after[i] ? 1 : 0;
        EXPECT_LE(moved, 1) << "another stage's setting moved too";
    }
}
} // namespace
