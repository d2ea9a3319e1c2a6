/*
 * Checks that the WAV writer keeps its target untouched until commit, what it does to samples a
 * format cannot hold, and how it reports a target it cannot open. Each test works in a temporary
 * folder and, where a file is completed, reads it back with JUCE's own reader rather than trusting
 * the writer's account.
 */
#include "SafeWavWriter.h"
#include "RenderTestSupport.h"

namespace
{
using amp_render::OutputFormat;
using amp_render::SafeWavWriter;
using vandrel::test::TemporaryFolder;

juce::AudioBuffer<float> ramp(int samples)
{
    juce::AudioBuffer<float> buffer(2, samples);
    // Sample i holds i / samples on both channels, so a value read back tells which position it
    // came from.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, static_cast<float>(i) / static_cast<float>(samples));
    return buffer;
}

TEST(SafeWavWriter, TheTargetChangesOnlyOnCommit)
{
    TemporaryFolder folder;
    const auto target = folder.file("take.wav");
    target.replaceWithText("the previous take");

    {
        // Goes out of scope without a commit, which must remove the temporary file and leave the
        // old text in place.
        SafeWavWriter abandoned(target, OutputFormat {}, {});
        ASSERT_TRUE(abandoned.isOpen()) << abandoned.getError();
        auto buffer = ramp(1000);
        ASSERT_TRUE(abandoned.write(buffer, 0, 1000));
        EXPECT_EQ(target.loadFileAsString(), "the previous take") << "written before commit";
        EXPECT_EQ(vandrel::test::partialFiles(folder.getFolder()).size(), 1);
    }
    EXPECT_EQ(target.loadFileAsString(), "the previous take");
    EXPECT_TRUE(vandrel::test::partialFiles(folder.getFolder()).isEmpty()) << "temporary file left behind";

    SafeWavWriter writer(target, OutputFormat {}, {});
    auto buffer = ramp(1000);
    ASSERT_TRUE(writer.write(buffer, 0, 600));
    // Continues from sample 600 of the same buffer. Had it started again at 0, the last sample in
    // the file would be 0.399 and not the 0.999 checked below.
    ASSERT_TRUE(writer.write(buffer, 600, 400));
    ASSERT_TRUE(writer.commit()) << writer.getError();
    // The writer is still alive here, so commit itself must have cleared the temporary file, not
    // the destructor.
    EXPECT_TRUE(vandrel::test::partialFiles(folder.getFolder()).isEmpty());

    const auto written = vandrel::test::readWavFile(target);
    ASSERT_EQ(written.samples.getNumSamples(), 1000);
    EXPECT_NEAR(written.samples.getSample(1, 999), 0.999f, 1.0e-6f);
}

TEST(SafeWavWriter, SanitisesSamplesForEachFormat)
{
    TemporaryFolder folder;
    const float values[] = {
        1.5f, -3.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        1.0f
    };
    const struct
    {
        int bits;
        float expected[6];
        // Counts finite samples beyond full scale: 1.5 and -3 in the integer formats. Exactly 1.0
        // does not count, nor do NaN and infinity, which become 0 in every format. Float keeps
        // values above 1, so it clips nothing.
        juce::int64 clipped;
    } cases[] = {
        { 16, { 1.0f, -1.0f, 0.5f, 0.0f, 0.0f, 1.0f }, 2 },
        { 24, { 1.0f, -1.0f, 0.5f, 0.0f, 0.0f, 1.0f }, 2 },
        { 32, { 1.5f, -3.0f, 0.5f, 0.0f, 0.0f, 1.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bits);
        juce::AudioBuffer<float> buffer(1, 6);
        for (int i = 0; i < 6; ++i)
            buffer.setSample(0, i, values[i]);

        const auto target = folder.file(juce::String(c.bits) + ".wav");
        SafeWavWriter writer(target, OutputFormat { 48000.0, 1, c.bits }, {});
        ASSERT_TRUE(writer.write(buffer, 0, 6));
        ASSERT_TRUE(writer.commit());
        EXPECT_EQ(writer.getClippedSamples(), c.clipped);

        const auto written = vandrel::test::readWavFile(target).samples;
        // One quantisation step, 2^(1 - bits): 1/32768 for 16 bits. Integer formats need it
        // because their largest positive value lies one step below 1.0. Float gets no tolerance
        // and must come back exactly.
        const float lsb = c.bits == 32 ? 0.0f : std::ldexp(1.0f, 1 - c.bits);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(written.getSample(0, i), c.expected[i], lsb) << "sample " << i;
    }
}

TEST(SafeWavWriter, RefusesTargetsThatCannotBeWritten)
{
    TemporaryFolder folder;
    folder.file("a folder").createDirectory();

    for (const auto& [target, fragment] : std::vector<std::pair<juce::File, const char*>> {
             { folder.file("a folder"), "is a folder" },
             { folder.file("missing/take.wav"), "does not exist" },
         })
    {
        // The constructor reports failure through isOpen and getError, and a commit after that
        // must return false.
        SafeWavWriter writer(target, OutputFormat {}, {});
        EXPECT_FALSE(writer.isOpen());
        EXPECT_NE(writer.getError().find(fragment), std::string::npos) << writer.getError();
        EXPECT_FALSE(writer.commit());
    }
    EXPECT_TRUE(vandrel::test::partialFiles(folder.getFolder()).isEmpty());
}
} // namespace
