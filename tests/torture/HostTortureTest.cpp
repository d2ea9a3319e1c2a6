// Drives the whole processor as the least forgiving host would, from three threads at once:
// the audio thread (random block sizes, every parameter automated before every block, raw
// parameter values and input samples that are not finite numbers, stretches of bypassed
// blocks), this test's thread as
// the message thread (prepare and release cycles at random rates and layouts, state saves
// and restores while audio runs, the message loop with the latency follower), and a third
// thread loading stock and file impulse responses, good and bad. Every block must be free
// of heap and blocking calls and give finite, bounded output; nothing may hang.
//
// What it chooses follows from one seed; how the threads interleave does not. The
// environment can ask for a longer run or another seed:
//   VANDREL_TORTURE_CYCLES=200 VANDREL_TORTURE_SEED=7 ./vandrel_tests_torture

#include "dsp/cabinet/StockCabinetNames.h"
#include "dsp/core/StageRate.h"
#include "plugin/CleanAmpProcessor.h"
#include "testbench/TestSignals.h"
#include "tests/support/BadImpulseResponseFiles.h"
#include "tests/support/CabinetTestUtils.h"
#include "tests/support/MessagePump.h"
#include "tests/support/OversamplingLatencies.h"
#include "tests/support/ProcessorTestUtils.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Slot = amp_dsp::DualIRLoader::Slot;
using Random = std::mt19937;

// At full gains the chain peaks near 50 (+34 dBFS) with the stock cabinets; the test IRs
// below are no louder. A runaway filter or a broken IR goes far beyond this.
constexpr float kOutputBound = 256.0f;

// The largest latency the processor reports, base-rate samples.
constexpr long kMaxLatency = vandrel::test::kLargestOversamplingLatency;

// How long any one phase may take before the test calls it a hang. Generous: sanitizer
// builds run many times slower.
constexpr int kHangMs = 120000;

int environmentInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

float uniform(Random& random, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(random);
}

int uniformInt(Random& random, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(random);
}

bool chance(Random& random, double p)
{
    return std::bernoulli_distribution(p)(random);
}

float nastyValue(Random& random)
{
    constexpr float nasty[] = {
        std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        1.0e30f,
        -1.0e30f,
        std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::max(),
    };
    return nasty[static_cast<size_t>(uniformInt(random, 0, static_cast<int>(std::size(nasty)) - 1))];
}

/** A host's session: rate, prepared maximum block, bus layout, how much audio to play. */
struct Session
{
    double rate;
    int maxBlock;
    int inputs;
    int outputs;
    long samplesToPlay;
    double bypassChance; // of each block: the host's bypass switch
};

Session chooseSession(Random& random)
{
    static constexpr double usualRates[]
        = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 };
    static constexpr int usualBlocks[] = { 1, 16, 64, 128, 256, 480, 512, 1024, 4096 };
    struct Layout
    {
        int inputs, outputs;
    };
    static constexpr Layout layouts[] = { { 2, 2 }, { 1, 1 }, { 1, 2 } };

    Session s {};
    s.rate = chance(random, 0.5) ? usualRates[static_cast<size_t>(uniformInt(random, 0, 6))]
                                 : static_cast<double>(uniformInt(random, 22050, 384000));
    s.maxBlock = chance(random, 0.7) ? usualBlocks[static_cast<size_t>(uniformInt(random, 0, 8))]
                                     : uniformInt(random, 1, 3000);
    const auto& layout = layouts[static_cast<size_t>(uniformInt(random, 0, 2))];
    s.inputs = layout.inputs;
    s.outputs = layout.outputs;
    // A few tenths of a second at a 48 kHz-like cost: fewer seconds at the higher rates.
    s.bypassChance = chance(random, 0.3) ? 0.3 : 0.0;
    s.samplesToPlay
        = static_cast<long>(uniform(random, 0.05f, 0.3f) * 48000.0f * std::sqrt(s.rate / 48000.0));
    return s;
}

int chooseBlockSize(Random& random, int maxBlock)
{
    const int roll = uniformInt(random, 0, 99);
    if (roll < 3)
        return 0;
    if (roll < 15)
        return 1;
    if (roll < 35)
        return maxBlock;
    if (roll < 50)
        return maxBlock + uniformInt(random, 1, 2 * maxBlock + 7); // beyond what was prepared
    if (roll < 70)
        return uniformInt(random, 1, std::max(1, maxBlock / 2)) | 1; // odd
    return uniformInt(random, 1, maxBlock);
}

/** Fills the block with what a guitar, silence or a broken source sends; true when it put
    in a value that is not a finite number or is far beyond full scale. */
bool fillInput(juce::AudioBuffer<float>& buffer, int numSamples, long position, double rate, Random& random)
{
    bool nasty = false;
    const int kind = uniformInt(random, 0, 9);
    const float level = std::pow(10.0f, uniform(random, -60.0f, 12.0f) / 20.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* samples = buffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
        {
            if (kind < 3)
                samples[i] = 0.0f; // quiet passages and tails
            else if (kind < 8)
                samples[i] = level * static_cast<float>(vandrel::test::guitarLike(position + i, rate, 1.0));
            else
                samples[i] = level * uniform(random, -1.0f, 1.0f);
        }

        if (numSamples > 0 && chance(random, 0.06))
        {
            nasty = true;
            for (int k = uniformInt(random, 1, 4); k > 0; --k)
                samples[uniformInt(random, 0, numSamples - 1)] = nastyValue(random);
        }
    }
    return nasty;
}

/** What the audio thread saw; read by the test once the thread has stopped. */
struct AudioReport
{
    long blocks = 0;
    long bypassedBlocks = 0;
    long samples = 0;
    long heapBlocks = 0;
    long blockingBlocks = 0;
    std::string lastBlockingCall;
    long nonFiniteBlocks = 0;
    long unboundedBlocks = 0;
    float largestOutput = 0.0f;
};

/** Sets every parameter before a block as a host's automation does on the audio thread
    (a value and the listeners' notification), now and then writing a value that is not a
    number or is far out of range straight into the raw value the processor reads. */
class Automation
{
public:
    explicit Automation(CleanAmpProcessor& processorToDrive) : processor(processorToDrive)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                parameters.push_back({ ranged, processor.apvts.getRawParameterValue(ranged->getParameterID()),
                                       isOversampling(ranged->getParameterID()) });
    }

    void automateEvery(Random& random)
    {
        for (auto& p : parameters)
        {
            const int steps = p.parameter->getNumSteps();
            const bool discrete = steps > 1 && steps < 100;
            float value = p.parameter->getValue();
            if (discrete)
            {
                // Oversampling switches re-prepare the engine: often enough, not every block.
                if (chance(random, p.oversampling ? 0.04 : 0.08))
                    value = uniform(random, 0.0f, 1.0f);
            }
            else
            {
                value = std::clamp(value + uniform(random, -0.05f, 0.05f), 0.0f, 1.0f);
                if (chance(random, 0.05))
                    value = chance(random, 0.5) ? 0.0f : 1.0f;
            }

            p.parameter->setValue(value);
            p.parameter->sendValueChangedMessageToListeners(value);

            if (p.raw != nullptr && chance(random, 0.02))
                p.raw->store(chance(random, 0.5) ? nastyValue(random)
                                                 : p.parameter->getNormalisableRange().end * 1000.0f + 1.0f);
        }
    }

private:
    static bool isOversampling(const juce::String& id) { return id == "os_factor" || id == "os_mode"; }

    struct Automated
    {
        juce::RangedAudioParameter* parameter;
        std::atomic<float>* raw;
        bool oversampling;
    };

    CleanAmpProcessor& processor;
    std::vector<Automated> parameters;
};

/** Notes every time the bypass parameter is set on, from any thread. */
struct BypassWatch final : juce::AudioProcessorParameter::Listener
{
    explicit BypassWatch(juce::AudioProcessorParameter& watched) : parameter(watched)
    {
        parameter.addListener(this);
    }
    ~BypassWatch() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float value) override
    {
        if (value >= 0.5f)
            switchedOn.store(true);
    }
    void parameterGestureChanged(int, bool) override { }

    juce::AudioProcessorParameter& parameter;
    std::atomic<bool> switchedOn { false };
};

void playSession(CleanAmpProcessor& processor, const Session& session, Random& random, AudioReport& report)
{
    const int capacity = 3 * session.maxBlock + 8;
    const int channels = std::max(session.inputs, session.outputs);
    juce::AudioBuffer<float> storage(channels, capacity);
    juce::MidiBuffer midi;
    Automation automation(processor);

    // A bypassed block passes the input through, as late as the processing would make it:
    // whatever the host sent in the last kMaxLatency samples may come out.
    long lastNastyInputEnd = -kMaxLatency - 1;
    // The amp's own bypass parameter, which the automation and the restores of the message
    // thread move too, passes the input as well: while it is on and for its glide after. Like
    // every parameter, it keeps its last setting through a value that is not a number; a
    // restore may switch it on and off again between two looks, which the watch sees.
    auto* bypassParameter = processor.getBypassParameter();
    const auto* bypassValue = processor.apvts.getRawParameterValue("bypass"); // as the processor reads it
    const long glide = static_cast<long>(std::ceil(CleanAmpProcessor::kBypassGlideSeconds
                                                   * amp_dsp::stageSampleRate(session.rate)))
        + 1;
    long dryHeardUntil = glide; // the session starts from where prepareToPlay found the bypass
    bool bypassOn = false;
    BypassWatch watch(*bypassParameter);
    const auto followBypass = [&](long until)
    {
        const bool switchedOn = watch.switchedOn.exchange(false);
        if (const float value = bypassValue->load(); std::isfinite(value))
            bypassOn = value >= 0.5f;
        if (bypassOn || switchedOn)
            dryHeardUntil = until;
    };
    long sent = 0; // samples, without the empty blocks that the loop counts as one
    for (long position = 0; position < session.samplesToPlay;)
    {
        const int n = std::min(chooseBlockSize(random, session.maxBlock), capacity);
        if (fillInput(storage, n, position, session.rate, random))
            lastNastyInputEnd = sent + n;
        const bool bypassed = chance(random, session.bypassChance);

        juce::AudioBuffer<float> block(storage.getArrayOfWritePointers(), channels, 0, n);
        bool heap = false;
        bool waited = false;
        {
            // Automation arrives on the audio thread, as JUCE's VST3 wrapper applies it; it must
            // not touch the heap either. (JUCE's own parameter notification takes a lock of
            // its own, so waits are counted from the block on.)
            const vandrel::test::AllocationGuard allocations;
            automation.automateEvery(random);
            followBypass(sent + n + glide);
            const vandrel::test::BlockingCallGuard waits;
            if (bypassed)
                processor.processBlockBypassed(block, midi);
            else
                processor.processBlock(block, midi);
            heap = allocations.heapCalls() != 0;
            waited = waits.blockingCalls() != 0;
        }

        bool nonFinite = false;
        float largest = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const float y = block.getSample(c, i);
                if (!std::isfinite(y))
                    nonFinite = true;
                else
                    largest = std::max(largest, std::abs(y));
            }

        ++report.blocks;
        report.samples += n;
        report.heapBlocks += heap ? 1 : 0;
        if (waited)
        {
            ++report.blockingBlocks;
            report.lastBlockingCall = vandrel::test::BlockingCallGuard::lastBlockingCall();
        }
        followBypass(sent + n + glide);
        const bool passesHostInput
            = (bypassed || sent < dryHeardUntil) && sent - lastNastyInputEnd <= kMaxLatency;
        sent += n;
        report.bypassedBlocks += bypassed ? 1 : 0;
        report.nonFiniteBlocks += nonFinite && !passesHostInput ? 1 : 0;
        report.unboundedBlocks += largest > kOutputBound && !passesHostInput ? 1 : 0;
        if (!passesHostInput)
            report.largestOutput = std::max(report.largestOutput, largest);
        position += std::max(n, 1);
    }
}

/** Impulse-response files for the loading thread: good ones of every format the reader
    takes, at odd rates, and the bad ones it must refuse. */
std::vector<juce::File> writeImpulseResponseFiles(const vandrel::test::TemporaryFolder& folder)
{
    using vandrel::test::WavFormat;
    struct Good
    {
        const char* name;
        WavFormat format;
    };
    const Good good[] = {
        { "mono16 44k1.wav", { 1, 1, 44100, 16, std::nullopt } },
        { "stereo24 96k.wav", { 1, 2, 96000, 24, std::nullopt } },
        { "float 192k.wav", { 3, 2, 192000, 32, std::nullopt } },
        { "8bit 8k.wav", { 1, 1, 8000, 8, std::nullopt } },
        { "three channels 768k.wav", { 1, 3, 768000, 32, std::nullopt } },
        { "odd rate 37.8k.wav", { 1, 1, 37800, 24, std::nullopt } },
    };

    std::vector<juce::File> files;
    for (const auto& g : good)
    {
        const int length = static_cast<int>(g.format.sampleRate / 20); // 50 ms
        const auto decay = vandrel::test::generate(
            length,
            [&](int i) { return 0.3 * std::exp(-i * 2000.0 / g.format.sampleRate) * std::cos(i * 0.7); });
        files.push_back(folder.write(g.name, vandrel::test::makeWav(g.format, { decay })));
    }

    for (const auto& bad : vandrel::test::writeBadImpulseResponseFiles(folder))
        files.push_back(bad.file);
    return files;
}

/** Loads stock and file impulse responses into both slots until told to stop, through each
    of the loader's request paths. */
void loadImpulseResponses(amp_dsp::DualIRLoader& loader, const std::vector<juce::File>& files,
                          const std::atomic<bool>& stop, std::uint32_t seed)
{
    Random random(seed);
    while (!stop.load())
    {
        const auto slot = chance(random, 0.5) ? Slot::A : Slot::B;
        const int action = uniformInt(random, 0, 9);
        if (action < 5)
            loader.loadFile(
                slot, files[static_cast<size_t>(uniformInt(random, 0, static_cast<int>(files.size()) - 1))]);
        else if (action < 8)
            loader.selectStock(slot, uniformInt(random, -1, amp_dsp::kNumStockCabinets));
        else
            loader.requestStockFromAnyThread(slot, uniformInt(random, -1, amp_dsp::kNumStockCabinets));

        juce::ignoreUnused(loader.getIRName(slot), loader.getIRPath(slot), loader.getIRSampleRate(slot));
        std::this_thread::sleep_for(std::chrono::milliseconds(uniformInt(random, 1, 15)));
    }
}

/** What the message thread does while audio plays: saves and restores state (as saved,
    an older save, damaged or empty), stock choices as a host's automation from the
    message thread, program changes and A/B switches, and the message loop. */
void actAsMessageThread(CleanAmpProcessor& processor, Random& random, std::vector<juce::MemoryBlock>& saves)
{
    const int action = uniformInt(random, 0, 9);
    if (action < 3)
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        saves.push_back(state);
        if (saves.size() > 8)
            saves.erase(saves.begin());
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    else if (action < 5 && !saves.empty())
    {
        auto state = saves[static_cast<size_t>(uniformInt(random, 0, static_cast<int>(saves.size()) - 1))];
        if (chance(random, 0.5) && state.getSize() > 0)
            for (int k = uniformInt(random, 1, 6); k > 0; --k)
                static_cast<char*>(
                    state.getData())[uniformInt(random, 0, static_cast<int>(state.getSize()) - 1)]
                    = static_cast<char>(uniformInt(random, 0, 255));
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    else if (action < 6)
    {
        processor.setStateInformation(nullptr, 0);
    }
    else if (action < 8)
    {
        auto* stock = processor.apvts.getParameter(chance(random, 0.5) ? "ir_a_stock" : "ir_b_stock");
        stock->setValueNotifyingHost(uniform(random, 0.0f, 1.0f));
    }
    else if (action < 9)
    {
        if (chance(random, 0.5))
            processor.setCurrentProgram(uniformInt(random, -1, processor.getNumPrograms()));
        else
            processor.getPresets().switchSide();
    }

    vandrel::test::pumpMessages(uniformInt(random, 1, 10));
}

TEST(HostTortureThreads, SurvivesTheStrictestHost)
{
    const auto seed = static_cast<std::uint32_t>(environmentInt("VANDREL_TORTURE_SEED", 20240611));
    const int cycles = environmentInt("VANDREL_TORTURE_CYCLES", 12);
    SCOPED_TRACE(testing::Message() << "VANDREL_TORTURE_SEED=" << seed
                                    << " VANDREL_TORTURE_CYCLES=" << cycles);

    vandrel::test::TemporaryFolder folder;
    const auto files = writeImpulseResponseFiles(folder);

    auto processor = std::make_unique<CleanAmpProcessor>();
    {
        // Some hosts send a block before they have prepared anything.
        juce::AudioBuffer<float> early(2, 64);
        early.clear();
        juce::MidiBuffer midi;
        EXPECT_REALTIME_SAFE(processor->processBlock(early, midi));
        EXPECT_TRUE(vandrel::test::allFinite(early));
    }

    std::atomic<bool> stopLoading { false };
    std::thread loading(loadImpulseResponses, std::ref(processor->getIRLoader()), std::cref(files),
                        std::cref(stopLoading), seed + 1);

    Random random(seed);
    std::vector<juce::MemoryBlock> saves;
    AudioReport report;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto session = chooseSession(random);
        SCOPED_TRACE(testing::Message()
                     << "cycle " << cycle << ": " << session.rate << " Hz, block " << session.maxBlock << ", "
                     << session.inputs << " in " << session.outputs << " out");

        auto layout = processor->getBusesLayout();
        layout.getMainInputChannelSet() = juce::AudioChannelSet::canonicalChannelSet(session.inputs);
        layout.getMainOutputChannelSet() = juce::AudioChannelSet::canonicalChannelSet(session.outputs);
        ASSERT_TRUE(processor->setBusesLayout(layout));

        // Some hosts prepare twice, or release without having played.
        processor->prepareToPlay(session.rate, session.maxBlock);
        if (chance(random, 0.2))
            processor->prepareToPlay(session.rate, session.maxBlock);

        std::atomic<bool> played { false };
        Random audioRandom(seed + 100u + static_cast<std::uint32_t>(cycle));
        std::thread audio(
            [&]
            {
                playSession(*processor, session, audioRandom, report);
                played.store(true);
            });

        const auto start = juce::Time::getMillisecondCounter();
        while (!played.load())
        {
            if (juce::Time::getMillisecondCounter() - start > static_cast<juce::uint32>(kHangMs))
            {
                std::fprintf(stderr, "the audio thread hung in cycle %d\n", cycle);
                std::abort(); // a thread that never returns cannot be joined
            }
            actAsMessageThread(*processor, random, saves);
        }
        audio.join();

        processor->releaseResources();
        if (chance(random, 0.2))
            processor->releaseResources();
    }

    stopLoading.store(true);
    loading.join();

    std::printf("%ld blocks (%ld bypassed) in %d sessions, %ld samples; largest output %.3g\n", report.blocks,
                report.bypassedBlocks, cycles, report.samples, static_cast<double>(report.largestOutput));
    EXPECT_GT(report.blocks, 0);
    EXPECT_EQ(report.heapBlocks, 0) << "blocks that touched the heap";
    EXPECT_EQ(report.blockingBlocks, 0) << "blocks that waited, last in " << report.lastBlockingCall;
    EXPECT_EQ(report.nonFiniteBlocks, 0) << "blocks with output that is not a finite number";
    EXPECT_EQ(report.unboundedBlocks, 0)
        << "blocks with output beyond " << kOutputBound << "; largest " << report.largestOutput;

    // After all that, the processor still settles and plays its default sound.
    juce::MemoryBlock defaults;
    CleanAmpProcessor().getStateInformation(defaults);
    processor->setStateInformation(defaults.getData(), static_cast<int>(defaults.getSize()));
    processor->prepareToPlay(48000.0, 512);
    EXPECT_TRUE(processor->getIRLoader().waitUntilIdle(kHangMs));

    juce::AudioBuffer<float> guitar(2, 24000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < guitar.getNumSamples(); ++i)
            guitar.setSample(c, i, static_cast<float>(vandrel::test::guitarLike(i, 48000.0)));
    juce::MidiBuffer midi;
    for (int start = 0; start < guitar.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block(guitar.getArrayOfWritePointers(), 2, start,
                                       std::min(512, guitar.getNumSamples() - start));
        EXPECT_REALTIME_SAFE(processor->processBlock(block, midi));
    }
    EXPECT_GT(guitar.getRMSLevel(0, 12000, 12000), 0.01f);
    EXPECT_LT(guitar.getMagnitude(0, guitar.getNumSamples()), kOutputBound);
    processor.reset();
}
// Strict validators set parameters from several threads at once, as hosts with automation
// lanes, control surfaces and their own UI do, while audio plays. Every block stays free of
// heap and blocking calls and gives finite output; afterwards every parameter is in range
// and the state still saves and restores.
TEST(HostTortureThreads, ParametersSetFromSeveralThreadsAtOnceWhileAudioPlays)
{
    CleanAmpProcessor processor;
    processor.prepareToPlay(48000.0, 128);
    ASSERT_TRUE(processor.getIRLoader().waitUntilIdle(kHangMs));

    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            parameters.push_back(ranged);

    std::atomic<bool> stop { false };
    AudioReport report;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 128);
            juce::MidiBuffer midi;
            for (long n = 0; !stop.load(); ++n)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        buffer.setSample(c, i,
                                         static_cast<float>(vandrel::test::guitarLike(n * 128 + i, 48000.0)));
                const vandrel::test::AllocationGuard allocations;
                const vandrel::test::BlockingCallGuard waits;
                processor.processBlock(buffer, midi);
                report.heapBlocks += allocations.heapCalls() != 0 ? 1 : 0;
                if (waits.blockingCalls() != 0)
                {
                    ++report.blockingBlocks;
                    report.lastBlockingCall = vandrel::test::BlockingCallGuard::lastBlockingCall();
                }
                report.nonFiniteBlocks += vandrel::test::allFinite(buffer) ? 0 : 1;
                ++report.blocks;
            }
        });

    constexpr int kSetters = 4;
    std::vector<std::thread> setters;
    for (int t = 0; t < kSetters; ++t)
        setters.emplace_back(
            [&, t]
            {
                Random random(static_cast<std::uint32_t>(1000 + t));
                for (int n = 0; n < 3000; ++n)
                {
                    auto* parameter = parameters[static_cast<size_t>(
                        uniformInt(random, 0, static_cast<int>(parameters.size()) - 1))];
                    const bool gesture = chance(random, 0.3);
                    if (gesture)
                        parameter->beginChangeGesture();
                    parameter->setValueNotifyingHost(chance(random, 0.05) ? nastyValue(random)
                                                                          : uniform(random, 0.0f, 1.0f));
                    if (gesture)
                        parameter->endChangeGesture();
                    if (n % 64 == 0)
                        std::this_thread::yield();
                }
            });

    // The message thread meanwhile: queued calls, and now and then a save and a restore.
    for (int round = 0; round < 40; ++round)
    {
        vandrel::test::pumpMessages(5);
        if (round % 10 == 0)
        {
            juce::MemoryBlock state;
            processor.getStateInformation(state);
            processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        }
    }
    for (auto& setter : setters)
        setter.join();
    stop = true;
    audio.join();

    EXPECT_GT(report.blocks, 0);
    EXPECT_EQ(report.heapBlocks, 0) << "blocks that touched the heap";
    EXPECT_EQ(report.blockingBlocks, 0) << "blocks that waited, last in " << report.lastBlockingCall;
    EXPECT_EQ(report.nonFiniteBlocks, 0);

    for (auto* parameter : parameters)
    {
        const float value = parameter->convertFrom0to1(parameter->getValue());
        EXPECT_TRUE(std::isfinite(value)) << parameter->getParameterID();
        EXPECT_GE(value, parameter->getNormalisableRange().start) << parameter->getParameterID();
        EXPECT_LE(value, parameter->getNormalisableRange().end) << parameter->getParameterID();
    }
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    EXPECT_TRUE(processor.restoreState(state.getData(), static_cast<int>(state.getSize())).has_value());
    processor.releaseResources();
}
} // namespace
