/*
 * Checks the tuner's tap on the audio path and how its settings are saved. Blocks of a continuous
 * two-channel tone go through a processor, and the samples waiting in the tuner's ring are
 * compared with that input, or the output is compared with a second processor that gets the same
 * blocks with its tuner off. The ring keeps samples until a test reads them, so its fill count
 * also shows how much was fed. The state tests edit the saved XML, restore it into a processor
 * whose settings were set differently, and read the tuner's reference and mute back.
 */
#include "plugin/CleanAmpProcessor.h"
#include "plugin/state/SavedState.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using vandrel::test::setParameter;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kFadeSamples = 720; // 15 ms at 48 kHz

/** A prepared processor whose cabinets have loaded, so that two of them play alike. */
std::unique_ptr<CleanAmpProcessor> makePlaying()
{
    auto processor = std::make_unique<CleanAmpProcessor>();
    processor->prepareToPlay(kRate, kBlock);
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(processor->getIRLoader().waitUntilIdle(20000));
    return processor;
}

/** Block number b of a stereo guitar-like input (different channels). */
juce::AudioBuffer<float> inputBlock(int b)
{
    juce::AudioBuffer<float> block(2, kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        // Time runs on from block to block, so consecutive numbers join without a phase jump:
        // block 1 starts at sample 256, about 5.33 ms in.
        const double t = static_cast<double>(b * kBlock + i) / kRate;
        block.setSample(0, i, static_cast<float>(0.2 * std::sin(6.283185307179586 * 110.0 * t)));
        block.setSample(1, i, static_cast<float>(0.1 * std::sin(6.283185307179586 * 165.0 * t + 1.0)));
    }
    return block;
}

/** Plays one block, failing the test if it allocated or waited. */
void play(CleanAmpProcessor& processor, juce::AudioBuffer<float>& block)
{
    // Built outside the checked expression, so that only processBlock itself is held to the
    // real-time rules.
    juce::MidiBuffer midi;
    EXPECT_REALTIME_SAFE(processor.processBlock(block, midi));
}

TEST(TunerFeed, ReadsTheInputAfterTheInputGainAndBeforeTheGate)
{
    CleanAmpProcessor processor;
    setParameter(processor.apvts, "input_gain", 6.0f);
    setParameter(processor.apvts, "gate_threshold", -20.0f); // shuts on this quiet input
    processor.prepareToPlay(kRate, kBlock);
    auto& ring = processor.getTuner().getRing();

    // Hidden, the tuner takes nothing.
    auto block = inputBlock(0);
    // The left peak falls from 0.2 to 0.01, or -40 dB. With the 6 dB input gain it is near -34 dB,
    // still well below the gate's -20 dB threshold.
    block.applyGain(0.05f);
    play(processor, block);
    EXPECT_EQ(ring.getNumReady(), 0u);

    processor.getTuner().setOn(true);
    const float gain = juce::Decibels::decibelsToGain(6.0f);
    // Starts at 1 because block 0 was played while the tuner was hidden. The 39 blocks last about
    // 0.21 s, in which the gate must shut for the output check after the loop.
    for (int b = 1; b < 40; ++b)
    {
        // An untouched copy is kept for the comparison, since processBlock overwrites its buffer
        // with the output.
        const auto input = [b]
        {
            auto quiet = inputBlock(b);
            quiet.applyGain(0.05f);
            return quiet;
        }();
        block.makeCopyOf(input);
        play(processor, block);

        // Room for one sample more than a block, so that a surplus sample shows up as a count of
        // 257. Reading after each block also empties the ring for the next one.
        std::vector<float> taken(kBlock + 1);
        ASSERT_EQ(ring.read(taken.data(), taken.size()), static_cast<std::size_t>(kBlock));
        for (int i = 0; i < kBlock; ++i)
            ASSERT_FLOAT_EQ(taken[static_cast<std::size_t>(i)],
                            0.5f * gain * (input.getSample(0, i) + input.getSample(1, i)))
                << "block " << b << " sample " << i;
    }
    // The gate has shut the amp's input meanwhile; the tuner still heard every sample.
    EXPECT_LT(block.getMagnitude(0, kBlock), 1.0e-4f);
}

TEST(TunerFeed, MuteFadesTheOutputOutAndBackWhileTheAmpKeepsRunning)
{
    auto tuned = makePlaying();
    auto reference = makePlaying();

    // Per sample of the whole run: the tuned output over the reference's.
    std::vector<float> out, ref;
    const auto run = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // Derived from the samples collected so far, so the tone continues across separate
            // calls: after the first 20 blocks the next index is 5120 / 256 = 20.
            const int index = static_cast<int>(out.size()) / kBlock;
            auto a = inputBlock(index), r = inputBlock(index);
            play(*tuned, a);
            play(*reference, r);
            for (int i = 0; i < kBlock; ++i)
            {
                out.push_back(a.getSample(0, i));
                ref.push_back(r.getSample(0, i));
            }
        }
    };

    run(20);
    // The switch falls between blocks, so the fade is expected to start exactly at this sample,
    // 5120.
    const auto onAt = out.size();
    tuned->getTuner().setOn(true); // "Mute while tuning" is on by default
    run(20);
    const auto offAt = out.size();
    tuned->getTuner().setOn(false);
    run(10);

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        // The gain the mute applied to this sample: 1 - k / 720 over the 15 ms fades.
        double gain = 1.0;
        // The + 1 makes the first sample after the switch already move: it gets 719/720, and the
        // 720th gets exactly 0. The way back mirrors this, from 1/720 to exactly 1.
        if (i >= onAt && i < offAt)
            gain = std::max(0.0, 1.0 - static_cast<double>(i - onAt + 1) / kFadeSamples);
        else if (i >= offAt)
            gain = std::min(1.0, static_cast<double>(i - offAt + 1) / kFadeSamples);

        // Exact comparison works because the clamped ends are exactly 1 and 0. Outside the fades
        // the output must match bit for bit, or be true zero.
        if (gain == 1.0)
        {
            ASSERT_EQ(out[i], ref[i]) << "sample " << i << ": not the amp's own sound";
        }
        else if (gain == 0.0)
        {
            ASSERT_EQ(out[i], 0.0f) << "sample " << i << ": not silent";
        }
        else
        {
            // The relative part allows for rounding in the gain, the small absolute part for
            // samples near zero.
            ASSERT_NEAR(out[i], ref[i] * gain, 1.0e-4 * std::abs(ref[i]) + 1.0e-7) << "sample " << i;
        }
    }
    // 5120 samples against 1440: the fade-out ends long before the fade-in starts, so full silence
    // was tested too.
    ASSERT_GT(offAt - onAt, 2u * kFadeSamples);
}

TEST(TunerFeed, WithoutMuteTheSoundStaysAndAFullRingOnlyDrops)
{
    auto tuned = makePlaying();
    auto reference = makePlaying();
    // Set before the tuner goes on, as muting is the default and would start a fade.
    tuned->getTuner().setMuteWhileTuning(false);
    tuned->getTuner().setOn(true);

    // Two seconds with nobody reading: more than the ring holds.
    const int blocks = static_cast<int>(2.0 * kRate) / kBlock;
    for (int b = 0; b < blocks; ++b)
    {
        auto a = inputBlock(b), r = inputBlock(b);
        play(*tuned, a);
        play(*reference, r);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ(a.getSample(c, i), r.getSample(c, i)) << "block " << b;
    }
    auto& ring = tuned->getTuner().getRing();
    EXPECT_EQ(ring.getNumReady(), ring.getCapacity());
    // The 375 blocks bring 96000 samples, and each must be either waiting in the ring or counted
    // as dropped.
    EXPECT_EQ(ring.takeDropped(), static_cast<std::uint64_t>(blocks * kBlock) - ring.getCapacity());
}

TEST(TunerFeed, TheHostsBypassStillFeedsTheTunerAndMutes)
{
    auto processor = makePlaying();
    processor->getTuner().setOn(true);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        auto block = inputBlock(b);
        EXPECT_REALTIME_SAFE(processor->processBlockBypassed(block, midi));
        // The 720-sample fade ends inside block 2. Skipping up to block 3 leaves one spare block
        // before silence is demanded.
        if (b > 3)
        {
            EXPECT_EQ(block.getMagnitude(0, kBlock), 0.0f);
        }
    }
    EXPECT_EQ(processor->getTuner().getRing().getNumReady(), 10u * kBlock);
}

//==============================================================================
juce::MemoryBlock stateOf(CleanAmpProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

/** The processor's state with the root's tuner attributes set (or removed, for an empty
    value) as the text says. */
juce::MemoryBlock stateWith(const juce::String& reference, const juce::String& mute)
{
    CleanAmpProcessor source;
    const auto blob = stateOf(source);
    auto xml = juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_NE(xml, nullptr);
    // Both go first, so that an empty argument leaves the attribute absent rather than at its
    // saved default.
    xml->removeAttribute("tunerReferenceHz");
    xml->removeAttribute("tunerMute");
    if (reference.isNotEmpty())
        xml->setAttribute("tunerReferenceHz", reference);
    if (mute.isNotEmpty())
        xml->setAttribute("tunerMute", mute);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary(*xml, out);
    return out;
}

TEST(TunerState, ReferenceAndMuteAreSavedAndAnOlderStateGivesTheDefaults)
{
    CleanAmpProcessor source;
    source.getTuner().setReferenceHz(442.0);
    source.getTuner().setMuteWhileTuning(false);
    source.getTuner().setOn(true);
    const auto blob = stateOf(source);

    CleanAmpProcessor restored;
    restored.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    EXPECT_EQ(restored.getTuner().getReferenceHz(), 442.0);
    EXPECT_FALSE(restored.getTuner().getMuteWhileTuning());
    EXPECT_FALSE(restored.getTuner().isOn()) << "a project must not open tuning, and muted";

    // A refused state leaves the settings alone.
    const char notAState[] = "not a state at all";
    restored.setStateInformation(notAState, sizeof notAState);
    EXPECT_EQ(restored.getTuner().getReferenceHz(), 442.0);

    // Numbers outside 430 to 450 are clamped, so 460 gives 450, while text that is not wholly a
    // finite number gives 440. For mute, only "0" among these turns it off.
    const struct
    {
        const char* reference;
        const char* mute;
        double expectedHz;
        bool expectedMute;
    } cases[] = {
        { "", "", 440.0, true }, // a state from before the tuner
        { "431.5", "1", 431.5, true }, { "450", "0", 450.0, false },    { "460", "0", 450.0, false },
        { "400", "1", 430.0, true },   { "abc", "yes", 440.0, true },   { "nan", "", 440.0, true },
        { "1e999", "2", 440.0, true }, { "442 Hz", "0", 440.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("reference '") + c.reference + "', mute '" + c.mute + "'");
        // 445 is expected by no case and the mute starts opposite to its expected value, so
        // settings left over from before cannot pass as restored ones.
        restored.getTuner().setReferenceHz(445.0);
        restored.getTuner().setMuteWhileTuning(!c.expectedMute);
        const auto state = stateWith(c.reference, c.mute);
        restored.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(restored.getTuner().getReferenceHz(), c.expectedHz);
        EXPECT_EQ(restored.getTuner().getMuteWhileTuning(), c.expectedMute);
    }
}
} // namespace
