#include "tests/fuzz/PresetsAndCompare.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
// Every input the presets fuzzer kept (tests/fuzz/corpus/presets) goes through preset
// loading, the A/B pair and the history keeping every promise, and the seeds made to reach
// side B do.
TEST(PresetFuzzCorpus, EveryInputKeepsEveryPromise)
{
    const auto corpus = vandrel::test::readFuzzCorpus("presets");
    ASSERT_FALSE(corpus.empty());

    vandrel::test::TemporaryFolder folder;
    vandrel::fuzz::PresetsAndCompare run(folder.file("Presets"));
    for (const auto& input : corpus)
    {
        SCOPED_TRACE(input.name);
        const auto* bytes = static_cast<const std::uint8_t*>(input.bytes.getData());
        const auto* fault = run.run(bytes, input.bytes.getSize());
        EXPECT_EQ(fault, nullptr) << fault;

        if (input.name.startsWith("sideb-active"))
        {
            run.processor.setStateInformation(bytes, static_cast<int>(input.bytes.getSize()));
            EXPECT_TRUE(run.processor.getPresets().isSideBActive());
        }
    }
}
} // namespace
