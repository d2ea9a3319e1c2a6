#include "plugin/CleanAmpProcessor.h"
#include "testbench/Transitions.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

/** A held tone while the processor goes from one factory preset to another, by loading it
    or by switching the A/B pair (side A the first, side B the second). */
vandrel::test::TransitionFigures presetChange(int from, int to, bool switchSides)
{
    CleanAmpProcessor processor;
    auto& presets = processor.getPresets();
    const auto entries = presets.getEntries();
    presets.load(entries[static_cast<size_t>(from)]);
    if (switchSides)
    {
        presets.copyToOtherSide();
        presets.switchSide();
        presets.load(entries[static_cast<size_t>(to)]);
        presets.switchSide();
    }
    processor.prepareToPlay(kRate, kBlock);
    EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(20000));

    vandrel::test::HeldTone tone;
    tone.secondsAfter = 2.5; // what the spring tank holds renews itself over a second or two
    const auto render
        = vandrel::test::playHeldTone(processor, tone,
                                      [&]
                                      {
                                          if (switchSides)
                                              presets.switchSide();
                                          else
                                              presets.load(entries[static_cast<size_t>(to)]);
                                          // The worker has any new cabinet ready at once.
                                          EXPECT_TRUE(processor.getIRLoader().waitUntilIdle(20000));
                                      });
    return vandrel::test::measureTransition(render);
}

// On a held note a preset, or the other side of the A/B pair, comes in without a swell (the
// level within 1 dB of the louder of the two sounds) and without a click. The cases swelled
// by 3 to 7.5 dB before: the hot, compressed "Edge of Break-up" left for quieter presets whose
// output is higher, the reverse, and a preset whose reverb rises while the drive falls (the
// tail of the hotter sound is not turned up with the new reverb). The heavy reverbs of "Surf
// Spring" and "Ambient Wash" cancel about 2 dB of a held note in steady play; coming from a
// lighter reverb they swelled by 1.2 to 2 dB while that cancelling part of their sound came in
// (the reverb held back, or the sound in the tank still at the old sound's drive).
TEST(SoundChanges, PresetsAndSidesComeInWithoutASwellOrAClick)
{
    struct Case
    {
        int from, to;
        bool switchSides;
    };
    constexpr int kDefault = 0, kBrightClean = 1, kSurfSpring = 2, kWarmJazz = 4, kEdgeOfBreakUp = 5,
                  kBigRoom = 6, kAmbientWash = 7;
    const Case cases[] = {
        { kEdgeOfBreakUp, kWarmJazz, false },    { kEdgeOfBreakUp, kDefault, true },
        { kWarmJazz, kEdgeOfBreakUp, true },     { kDefault, kWarmJazz, false },
        { kEdgeOfBreakUp, kAmbientWash, false }, { kBrightClean, kSurfSpring, false },
        { kBrightClean, kSurfSpring, true },     { kBigRoom, kSurfSpring, false },
        { kBigRoom, kAmbientWash, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "preset " << c.from << " to " << c.to
                                        << (c.switchSides ? " by the A/B switch" : " loaded"));
        const auto figures = presetChange(c.from, c.to, c.switchSides);
        EXPECT_LE(figures.overshootDb, 1.0);
        EXPECT_LE(figures.stepRatio, 1.5);
    }
}
} // namespace
