#include "dsp/cabinet/DualIRLoader.h"
#include "dsp/cabinet/IRResampling.h"
#include "dsp/cabinet/StockCabinet.h"
#include "tests/support/BadImpulseResponseFiles.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using vandrel::test::convolveDirect;
using vandrel::test::decodeStockCabinet;
using vandrel::test::generate;
using vandrel::test::makeWav;
using vandrel::test::TemporaryFolder;
using vandrel::test::WavFormat;

constexpr int kWaitMs = 20000;

juce::String stockName(int index)
{
    return amp_dsp::getStockCabinet(index).name;
}

/** Runs a mono signal through the loader on channels channels in blocks of blockSize,
    asserting that no block touches the heap, and returns channel 0 (and checks that every
    channel got the same). */
std::vector<double> run(amp_dsp::DualIRLoader& loader, const std::vector<double>& x, int blockSize,
                        int channels = 2)
{
    const int n = static_cast<int>(x.size());
    juce::AudioBuffer<float> buffer(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample(c, i, static_cast<float>(x[static_cast<size_t>(i)]));

    for (int start = 0; start < n; start += blockSize)
    {
        const auto m = static_cast<size_t>(std::min(blockSize, n - start));
        const juce::dsp::AudioBlock<float> block(
            buffer.getArrayOfWritePointers(), static_cast<size_t>(channels), static_cast<size_t>(start), m);
        EXPECT_REALTIME_SAFE(loader.process(block));
    }

    for (int c = 1; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(buffer.getSample(c, i), buffer.getSample(0, i)) << "channel " << c << " sample " << i;

    return vandrel::test::toDouble(buffer.getReadPointer(0), n);
}

double worstDifference(const std::vector<double>& a, const std::vector<double>& b, size_t from = 0)
{
    double worst = 0.0;
    for (size_t i = from; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

void prepare(amp_dsp::DualIRLoader& loader, double rate = 48000.0, int block = 512, int channels = 2)
{
    loader.prepare({ rate, static_cast<juce::uint32>(block), static_cast<juce::uint32>(channels) });
}

/** A short mono WAV file holding the given response at rate. */
template <typename Sample>
juce::File writeIR(const TemporaryFolder& folder, const juce::String& name, const std::vector<Sample>& h,
                   std::uint32_t rate = 48000)
{
    WavFormat format;
    format.formatTag = 3;
    format.bitsPerSample = 32;
    format.sampleRate = rate;
    std::vector<float> samples(h.begin(), h.end());
    return folder.write(name, makeWav(format, { samples }));
}

std::vector<double> mix(double a, const std::vector<double>& x, double b, const std::vector<double>& y)
{
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = a * x[i] + b * y[i];
    return out;
}

TEST(DualIRLoaderThreads, PlaysTheDrySignalUntilAnIRIsInstalled)
{
    amp_dsp::DualIRLoader loader;
    const auto x = vandrel::test::noise(2000);

    // Not prepared: the block is left alone.
    const auto untouched = run(loader, x, 256);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(untouched[i], static_cast<double>(static_cast<float>(x[i])));

    // Prepared without any IR: both slots pass the input, so the blend gives it back.
    prepare(loader);
    EXPECT_TRUE(loader.waitUntilIdle(kWaitMs));
    const auto dry = run(loader, x, 256);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_FLOAT_EQ(static_cast<float>(dry[i]), static_cast<float>(x[i])) << i;
    EXPECT_EQ(loader.getIRName(Slot::A), "Loading...");
    EXPECT_EQ(loader.getIRSampleRate(Slot::B), 48000);
}

TEST(DualIRLoaderThreads, BlendsTheSlotsWithBsPolarity)
{
    struct Case
    {
        float blend;
        bool invert;
        double gainA, gainB;
    };
    const Case cases[] = {
        { 0.0f, false, 1.0, 0.0 },    { 1.0f, false, 0.0, 1.0 }, { 1.0f, true, 0.0, -1.0 },
        { 0.25f, false, 0.75, 0.25 }, { 0.5f, true, 0.5, -0.5 }, { 3.0f, false, 0.0, 1.0 }, // clamped
    };

    const auto x = vandrel::test::noise(4000);
    const auto yA = convolveDirect(decodeStockCabinet(0), x);
    const auto yB = convolveDirect(decodeStockCabinet(2), x);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "blend " << c.blend << " invert " << c.invert);
        amp_dsp::DualIRLoader loader;
        loader.setBlend(c.blend);
        loader.setPhaseInvert(c.invert);
        loader.selectStock(Slot::A, 0);
        loader.selectStock(Slot::B, 2);
        prepare(loader);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

        EXPECT_LT(worstDifference(run(loader, x, 512), mix(c.gainA, yA, c.gainB, yB)), 2.0e-5);
    }
}

TEST(DualIRLoaderThreads, BypassFadesToTheDrySignalOver20Ms)
{
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 1);
    loader.selectStock(Slot::B, 2);
    loader.setBlend(0.3f);
    prepare(loader);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

    // The cabinets have no DC, so after one response length a constant input leaves no wet
    // signal and the output shows the bypass gain alone.
    const std::vector<double> ones(4096, 1.0);
    const auto settled = run(loader, ones, 512);
    EXPECT_NEAR(settled.back(), 0.0, 1.0e-4);

    loader.setBypass(true);
    const auto fading = run(loader, std::vector<double>(2000, 1.0), 100);
    for (int i = 0; i < 960; ++i)
        ASSERT_NEAR(fading[static_cast<size_t>(i)], (i + 1) / 960.0, 1.0e-4) << i;
    for (size_t i = 960; i < fading.size(); ++i)
        ASSERT_EQ(fading[i], 1.0) << i;

    loader.setBypass(false);
    const auto back = run(loader, std::vector<double>(2000, 1.0), 100);
    EXPECT_NEAR(back[479], 0.5, 1.0e-3);
    EXPECT_NEAR(back[1999], 0.0, 1.0e-4);
}

// A slot that the blend or the bypass silences is not convolved, only fed: when a ramp
// brings it back, its output carries the response to what was played while it was silent.
TEST(DualIRLoaderThreads, ASilencedSlotSoundsRightTheMomentItIsHeardAgain)
{
    const auto x = vandrel::test::noise(12000);
    const auto yA = convolveDirect(decodeStockCabinet(0), x);
    const auto yB = convolveDirect(decodeStockCabinet(2), x);
    constexpr size_t kSwitchAt = 6000;
    constexpr size_t kRampEnd = kSwitchAt + 960;

    struct Case
    {
        const char* name;
        float blendBefore, blendAfter;
        bool bypassBefore;
        const std::vector<double>& expectedAfter;
    };
    const Case cases[] = {
        { "B silenced by the blend", 0.0f, 1.0f, false, yB },
        { "A silenced by the blend", 1.0f, 0.0f, false, yA },
        { "both silenced by the bypass", 0.0f, 0.0f, true, yA },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        amp_dsp::DualIRLoader loader;
        loader.selectStock(Slot::A, 0);
        loader.selectStock(Slot::B, 2);
        loader.setBlend(c.blendBefore);
        loader.setBypass(c.bypassBefore);
        prepare(loader);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

        run(loader, std::vector<double>(x.begin(), x.begin() + kSwitchAt), 256);
        loader.setBlend(c.blendAfter);
        loader.setBypass(false);
        const auto after = run(loader, std::vector<double>(x.begin() + kSwitchAt, x.end()), 256);

        // Once the 20 ms ramp is over, the slot heard is exactly its convolution, including
        // the 2048-sample response to the input from before the ramp.
        double worst = 0.0;
        for (size_t i = kRampEnd; i < x.size(); ++i)
            worst = std::max(worst, std::abs(after[i - kSwitchAt] - c.expectedAfter[i]));
        EXPECT_LT(worst, 2.0e-5);
    }
}

TEST(DualIRLoaderThreads, SecondSelectionCrossFadesAndARepeatHoldsItsLevel)
{
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 0);
    prepare(loader, 48000.0, 256);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

    const auto x = vandrel::test::noise(6000);
    const std::vector<double> lead(x.begin(), x.begin() + 3000);
    run(loader, lead, 256);

    // An engine is installed with a silent history: the new response hears the input only
    // from the start of its fade on.
    const auto from = [&](size_t start)
    {
        std::vector<double> v(x);
        std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(start), 0.0);
        return v;
    };
    const auto y0 = convolveDirect(decodeStockCabinet(0), x);
    const auto y2 = convolveDirect(decodeStockCabinet(2), from(3000));
    const auto fadeGains = [](size_t i)
    {
        const double t = std::clamp(static_cast<double>(i) / 960.0, 0.0, 1.0);
        const double rising = 0.5 - 0.5 * std::cos(3.14159265358979323846 * t);
        return std::pair<double, double> { 1.0 - rising, rising };
    };

    // A different cabinet: old falls as new rises, raised cosines summing to one, across
    // blocks of 100.
    loader.selectStock(Slot::A, 2);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    const std::vector<double> middle(x.begin() + 3000, x.begin() + 6000);
    const auto faded = run(loader, middle, 100);
    for (size_t i = 0; i < middle.size(); ++i)
    {
        const auto [gOld, gNew] = fadeGains(i);
        ASSERT_NEAR(faded[i], gOld * y0[3000 + i] + gNew * y2[3000 + i], 2.0e-5) << i;
    }
    EXPECT_EQ(loader.getIRName(Slot::A), stockName(2));

    // The same response again is rebuilt and faded to. With a one-sample response and a
    // constant input the two equal signals add in amplitude, and the level holds.
    TemporaryFolder folder;
    const auto unit = writeIR(folder, "unit.wav", std::vector<double> { 1.0 });
    loader.loadFile(Slot::A, unit, false);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    run(loader, std::vector<double>(3000, 1.0), 100);

    loader.loadFile(Slot::A, unit, false);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    const auto repeated = run(loader, std::vector<double>(2000, 1.0), 100);
    for (size_t i = 0; i < repeated.size(); ++i)
    {
        const auto [gOld, gNew] = fadeGains(i);
        ASSERT_NEAR(repeated[i], gOld + gNew, 1.0e-5) << i;
    }
    const double peak = *std::max_element(repeated.begin(), repeated.end());
    EXPECT_NEAR(peak, 1.0, 1.0e-5);
}

TEST(DualIRLoaderThreads, RateChangeReloadsBothSlotsWithoutCrossFade)
{
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 1);
    loader.selectStock(Slot::B, 2);
    loader.setBlend(0.5f);

    const auto x = vandrel::test::noise(5000);
    const auto expectAt = [&](double rate)
    {
        std::vector<std::vector<double>> responses;
        for (const int index : { 1, 2 })
        {
            const auto h = decodeStockCabinet(index);
            juce::AudioBuffer<float> buffer(1, static_cast<int>(h.size()));
            for (size_t i = 0; i < h.size(); ++i)
                buffer.setSample(0, static_cast<int>(i), static_cast<float>(h[i]));
            EXPECT_TRUE(amp_dsp::resampleToRate(buffer, 48000.0, rate));
            responses.push_back(vandrel::test::toDouble(buffer.getReadPointer(0), buffer.getNumSamples()));
        }
        return mix(0.5, convolveDirect(responses[0], x), 0.5, convolveDirect(responses[1], x));
    };

    for (const double rate : { 44100.0, 48000.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE(rate);
        prepare(loader, rate, 512);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        // From the first sample on: the rebuilt responses, not a fade from the old ones.
        EXPECT_LT(worstDifference(run(loader, x, 512), expectAt(rate)), 2.0e-5);
        EXPECT_EQ(loader.getIRSampleRate(Slot::A), 48000);
    }
}

TEST(DualIRLoaderThreads, SplitsBlocksLongerThanPreparedAndMonoBlocksWork)
{
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 0);
    prepare(loader, 48000.0, 64, 1);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

    const auto x = vandrel::test::noise(3000);
    EXPECT_LT(worstDifference(run(loader, x, 1500, 1), convolveDirect(decodeStockCabinet(0), x)), 2.0e-5);

    // A stereo block on a mono-prepared loader: only the first channel is processed.
    juce::AudioBuffer<float> stereo(2, 64);
    stereo.clear();
    stereo.setSample(1, 0, 0.5f);
    juce::dsp::AudioBlock<float> block(stereo);
    EXPECT_REALTIME_SAFE(loader.process(block));
    EXPECT_EQ(stereo.getSample(1, 0), 0.5f);
}

TEST(DualIRLoaderThreads, NonFiniteOutputBecomesZeroAndTheStageRecovers)
{
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 0);
    prepare(loader, 48000.0, 256);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

    auto x = vandrel::test::noise(20000);
    x[100] = std::numeric_limits<double>::quiet_NaN();
    x[101] = std::numeric_limits<double>::infinity();
    const auto out = run(loader, x, 256);
    for (const double v : out)
        ASSERT_TRUE(std::isfinite(v));

    // Once the bad samples have left the engine's history, it convolves normally again.
    std::vector<double> clean(x.begin() + 12000, x.end());
    const auto expected = convolveDirect(decodeStockCabinet(0), clean);
    const std::vector<double> tail(out.begin() + 12000, out.end());
    EXPECT_LT(worstDifference(tail, expected, 2048), 2.0e-5);
}

TEST(DualIRLoaderThreads, NamesPathsAndRatesReportWhatPlays)
{
    TemporaryFolder folder;
    const auto warm = writeIR(folder, "warm.wav", decodeStockCabinet(1), 44100);
    const auto bright = writeIR(folder, "bright.wav", decodeStockCabinet(0), 96000);
    const auto broken = folder.write("broken.wav", juce::MemoryBlock("RIFF", 4));
    const auto missing = folder.file("missing.wav");

    amp_dsp::DualIRLoader loader;
    EXPECT_EQ(loader.getIRName(Slot::A), "Loading...");
    EXPECT_EQ(loader.getIRPath(Slot::A), "");
    prepare(loader);

    // Each request is finished before the next.
    struct Step
    {
        const char* what;
        std::function<void()> request;
        juce::String name, path;
        int rate;
    };
    const Step steps[] = {
        { "a stock cabinet", [&] { loader.selectStock(Slot::A, 1); }, stockName(1), "", 48000 },
        { "an unknown index gives entry 0", [&] { loader.selectStock(Slot::A, 7); }, stockName(0), "",
          48000 },
        { "a file", [&] { loader.loadFile(Slot::A, warm); }, "warm", warm.getFullPathName(), 44100 },
        { "a missing file changes nothing", [&] { loader.loadFile(Slot::A, missing); }, "warm",
          warm.getFullPathName(), 44100 },
        { "a broken file gives way to the file that plays", [&] { loader.loadFile(Slot::A, broken); }, "warm",
          warm.getFullPathName(), 44100 },
        { "another file", [&] { loader.loadFile(Slot::A, bright); }, "bright", bright.getFullPathName(),
          96000 },
        { "a stock cabinet after a file", [&] { loader.selectStock(Slot::A, 2); }, stockName(2), "", 48000 },
        { "a broken file gives way to the stock cabinet", [&] { loader.loadFile(Slot::A, broken); },
          stockName(2), "", 48000 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.request();
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        EXPECT_EQ(loader.getIRName(Slot::A), step.name);
        EXPECT_EQ(loader.getIRPath(Slot::A), step.path);
        EXPECT_EQ(loader.getIRSampleRate(Slot::A), step.rate);
        EXPECT_EQ(loader.getIRName(Slot::B), "Loading..."); // never asked for anything
    }
}

TEST(DualIRLoaderThreads, NewerRequestReplacesAPendingOneAndNamesFollowTheOutcome)
{
    TemporaryFolder folder;
    const auto warm = writeIR(folder, "warm.wav", decodeStockCabinet(1), 44100);
    const auto bright = writeIR(folder, "bright.wav", decodeStockCabinet(0), 96000);
    const auto broken = folder.write("broken.wav", juce::MemoryBlock("RIFF", 4));

    // The worker takes nothing before the first prepare, so both requests are made while the
    // first is still pending.
    struct Case
    {
        const char* what;
        std::function<void(amp_dsp::DualIRLoader&)> first, second;
        juce::String shownAtOnce, name, path;
        int rate;
    };
    const Case cases[] = {
        { "broken, then a stock cabinet", [&](auto& l) { l.loadFile(Slot::B, broken); },
          [&](auto& l) { l.selectStock(Slot::B, 2); }, stockName(2), stockName(2), "", 48000 },
        { "two files", [&](auto& l) { l.loadFile(Slot::B, warm); },
          [&](auto& l) { l.loadFile(Slot::B, bright); }, "bright", "bright", bright.getFullPathName(),
          96000 },
        // The replaced request never played, so nothing is heard and no path is saved.
        { "a stock cabinet, then broken", [&](auto& l) { l.selectStock(Slot::B, 1); },
          [&](auto& l) { l.loadFile(Slot::B, broken); }, "broken", "No IR", "", 48000 },
        { "a file, then broken", [&](auto& l) { l.loadFile(Slot::B, warm); },
          [&](auto& l) { l.loadFile(Slot::B, broken); }, "broken", "No IR", "", 48000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        amp_dsp::DualIRLoader loader;
        c.first(loader);
        c.second(loader);
        EXPECT_EQ(loader.getIRName(Slot::B), c.shownAtOnce);

        prepare(loader);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        EXPECT_EQ(loader.getIRName(Slot::B), c.name);
        EXPECT_EQ(loader.getIRPath(Slot::B), c.path);
        EXPECT_EQ(loader.getIRSampleRate(Slot::B), c.rate);
    }
}

/** Holds the loader's worker between building an IR and installing it (the loader's test
    hook), so that a test can act while a build waits: each build that arrives waits until the
    test lets it through. */
class BuildGate
{
public:
    /** The hook: counts the build and waits until it is let through. */
    void arrive()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int number = ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return open || passed >= number; });
    }

    /** Waits until the n-th build (from 1) has arrived; false after kWaitMs. */
    bool waitForArrival(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return arrived >= n; });
    }

    /** Lets the next waiting build through. */
    void letOneThrough()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++passed;
        changed.notify_all();
    }

    /** Lets every build through from now on. */
    void openForGood()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    int passed = 0;
    bool open = false;
};

/** A loader whose worker waits at the gate after each build. The gate opens for good before
    the loader goes, so that its worker can stop. */
struct GatedLoader
{
    GatedLoader()
    {
        loader.setBuiltHookForTests([this] { gate.arrive(); });
    }
    ~GatedLoader() { gate.openForGood(); }

    BuildGate gate;
    amp_dsp::DualIRLoader loader;
};

// A request made while an older one is being worked on takes the name at once, and the older
// one, finishing first, must not take it back. The worker is held after building the older
// one while the newer request is made, and again after building the newer one, when the
// older one is done and the newer not yet installed.
TEST(DualIRLoaderThreads, AnOlderRequestFinishingFirstLeavesTheNewerName)
{
    TemporaryFolder folder;
    const auto older = writeIR(folder, "older.wav", decodeStockCabinet(0));
    const auto newer = writeIR(folder, "newer.wav", decodeStockCabinet(1));

    GatedLoader gated;
    auto& loader = gated.loader;
    prepare(loader);
    loader.loadFile(Slot::A, older);
    ASSERT_TRUE(gated.gate.waitForArrival(1));
    loader.loadFile(Slot::A, newer);
    gated.gate.letOneThrough();

    ASSERT_TRUE(gated.gate.waitForArrival(2));
    EXPECT_EQ(loader.getIRName(Slot::A), "newer");
    EXPECT_EQ(loader.getIRPath(Slot::A), newer.getFullPathName());

    gated.gate.letOneThrough();
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    EXPECT_EQ(loader.getIRName(Slot::A), "newer");
}

// An IR that was being built when the host changed the rate is dropped, never played at the
// new rate: until the slot's IR is rebuilt for it, the slot plays the dry signal. The worker
// is held after building for the old rate while the rate changes, and again after building
// for the new one, when the slot is heard.
TEST(DualIRLoaderThreads, AnIRBuiltForAnOldRateIsNeverPlayed)
{
    TemporaryFolder folder;
    const auto cabinet = writeIR(folder, "cabinet.wav", decodeStockCabinet(2));

    GatedLoader gated;
    auto& loader = gated.loader;
    prepare(loader, 96000.0);
    loader.loadFile(Slot::A, cabinet);
    ASSERT_TRUE(gated.gate.waitForArrival(1)); // built for 96 kHz
    prepare(loader, 44100.0);
    gated.gate.letOneThrough();

    ASSERT_TRUE(gated.gate.waitForArrival(2)); // built again, for 44.1 kHz, not installed yet
    std::vector<double> impulse(1024, 0.0);
    impulse[0] = 1.0;
    EXPECT_LT(worstDifference(run(loader, impulse, 512), impulse), 1.0e-6) << "the slot played an IR";

    gated.gate.letOneThrough();
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    EXPECT_EQ(loader.getIRName(Slot::A), "cabinet");
    EXPECT_GT(worstDifference(run(loader, impulse, 512), impulse), 0.01) << "the rebuilt IR plays";
}

TEST(DualIRLoaderThreads, BadFileKeepsThePreviousIRPlayingAndTheNamesTrue)
{
    TemporaryFolder folder;
    const auto badFiles = vandrel::test::writeBadImpulseResponseFiles(folder);
    const auto x = vandrel::test::noise(3000);
    const auto expected = convolveDirect(decodeStockCabinet(2), x);

    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 2);
    prepare(loader);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

    for (const auto& bad : badFiles)
    {
        SCOPED_TRACE(bad.what);
        loader.loadFile(Slot::A, bad.file);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
        EXPECT_EQ(loader.getIRName(Slot::A), stockName(2));
        EXPECT_EQ(loader.getIRPath(Slot::A), "");
        EXPECT_EQ(loader.getIRSampleRate(Slot::A), 48000);

        loader.reset();
        EXPECT_LT(worstDifference(run(loader, x, 512), expected), 2.0e-5);
    }

    // Nothing had been playing: the slot says so and saves no path.
    amp_dsp::DualIRLoader empty;
    prepare(empty);
    empty.loadFile(Slot::B, badFiles.front().file);
    ASSERT_TRUE(empty.waitUntilIdle(kWaitMs));
    EXPECT_EQ(empty.getIRName(Slot::B), "No IR");
    EXPECT_EQ(empty.getIRPath(Slot::B), "");
}

TEST(DualIRLoaderThreads, RefusedFilesAreReportedWithTheirReason)
{
    TemporaryFolder folder;
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 2);
    prepare(loader);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    EXPECT_EQ(loader.getLastRefusal(Slot::A).count, 0);

    for (const auto& bad : vandrel::test::writeBadImpulseResponseFiles(folder))
    {
        SCOPED_TRACE(bad.what);
        const int before = loader.getLastRefusal(Slot::A).count;
        loader.loadFile(Slot::A, bad.file);
        ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

        // What is not a file is never asked for, so never refused.
        const auto refusal = loader.getLastRefusal(Slot::A);
        if (!bad.file.existsAsFile())
        {
            EXPECT_EQ(refusal.count, before);
            continue;
        }
        EXPECT_EQ(refusal.count, before + 1);
        EXPECT_EQ(refusal.fileName, bad.file.getFileName());
        EXPECT_EQ(refusal.reason, bad.reason);

        const auto status = loader.getSlotStatus(Slot::A);
        EXPECT_EQ(status.name, stockName(2));
        EXPECT_EQ(status.sampleRate, 48000);
        EXPECT_FALSE(status.loading);
    }
    EXPECT_EQ(loader.getLastRefusal(Slot::B).count, 0);
}

// A read that never returns (a network mount that stopped answering) holds up neither the
// loader's destruction nor the process: the worker leaves it, and it ends on its own.
TEST(DualIRLoaderThreads, ClosingNeitherWaitsForAHangingReadNorEndsTheProcess)
{
    TemporaryFolder folder;
    const auto cab
        = folder.write("cab.wav", makeWav({}, { generate(64, [](int i) { return i == 0 ? 0.5 : 0.0; }) }));

    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, open = false;
    };
    auto gate = std::make_shared<Gate>();

    auto loader = std::make_unique<amp_dsp::DualIRLoader>();
    loader->setFileReadHookForTests(
        [gate]
        {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->entered = true;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        });
    prepare(*loader);
    loader->loadFile(Slot::A, cab);
    {
        std::unique_lock<std::mutex> lock(gate->mutex);
        ASSERT_TRUE(
            gate->changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return gate->entered; }));
    }

    const auto start = std::chrono::steady_clock::now();
    loader.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1000));

    // The read comes back after all and ends without the loader.
    {
        const std::lock_guard<std::mutex> lock(gate->mutex);
        gate->open = true;
    }
    gate->changed.notify_all();
    for (int i = 0; i < 500 && gate.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gate.use_count(), 1);
}

TEST(DualIRLoaderThreads, StatusPairsEachNameWithItsOwnRate)
{
    TemporaryFolder folder;
    const auto bright = writeIR(folder, "bright.wav", decodeStockCabinet(0), 96000);

    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::B, 1);

    // Before the first prepare the name is known at once, the rate once the worker has
    // read the cabinet.
    auto status = loader.getSlotStatus(Slot::B);
    EXPECT_EQ(status.name, stockName(1));
    EXPECT_TRUE((status.sampleRate == 0 && status.loading)
                || (status.sampleRate == 48000 && !status.loading));

    prepare(loader);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    status = loader.getSlotStatus(Slot::B);
    EXPECT_EQ(status.name, stockName(1));
    EXPECT_EQ(status.sampleRate, 48000);
    EXPECT_FALSE(status.loading);

    // Watched while the file loads, the slot never shows the new name with the old rate.
    loader.loadFile(Slot::B, bright);
    bool sawFinal = false;
    for (int look = 0; look < 200000 && !sawFinal; ++look)
    {
        status = loader.getSlotStatus(Slot::B);
        const bool before = status.name == stockName(1) && status.sampleRate == 48000 && !status.loading;
        const bool during = status.name == "bright" && status.sampleRate == 0 && status.loading;
        sawFinal = status.name == "bright" && status.sampleRate == 96000 && !status.loading;
        ASSERT_TRUE(before || during || sawFinal) << status.name << " at " << status.sampleRate << " Hz";
        if (!sawFinal)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_TRUE(sawFinal);
}

/** Waits until the slot's status reads neither loading nor refused afresh. */
amp_dsp::DualIRLoader::SlotStatus settledStatus(const amp_dsp::DualIRLoader& loader, Slot slot)
{
    for (int look = 0; look < 20000 && loader.getSlotStatus(slot).loading; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return loader.getSlotStatus(slot);
}

TEST(DualIRLoaderThreads, BeforeThePrepareEachRequestIsReadAtOnceAndABadFileRefused)
{
    // No audio device yet, or a host that has not started: nothing can be installed, but
    // each slot shows what it will play, and a bad file is refused then and there.
    TemporaryFolder folder;
    const auto cab = writeIR(folder, "cab44.wav", decodeStockCabinet(2), 44100);
    const auto notWav = folder.write("Notes.wav", juce::MemoryBlock("just some words", 15));

    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 0);
    loader.loadFile(Slot::B, cab);
    auto status = settledStatus(loader, Slot::A);
    EXPECT_EQ(status.name, stockName(0));
    EXPECT_EQ(status.sampleRate, 48000);
    status = settledStatus(loader, Slot::B);
    EXPECT_EQ(status.name, "cab44");
    EXPECT_EQ(status.sampleRate, 44100);

    struct Refused
    {
        const char* what;
        Slot slot;
        juce::String name; // what the slot shows after the refusal
        int sampleRate;
    };
    const Refused refused[] = {
        { "over a file", Slot::B, "cab44", 44100 },
        { "over a stock cabinet", Slot::A, stockName(0), 48000 },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.what);
        loader.loadFile(r.slot, notWav);
        for (int look = 0; look < 20000 && loader.getLastRefusal(r.slot).count == 0; ++look)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(loader.getLastRefusal(r.slot).count, 1);
        EXPECT_EQ(loader.getLastRefusal(r.slot).reason, "not a WAV file");
        status = settledStatus(loader, r.slot);
        EXPECT_EQ(status.name, r.name);
        EXPECT_EQ(status.sampleRate, r.sampleRate);
    }
    EXPECT_EQ(loader.getIRPath(Slot::B), cab.getFullPathName());
    EXPECT_EQ(loader.getIRPath(Slot::A), "");

    // The good ones play from the prepare, as if asked for after it.
    prepare(loader);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    amp_dsp::DualIRLoader reference;
    prepare(reference);
    reference.selectStock(Slot::A, 0);
    reference.loadFile(Slot::B, cab);
    ASSERT_TRUE(reference.waitUntilIdle(kWaitMs));
    const auto x = vandrel::test::noise(2000);
    for (const float blend : { 0.0f, 1.0f })
    {
        loader.setBlend(blend);
        reference.setBlend(blend);
        loader.reset();
        reference.reset();
        EXPECT_EQ(run(loader, x, 256), run(reference, x, 256)) << "blend " << blend;
    }

    // A slot whose only request was refused plays nothing, and says so.
    amp_dsp::DualIRLoader fresh;
    fresh.loadFile(Slot::A, notWav);
    for (int look = 0; look < 20000 && fresh.getLastRefusal(Slot::A).count == 0; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    status = settledStatus(fresh, Slot::A);
    EXPECT_EQ(status.name, "No IR");
    EXPECT_EQ(status.sampleRate, 0);
    EXPECT_EQ(fresh.getIRPath(Slot::A), "");
}

TEST(DualIRLoaderThreads, ResamplesFilesAndReadsStereoFiles)
{
    TemporaryFolder folder;
    const auto h0 = decodeStockCabinet(0);
    const auto h1 = decodeStockCabinet(1);

    WavFormat format;
    format.formatTag = 3;
    format.bitsPerSample = 32;
    format.channels = 2;
    const auto stereo = folder.write(
        "stereo.wav",
        makeWav(format,
                { std::vector<float>(h0.begin(), h0.end()), std::vector<float>(h1.begin(), h1.end()) }));

    amp_dsp::DualIRLoader loader;
    loader.loadFile(Slot::A, stereo);
    prepare(loader);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));

    const auto x = vandrel::test::noise(3000);
    juce::AudioBuffer<float> buffer(2, 3000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
            buffer.setSample(c, i, static_cast<float>(x[static_cast<size_t>(i)]));
    juce::dsp::AudioBlock<float> block(buffer);
    EXPECT_REALTIME_SAFE(loader.process(block));

    EXPECT_LT(worstDifference(vandrel::test::toDouble(buffer.getReadPointer(0), 3000), convolveDirect(h0, x)),
              2.0e-5);
    EXPECT_LT(worstDifference(vandrel::test::toDouble(buffer.getReadPointer(1), 3000), convolveDirect(h1, x)),
              2.0e-5);
}

TEST(DualIRLoaderThreads, WaitingTimesOutWhileNothingCanBeInstalled)
{
    amp_dsp::DualIRLoader loader;
    EXPECT_TRUE(loader.waitUntilIdle(0)); // nothing asked for
    loader.selectStock(Slot::A, 0);
    EXPECT_FALSE(loader.waitUntilIdle(100)); // not prepared, so the worker waits
    prepare(loader);
    EXPECT_TRUE(loader.waitUntilIdle(kWaitMs));
}

TEST(DualIRLoaderThreads, AHostThatStopsMidFadeDoesNotHoldUpTheNextLoad)
{
    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 0);
    prepare(loader, 48000.0, 256);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    run(loader, vandrel::test::noise(1000), 256);

    // A new cabinet starts its fade; the host stops and prepares again at the same rate,
    // then restores a state, and waits for it before playing on (as an offline render does).
    loader.selectStock(Slot::A, 1);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    run(loader, vandrel::test::noise(256), 256);
    prepare(loader, 48000.0, 256);
    loader.selectStock(Slot::A, 2);
    ASSERT_TRUE(loader.waitUntilIdle(kWaitMs));
    EXPECT_EQ(loader.getIRName(Slot::A), stockName(2));

    // The interrupted fade ended on cabinet 1; cabinet 2 fades in from the next block and
    // is heard alone after 20 ms.
    loader.reset();
    const auto x = vandrel::test::noise(2000);
    const auto heard = run(loader, x, 256);
    EXPECT_LT(worstDifference(heard, convolveDirect(decodeStockCabinet(2), x), 960), 2.0e-5);
}

TEST(DualIRLoaderThreads, StressRequestsAndPreparesWhileTheAudioThreadRuns)
{
    TemporaryFolder folder;
    const std::vector<juce::File> files {
        writeIR(folder, "short44.wav",
                generate(2000, [](int i) { return std::exp(-i / 200.0) * std::sin(i * 0.3); }), 44100),
        writeIR(folder, "short96.wav",
                generate(4000, [](int i) { return std::exp(-i / 300.0) * std::cos(i * 0.2); }), 96000),
        folder.write("bad.wav", juce::MemoryBlock("RIFFxxxxWAVE", 12)),
    };

    amp_dsp::DualIRLoader loader;
    loader.selectStock(Slot::A, 0);
    loader.selectStock(Slot::B, 1);
    prepare(loader, 48000.0, 512);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> heapCalls { 0 };
    std::atomic<int> blockingCalls { 0 };
    std::atomic<int> nonFinite { 0 };

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 512);
            juce::Random random(99);
            int counter = 0;
            while (!done.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample(c, i, random.nextFloat() - 0.5f);

                const int size = 32 + (counter++ * 67) % 481;
                juce::dsp::AudioBlock<float> block(buffer.getArrayOfWritePointers(), 2, 0,
                                                   static_cast<size_t>(size));

                const vandrel::test::AllocationGuard guard;
                const vandrel::test::BlockingCallGuard waits;
                loader.setBlend(static_cast<float>(counter % 11) / 10.0f);
                loader.setPhaseInvert(counter % 7 == 0);
                loader.setBypass(counter % 13 == 0);
                loader.process(block);
                heapCalls += static_cast<int>(guard.heapCalls());
                blockingCalls += static_cast<int>(waits.blockingCalls());

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < size; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            ++nonFinite;
                ++blocks;
            }
        });

    std::thread requests(
        [&]
        {
            for (int i = 0; i < 60 && !done.load(); ++i)
            {
                const auto slot = i % 2 == 0 ? Slot::A : Slot::B;
                if (i % 3 == 0)
                    loader.selectStock(slot, i % 4);
                else
                    loader.loadFile(slot, files[static_cast<size_t>(i) % files.size()]);
                juce::ignoreUnused(loader.getIRName(slot), loader.getIRPath(slot),
                                   loader.getIRSampleRate(slot));
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    const double rates[] = { 44100.0, 48000.0, 96000.0, 88200.0, 48000.0 };
    const int blockSizes[] = { 512, 256, 1024, 64 };
    for (int i = 0; i < 20; ++i)
    {
        prepare(loader, rates[i % 5], blockSizes[i % 4]);
        if (i % 5 == 4)
            loader.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    requests.join();
    // Settle on a final state and let the audio thread play it for a while.
    prepare(loader, 48000.0, 512);
    loader.selectStock(Slot::A, 2);
    loader.selectStock(Slot::B, 0);
    EXPECT_TRUE(loader.waitUntilIdle(kWaitMs));
    const int before = blocks.load();
    while (blocks.load() < before + 50)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ(heapCalls.load(), 0);
    EXPECT_EQ(blockingCalls.load(), 0);
    EXPECT_EQ(nonFinite.load(), 0);
    EXPECT_EQ(loader.getIRName(Slot::A), stockName(2));
    EXPECT_EQ(loader.getIRName(Slot::B), stockName(0));
    EXPECT_EQ(loader.getIRPath(Slot::A), "");
}
} // namespace
