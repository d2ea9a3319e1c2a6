/*
 * Renders short generated WAV files with the renderer and checks what comes out: the written
 * files, the exit code and the error text. A test writes its inputs into the fixture's folder,
 * passes render a list of command-line arguments with relative names, and reads the results back
 * through file(). Where the right answer can't be a constant, it comes from a CleanAmpProcessor,
 * from levelMatchGainDb or from a second render that must match. Several tests reuse the same
 * output names, so a result has to be checked before the next run writes over it.
 */
#include "RenderTestSupport.h"

#include "dsp/cabinet/IRLevelMatch.h"
#include "dsp/cabinet/ImpulseResponseReader.h"
#include "testbench/SyntheticCabinet.h"

#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"
#include "tests/support/ProcessorTestUtils.h"

#include <cmath>

namespace
{
using vandrel::test::readWavFile;
using vandrel::test::RenderFixture;
using vandrel::test::writeWavFile;
using Arguments = std::vector<std::string>;

constexpr double kRate = 48000.0;

// Gives false when either file can't be loaded, so a missing output fails the test instead of
// comparing as two equal empty blocks.
bool sameBytes(const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData(x) && b.loadFileAsData(y) && x == y;
}

// The strict comparison keeps the earliest of several equal peaks. A silent buffer gives 0.
int peakIndex(const juce::AudioBuffer<float>& buffer, int channel = 0)
{
    const auto* samples = buffer.getReadPointer(channel);
    int peak = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[peak]))
            peak = i;
    return peak;
}

TEST_F(RenderFixture, OutputKeepsTheInputsRateChannelsAndFormat)
{
    constexpr double kTail = 0.05;
    // Without options a mono input comes out as stereo and the bit depth follows the input. The
    // --mono option gives one channel for a mono input but leaves a stereo one at two, and --bits
    // decides over the input's depth.
    const struct
    {
        int channels;
        double rate;
        int bits; // 32: float
        Arguments options;
        int expectedChannels;
        int expectedBits;
        bool expectedFloat;
    } cases[] = {
        { 1, 48000.0, 24, {}, 2, 24, false },
        { 2, 44100.0, 16, {}, 2, 16, false },
        { 1, 96000.0, 32, {}, 2, 32, true },
        { 1, 22050.0, 8, {}, 2, 8, false },
        { 1, 8000.0, 16, {}, 2, 16, false },
        { 1, 48000.0, 24, { "--mono" }, 1, 24, false },
        { 2, 48000.0, 24, { "--mono" }, 2, 24, false },
        { 1, 48000.0, 24, { "--bits", "16" }, 2, 16, false },
        { 2, 44100.0, 16, { "--bits", "24" }, 2, 24, false },
        { 1, 48000.0, 16, { "--bits", "32f" }, 2, 32, true },
    };

    for (const auto& c : cases)
    {
        // Just the first option is named, so the --bits rows are told apart by their rate,
        // channels and input depth.
        const auto description = std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz "
            + std::to_string(c.bits) + " bit " + (c.options.empty() ? "" : c.options[0]);
        SCOPED_TRACE(description);

        const int length = static_cast<int>(0.1 * c.rate);
        writeWavFile(file("in.wav"), vandrel::test::guitarTrack(c.channels, length, c.rate), c.rate, c.bits);

        Arguments arguments { "in.wav", "-o", "out.wav", "--tail", std::to_string(kTail) };
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto run = render(arguments);
        // Every row uses the same in.wav and out.wav. Stopping here keeps a failed run from being
        // judged by the file the row before it left.
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const auto out = readWavFile(file("out.wav"));
        EXPECT_EQ(out.rate, c.rate);
        EXPECT_EQ(out.samples.getNumChannels(), c.expectedChannels);
        EXPECT_EQ(out.bits, c.expectedBits);
        EXPECT_EQ(out.isFloat, c.expectedFloat);
        // The tail is rounded, not cut off: at 22050 Hz it is 1102.5 samples, which lround takes
        // to 1103, so the output has 2205 + 1103 = 3308 samples.
        EXPECT_EQ(out.samples.getNumSamples(), length + static_cast<int>(std::lround(kTail * c.rate)));
        // Measured over the input's length alone, so sound in the tail can't make up for a silent
        // take.
        EXPECT_GT(out.samples.getMagnitude(0, 0, length), 0.01f) << "the amp was not heard";
        EXPECT_TRUE(vandrel::test::allFinite(out.samples));
    }
}

TEST_F(RenderFixture, ThirtyTwoBitIntegerInputIsWrittenAsFloat)
{
    const auto samples = vandrel::test::generate(4800, [](int i) { return 0.3 * std::sin(i * 0.05); });
    // writeWavFile at 32 bits gives float samples, as in the table above, so the integer file is
    // put together by makeWav and written as raw bytes.
    const auto wav = vandrel::test::makeWav({ 1, 1, 48000, 32, std::nullopt }, { samples });
    file("in.wav").replaceWithData(wav.getData(), wav.getSize());

    ASSERT_EQ(render({ "in.wav", "-o", "out.wav", "--tail", "0" }).exitCode, 0);
    const auto out = readWavFile(file("out.wav"));
    // The depth alone would not tell the two 32-bit sample types apart, hence the second check on
    // isFloat.
    EXPECT_EQ(out.bits, 32);
    EXPECT_TRUE(out.isFloat);
}

TEST_F(RenderFixture, TailLengthFollowsTheOptionAndDefaultsToTheAmpsTail)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.1);
    const int inputLength = static_cast<int>(0.1 * kRate);

    // An empty string means that --tail is left out. The expected length then comes from the
    // processor's own tail, cut to whole samples, so it follows a change of that tail. With "0.25"
    // it is 4800 + 12000 = 16800 samples.
    for (const auto& [tail, expected] : std::vector<std::pair<std::string, int>> {
             { "", inputLength + static_cast<int>(CleanAmpProcessor().getTailLengthSeconds() * kRate) },
             { "0", inputLength },
             { "0.25", inputLength + 12000 } })
    {
        Arguments arguments { "in.wav", "-o", "out.wav" };
        if (!tail.empty())
            arguments.insert(arguments.end(), { "--tail", tail });
        ASSERT_EQ(render(arguments).exitCode, 0);
        EXPECT_EQ(readWavFile(file("out.wav")).samples.getNumSamples(), expected) << "--tail " << tail;
    }
}

/** The latency the processor reports with the given oversampling. */
int reportedLatency(int factorIndex, int modeIndex)
{
    CleanAmpProcessor processor;
    vandrel::test::setParameter(processor.apvts, amp_ui::ParameterIDs::osFactor,
                                static_cast<float>(factorIndex));
    vandrel::test::setParameter(processor.apvts, amp_ui::ParameterIDs::osMode, static_cast<float>(modeIndex));
    // Both parameters are set before this call and the latency is read after it, so the figure
    // belongs to the chosen oversampling.
    processor.prepareToPlay(kRate, 256);
    return processor.getLatencySamples();
}

TEST_F(RenderFixture, LatencyCompensationLinesTheImpulseUpWithTheInput)
{
    // With --tail 0 the output stays at 4000 samples, so the impulse has to come early enough for
    // its delayed copy to fall inside the file too.
    constexpr int kImpulseAt = 1000;
    writeWavFile(file("impulse.wav"), vandrel::test::impulseTrack(4000, kImpulseAt, 0.25f), kRate, 32);

    // Mode 0 is the minimum-phase IIR and mode 1 linear phase; factors 0, 1 and 2 are 2x, 4x and
    // 8x. All six pairs are rendered because the latency is looked up for each pair.
    for (int mode = 0; mode < 2; ++mode)
    {
        for (int factor = 0; factor < 3; ++factor)
        {
            SCOPED_TRACE("os_mode " + std::to_string(mode) + ", os_factor " + std::to_string(factor));
            const int latency = reportedLatency(factor, mode);
            // With a latency of 0 the two renders would be compared without any shift, and the
            // test would pass without showing any compensation.
            ASSERT_GT(latency, 0);

            // The cabinet bypassed and no reverb keep the response short and its peak sharp.
            const Arguments common { "impulse.wav", "--mono",
                                     "--tail",      "0",
                                     "--set",       "cab_bypass=on",
                                     "--set",       "clean_reverb=0",
                                     "--set",       "os_mode=" + std::to_string(mode),
                                     "--set",       "os_factor=" + std::to_string(factor) };
            // The two runs differ in the output name and --no-latency-comp alone, so a difference
            // between the files comes from the compensation.
            auto compensatedArguments = common;
            compensatedArguments.insert(compensatedArguments.end(), { "-o", "aligned.wav" });
            auto keptArguments = common;
            keptArguments.insert(keptArguments.end(), { "-o", "delayed.wav", "--no-latency-comp" });
            ASSERT_EQ(render(compensatedArguments).exitCode, 0);
            ASSERT_EQ(render(keptArguments).exitCode, 0);

            const auto aligned = readWavFile(file("aligned.wav")).samples;
            const auto delayed = readWavFile(file("delayed.wav")).samples;
            ASSERT_EQ(aligned.getNumSamples(), 4000);
            ASSERT_EQ(delayed.getNumSamples(), 4000);

            // Exactly the reported latency is removed, and the length is kept.
            for (int i = 0; i + latency < 4000; ++i)
                ASSERT_EQ(aligned.getSample(0, i), delayed.getSample(0, i + latency)) << "sample " << i;

            // The peak lands on the impulse, give or take the amp's own filters (a few
            // samples, among them the half-sample delays of its anti-aliased clippers: two
            // oversampled samples, one base-rate sample at 2x); left in, the latency puts it
            // that much later.
            const int peak = peakIndex(aligned);
            EXPECT_GE(peak, kImpulseAt);
            // With the impulse at 1000, the peak may lie from 1000 to 1005 in mode 0 and from 1000
            // to 1003 in mode 1.
            EXPECT_LE(peak, kImpulseAt + (mode == 0 ? 5 : 3));
            // A peak at 1002 with a latency of 40, for example, has to be found at 1042 in the
            // delayed file.
            EXPECT_EQ(peakIndex(delayed), peak + latency);
        }
    }
}

TEST_F(RenderFixture, TheSameInputAndSettingsGiveTheSameBytesAlonePairedOrInABatch)
{
    // The cabinet file is at 44100 Hz and the takes at 48000 Hz, so the byte comparison covers a
    // cabinet whose rate differs from the render's.
    writeWavFile(file("cab.wav"), vandrel::test::cabinetResponse(), 44100.0, 24);
    file("takes").createDirectory();
    // The three takes have to hold the same audio, because every batch output is compared with
    // first.wav, which is made from takes/one.wav.
    for (const auto* name : { "takes/one.wav", "takes/two.wav", "takes/three.wav" })
        writeGuitar(name, 2, kRate, 24, 0.25);

    const Arguments settings { "--ir-a", "cab.wav",
                               "--set",  "ir_blend=0.4",
                               "--set",  "clean_reverb=6",
                               "--set",  "os_mode=Linear Phase",
                               "--tail", "0.2" };
    // Appends the shared settings to a run's own arguments, so the single renders and the batch
    // can't drift apart in anything but files and jobs.
    const auto withSettings = [&](Arguments arguments)
    {
        arguments.insert(arguments.end(), settings.begin(), settings.end());
        return arguments;
    };

    ASSERT_EQ(render(withSettings({ "takes/one.wav", "-o", "first.wav" })).exitCode, 0);
    ASSERT_EQ(render(withSettings({ "takes/one.wav", "-o", "second.wav" })).exitCode, 0);
    // Three files with three jobs: anything carried over from one take to another, or dependent on
    // the order of the work, would show up as differing bytes below.
    const auto batch = render(
        withSettings({ "takes/one.wav", "takes/two.wav", "takes/three.wav", "-d", "batch", "--jobs", "3" }));
    ASSERT_EQ(batch.exitCode, 0) << batch.err;

    EXPECT_TRUE(sameBytes(file("first.wav"), file("second.wav")));
    for (const auto* name : { "batch/one.wav", "batch/two.wav", "batch/three.wav" })
        EXPECT_TRUE(sameBytes(file("first.wav"), file(name))) << name;
}

TEST_F(RenderFixture, TheCabinetFileIsHeardFromTheFirstSample)
{
    // A cabinet that only inverts: with it loaded from the start, the output is the
    // bypassed output negated, sample for sample (the stages after it are linear).
    juce::AudioBuffer<float> inverter(1, 64);
    // A new AudioBuffer has undefined contents, and any stray value after the first sample would
    // make this more than an inverter.
    inverter.clear();
    inverter.setSample(0, 0, -1.0f);
    writeWavFile(file("inverter.wav"), inverter, kRate, 24);
    writeGuitar("in.wav", 1, kRate, 24, 0.1);

    // The recorded level keeps the inverter's gain at one. Level matching could scale the output,
    // and it would no longer be the plain negative of the bypassed render.
    ASSERT_EQ(render({ "in.wav", "-o", "cab.wav", "--tail", "0", "--ir-a", "inverter.wav", "--ir-level",
                       "recorded" })
                  .exitCode,
              0);
    ASSERT_EQ(render({ "in.wav", "-o", "bypassed.wav", "--tail", "0", "--set", "cab_bypass=on" }).exitCode,
              0);

    const auto heard = readWavFile(file("cab.wav")).samples;
    const auto bypassed = readWavFile(file("bypassed.wav")).samples;
    // The start of the take must be audible, since silence equals its own negative. The limit is a
    // hundred times the tolerance used below.
    ASSERT_GT(bypassed.getMagnitude(0, 0, 512), 1.0e-3f);
    // The comparison begins at sample 0, so a cabinet that came in late would be caught by the
    // samples rendered before it.
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR(heard.getSample(0, i), -bypassed.getSample(0, i), 1.0e-5f) << "sample " << i;
}

TEST_F(RenderFixture, BatchOutputsAreNamedLikeTheirInputsInTheFolder)
{
    // The inputs lie in two different folders to show that just the file name, not the input's
    // folder, is carried into the output folder.
    file("monday").createDirectory();
    file("tuesday").createDirectory();
    writeGuitar("monday/verse.wav", 1, kRate, 24, 0.05);
    writeGuitar("tuesday/Chorus Take 3.WAV", 2, kRate, 16, 0.05);

    // This test creates no renders folder, so the run is expected to make both levels of the path.
    const auto run
        = render({ "monday/verse.wav", "tuesday/Chorus Take 3.WAV", "-d", "renders/final", "--tail", "0" });
    ASSERT_EQ(run.exitCode, 0) << run.err;

    juce::StringArray names;
    for (const auto& f : file("renders/final").findChildFiles(juce::File::findFiles, false, "*"))
        names.add(f.getFileName());
    // The order in which a folder is listed is not defined, so the names are sorted before the
    // comparison. Comparing the whole list also catches any extra file left in the folder.
    names.sort(false);
    EXPECT_EQ(names, juce::StringArray({ "Chorus Take 3.WAV", "verse.wav" }));
    // The depth is taken from each input separately: 16 bits here, beside a 24-bit take in the
    // same batch.
    EXPECT_EQ(readWavFile(file("renders/final/Chorus Take 3.WAV")).bits, 16);
}

TEST_F(RenderFixture, SavedStateReproducesTheRenderAndSetOptionsOverrideIt)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.2);
    writeWavFile(file("cab.wav"), vandrel::test::cabinetResponse(), kRate, 24);

    // One run both saves the state and renders, so direct.wav is the sound that tone.state has to
    // bring back.
    ASSERT_EQ(render({ "--set", "clean_bass=8", "--set", "os_factor=2x", "--ir-a", "cab.wav", "--save-state",
                       "tone.state", "in.wav", "-o", "direct.wav", "--tail", "0.1" })
                  .exitCode,
              0);
    // No settings and no --ir-a here: the cabinet is found through the state, so cab.wav must
    // still be in place.
    ASSERT_EQ(render({ "--state", "tone.state", "in.wav", "-o", "restored.wav", "--tail", "0.1" }).exitCode,
              0);
    EXPECT_TRUE(sameBytes(file("direct.wav"), file("restored.wav")));

    // --set applies after the state.
    ASSERT_EQ(render({ "--state", "tone.state", "--set", "clean_bass=2", "--save-state", "changed.state" })
                  .exitCode,
              0);
    // The run above had no input file; it just loaded, changed and saved a state. The result is
    // checked by loading it into a new processor.
    juce::MemoryBlock state;
    ASSERT_TRUE(file("changed.state").loadFileAsData(state));
    CleanAmpProcessor processor;
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(amp_ui::ParameterIDs::cleanBass)->load(), 2.0f);
    // Index 0 is 2x, while the default is 4x, so this value can only have come through the state.
    // It shows that --set replaced the bass and left the rest alone.
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(amp_ui::ParameterIDs::osFactor)->load(), 0.0f);
    // The cabinet was given by a relative name, but the state holds its full path.
    EXPECT_EQ(processor.getIRLoader().getIRPath(amp_dsp::DualIRLoader::Slot::A),
              file("cab.wav").getFullPathName());
}

// A cabinet file given on the command line plays at the stock cabinets' level unless asked
// for as recorded; a state keeps the choice it was saved with, and --ir-level given with it
// decides over it.
TEST_F(RenderFixture, CabinetFilesAreMatchedUnlessAskedForAsRecordedAndStatesKeepTheChoice)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.2);
    auto quiet = vandrel::test::SyntheticCabinet {};
    // A quiet cabinet needs a large matching gain, which sets the matched and the recorded render
    // well apart.
    quiet.peakDbfs = -24.0;
    ASSERT_TRUE(vandrel::test::writeMonoWav(file("quiet.wav"),
                                            vandrel::test::syntheticCabinetIR(quiet, kRate), kRate));
    // Float output keeps clipping and integer rounding out of the level ratio measured below.
    const std::vector<std::string> common {
        "in.wav", "--ir-a", "quiet.wav", "--tail", "0.1", "--bits", "32f"
    };
    const auto with = [&](std::vector<std::string> more)
    {
        more.insert(more.end(), common.begin(), common.end());
        return more;
    };

    ASSERT_EQ(render(with({ "-o", "matched.wav", "--save-state", "matched.state" })).exitCode, 0);
    ASSERT_EQ(
        render(with({ "-o", "recorded.wav", "--ir-level", "recorded", "--save-state", "recorded.state" }))
            .exitCode,
        0);

    // The cabinet is linear and heard from the first sample: the two differ by its gain alone.
    juce::AudioBuffer<float> ir;
    double fileRate = 0.0;
    juce::String name;
    ASSERT_TRUE(
        amp_dsp::readImpulseResponse({ true, 0, file("quiet.wav").getFullPathName() }, ir, fileRate, name));
    // The expected gain is computed from the file itself, so the test follows levelMatchGainDb if
    // its target level changes.
    const float gainDb = amp_dsp::levelMatchGainDb(ir, fileRate);
    ASSERT_GT(gainDb, 10.0f);
    const auto matched = readWavFile(file("matched.wav")).samples;
    const auto recorded = readWavFile(file("recorded.wav")).samples;
    const int n = matched.getNumSamples();
    // For a linear stage the ratio of the RMS levels is the gain: a gain of 12 dB, for example,
    // shows as a ratio of about 3.98.
    EXPECT_NEAR(juce::Decibels::gainToDecibels(matched.getRMSLevel(0, 0, n) / recorded.getRMSLevel(0, 0, n)),
                gainDb, 0.01);

    // Leaves out --ir-a, so the cabinet and its level choice have to come from the state.
    const std::vector<std::string> again { "in.wav", "--tail", "0.1", "--bits", "32f" };
    const auto fromState = [&](const char* state, std::vector<std::string> more)
    {
        more.insert(more.end(), { "--state", state });
        more.insert(more.end(), again.begin(), again.end());
        return more;
    };
    ASSERT_EQ(render(fromState("recorded.state", { "-o", "restored.wav" })).exitCode, 0);
    EXPECT_TRUE(sameBytes(file("restored.wav"), file("recorded.wav")));
    // Here --ir-level is given without --ir-a, so it has to act on the cabinet that the state
    // brings.
    ASSERT_EQ(
        render(fromState("recorded.state", { "-o", "overridden.wav", "--ir-level", "matched" })).exitCode, 0);
    EXPECT_TRUE(sameBytes(file("overridden.wav"), file("matched.wav")));
    // Writes over the earlier restored.wav, whose comparison is already done.
    ASSERT_EQ(render(fromState("matched.state", { "-o", "restored.wav" })).exitCode, 0);
    EXPECT_TRUE(sameBytes(file("restored.wav"), file("matched.wav")));
}

TEST_F(RenderFixture, AStateWhoseCabinetFileIsGoneRendersWithTheStockCabinetAndSaysSo)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.05);
    writeWavFile(file("cab.wav"), vandrel::test::cabinetResponse(), kRate, 24);
    ASSERT_EQ(render({ "--ir-a", "cab.wav", "--save-state", "tone.state" }).exitCode, 0);
    // Deleted after the state was saved, so the state still names a file that no longer exists.
    file("cab.wav").deleteFile();

    const auto run = render({ "--state", "tone.state", "in.wav", "-o", "out.wav", "--tail", "0" });
    EXPECT_EQ(run.exitCode, 0);
    // A lost cabinet is a warning and not a failure: exit code 0, exactly one line of error text
    // and an output file.
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find("warning: the state's IR A"), std::string::npos) << run.err;
    EXPECT_TRUE(file("out.wav").existsAsFile());
}

TEST_F(RenderFixture, IntegerOutputsClipAtFullScaleInsteadOfWrappingAndSaySo)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.2);
    // Drives the level far past full scale. The two runs below share these settings and differ in
    // output name and sample format alone.
    const Arguments hot { "in.wav", "--tail",          "0",     "--set",          "input_gain=24",
                          "--set",  "clean_volume=10", "--set", "output_level=24" };
    auto floatArguments = hot;
    floatArguments.insert(floatArguments.end(), { "-o", "float.wav", "--bits", "32f" });
    auto intArguments = hot;
    intArguments.insert(intArguments.end(), { "-o", "int.wav", "--bits", "16" });

    const auto floatRun = render(floatArguments);
    ASSERT_EQ(floatRun.exitCode, 0);
    // Float samples can hold values above 1.0, so nothing is clipped and no message is due.
    EXPECT_TRUE(floatRun.err.empty()) << floatRun.err;
    const auto intRun = render(intArguments);
    ASSERT_EQ(intRun.exitCode, 0);
    ASSERT_EQ(intRun.errLines().size(), 1u);
    EXPECT_NE(intRun.err.find("clipped"), std::string::npos) << intRun.err;

    const auto reference = readWavFile(file("float.wav")).samples;
    const auto clipped = readWavFile(file("int.wav")).samples;
    // If the reference stayed within full scale, the clamp below would do nothing and the test
    // would not reach the clipping.
    ASSERT_GT(reference.getMagnitude(0, reference.getNumSamples()), 1.0f)
        << "the settings must drive past full scale";

    constexpr float kLsb = 1.0f / 32768.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            // A reference of 1.7 is expected as 1.0. The highest 16-bit value, 32767/32768, lies
            // one step below that, which the tolerance of 1.5 steps allows along with rounding. A
            // wrapped sample would be off by far more.
            const float expected = std::clamp(reference.getSample(c, i), -1.0f, 1.0f);
            ASSERT_NEAR(clipped.getSample(c, i), expected, 1.5f * kLsb) << "channel " << c << " sample " << i;
        }
}

TEST_F(RenderFixture, NonFiniteInputSamplesAreRenderedAsSilence)
{
    auto track = vandrel::test::guitarTrack(1, 9600, kRate);
    // Copied before any sample is changed, so the two tracks differ at the three marked positions
    // alone.
    auto zeroed = track;
    for (const int at : { 100, 2000, 2001 })
    {
        track.setSample(0, at,
                        at == 100 ? std::numeric_limits<float>::quiet_NaN()
                                  : std::numeric_limits<float>::infinity());
        zeroed.setSample(0, at, 0.0f);
    }
    // Written as 32-bit float, because an integer file could not hold a NaN or an infinity.
    writeWavFile(file("broken.wav"), track, kRate, 32);
    writeWavFile(file("zeroed.wav"), zeroed, kRate, 32);

    ASSERT_EQ(render({ "broken.wav", "-o", "broken out.wav", "--tail", "0.05" }).exitCode, 0);
    ASSERT_EQ(render({ "zeroed.wav", "-o", "zeroed out.wav", "--tail", "0.05" }).exitCode, 0);
    // The whole files are compared, tail included, so a bad value that lingered in a filter or the
    // reverb after its own sample would show.
    EXPECT_TRUE(sameBytes(file("broken out.wav"), file("zeroed out.wav")));
}

TEST_F(RenderFixture, BroadcastWaveTimeReferenceIsKeptSoTheTakeLandsWhereItWas)
{
    juce::StringPairArray metadata;
    // The time reference counts samples: 5292000 at 48000 Hz places the take at 110.25 seconds.
    metadata.set(juce::WavAudioFormat::bwavTimeReference, "5292000");
    metadata.set(juce::WavAudioFormat::bwavDescription, "DI, verse");
    writeWavFile(file("in.wav"), vandrel::test::guitarTrack(1, 4800, kRate), kRate, 24, metadata);

    ASSERT_EQ(render({ "in.wav", "-o", "out.wav", "--tail", "0" }).exitCode, 0);
    const auto out = readWavFile(file("out.wav"));
    // The number can stay as it is because latency compensation, on by default, keeps the output's
    // start in line with the input's.
    EXPECT_EQ(out.metadata[juce::WavAudioFormat::bwavTimeReference], "5292000");
    EXPECT_EQ(out.metadata[juce::WavAudioFormat::bwavDescription], "DI, verse");
}

TEST_F(RenderFixture, ProgressIsDrawnOnlyOnATerminalAndNotWhenQuiet)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.05);
    const struct
    {
        bool terminal;
        bool quiet;
        // True just for a terminal without --quiet.
        bool drawn;
    } cases[] = { { true, false, true }, { true, true, false }, { false, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.terminal ? "terminal" : "pipe") + (c.quiet ? ", quiet" : ""));
        Arguments arguments { "in.wav", "-o", "out.wav", "--tail", "0" };
        if (c.quiet)
            arguments.push_back("--quiet");

        const auto run = render(arguments, c.terminal);
        ASSERT_EQ(run.exitCode, 0);
        // Progress goes to the error stream. Where it is not drawn that stream must be entirely
        // empty, so any other message would fail the test as well.
        if (c.drawn)
            EXPECT_NE(run.err.find("100%"), std::string::npos) << run.err;
        else
            EXPECT_TRUE(run.err.empty()) << run.err;
    }
}

TEST_F(RenderFixture, NoTemporaryFileIsLeftBehind)
{
    writeGuitar("in.wav", 1, kRate, 24, 0.05);
    // The output name is already taken by a file that is no WAV, so the run has to replace it.
    file("out.wav").replaceWithText("previous render");
    ASSERT_EQ(render({ "in.wav", "-o", "out.wav", "--tail", "0" }).exitCode, 0);
    // 0.05 s at 48000 Hz is 2400 samples, which shows that the old text is gone.
    EXPECT_EQ(readWavFile(file("out.wav")).samples.getNumSamples(), 2400);
    EXPECT_TRUE(vandrel::test::partialFiles(folder.getFolder()).isEmpty());
}
} // namespace
