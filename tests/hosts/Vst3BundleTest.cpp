// The built VST3 bundle, loaded and played through JUCE's own VST3 hosting, the way a
// JUCE-based host does it: everything on the message thread except the audio.

#include "plugin/CleanAmpProcessor.h"
#include "plugin/state/CleanFactoryPresets.h"
#include "plugin/state/SavedState.h"
#include "tests/hosts/HostedAudio.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ExpectedParameters.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using namespace vandrel::test;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kNumParameters = 18;

// JUCE's VST3 wrapper copies the input bus's channel mapping, a small vector, on every
// block: one allocation and one free that are not the plug-in's. (JUCE's host also grows
// its channel lists in the first block it plays.) Any heap call beyond those in a block
// would be the plug-in's own.
constexpr std::size_t kWrapperHeapCallsPerBlock = 2;

/** Plays the input through the instance in blocks, processed or bypassed as the host
    chooses per block (bypass(firstSample)); before(firstSample) may change parameters.
    Returns the output, and notes the most heap calls made in one block after the first. */
struct Player
{
    juce::AudioPluginInstance& instance;
    int blockSize = kBlock;
    std::function<void(int)> before;
    std::function<bool(int)> bypass;
    std::function<void(int, juce::MidiBuffer&)> midiFor = {}; // the MIDI of the block at a sample
    std::size_t blocksPlayed = 0;
    std::size_t mostHeapCallsInABlock = 0;

    void expectNoHeapCallsOfThePlugin() const
    {
        EXPECT_LE(mostHeapCallsInABlock, kWrapperHeapCallsPerBlock) << "the plug-in used the heap";
    }

    StereoAudio play(const StereoAudio& input)
    {
        auto output = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < output.size(); start += blockSize)
        {
            const int n = std::min(blockSize, output.size() - start);
            if (before)
                before(start);

            float* channels[] = { output.left.data() + start, output.right.data() + start };
            juce::AudioBuffer<float> block(channels, 2, n);
            const bool bypassed = bypass && bypass(start);
            midi.clear();
            if (midiFor)
                midiFor(start, midi);

            const AllocationGuard guard;
            if (bypassed)
                instance.processBlockBypassed(block, midi);
            else
                instance.processBlock(block, midi);
            if (blocksPlayed++ > 0)
                mostHeapCallsInABlock = std::max(mostHeapCallsInABlock, guard.heapCalls());
        }
        return output;
    }
};

/** The normalised value of a parameter with a linear range, as the host sends it. */
float normalised(const ExpectedParameter& parameter, float value)
{
    return (value - parameter.minimum) / (parameter.maximum - parameter.minimum);
}

/** Where the parameter stands in the host's list. */
int indexOf(const std::string& id)
{
    const auto& all = expectedParameters();
    return static_cast<int>(std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == id; })
                            - all.begin());
}

const ExpectedParameter& expected(const std::string& id)
{
    return expectedParameters()[static_cast<size_t>(indexOf(id))];
}

/** A parameter's value as the plug-in itself holds it (the host's copy can lag behind), read
    from the state the plug-in saves. */
float valueInThePlugin(juce::AudioPluginInstance& instance, const char* id)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation(hostState);
    const auto host
        = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (host == nullptr || host->getChildByName("IComponent") == nullptr)
        return std::nanf("");
    juce::MemoryBlock pluginState;
    pluginState.fromBase64Encoding(host->getChildByName("IComponent")->getAllSubText());
    const auto xml
        = amp_ui::SavedState::readXml(pluginState.getData(), static_cast<int>(pluginState.getSize()));
    const auto* child = xml != nullptr ? xml->getChildByAttribute("id", id) : nullptr;
    return child != nullptr ? static_cast<float>(child->getDoubleAttribute("value")) : std::nanf("");
}

/** The volume a factory program sets. */
float volumeOfProgram(int program)
{
    for (const auto& [id, value] : amp_ui::cleanFactoryPresets()[static_cast<size_t>(program)].settings)
        if (std::string(id) == "clean_volume")
            return value;
    return expected("clean_volume").defaultValue;
}

/** The plug-in reports a new latency from its own message thread; JUCE's host takes it in on
    its message thread, as it does every restart request. */
void expectLatency(juce::AudioPluginInstance& instance, int samples)
{
    EXPECT_TRUE(pumpMessagesUntil([&] { return instance.getLatencySamples() == samples; }, 3000))
        << "latency shows " << instance.getLatencySamples() << ", not " << samples;
}

class Vst3Bundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        formats.addFormat(new juce::VST3PluginFormat());

        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat().findAllTypesForFile(found, VANDREL_VST3_BUNDLE);
        ASSERT_EQ(found.size(), 1) << VANDREL_VST3_BUNDLE;
        description = *found[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = formats.createPluginInstance(description, kRate, kBlock, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
    }

    /** The instance's parameter for one of ours, by its place in the list. */
    static juce::AudioProcessorParameter& parameter(juce::AudioPluginInstance& instance,
                                                    const std::string& id)
    {
        return *instance.getParameters()[indexOf(id)];
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

TEST_F(Vst3Bundle, DescribesItselfAndListsTheNineteenParametersInOrder)
{
    EXPECT_EQ(description.name, "Vandrel Clean");
    EXPECT_EQ(description.manufacturerName, "Brindle");
    EXPECT_EQ(description.pluginFormatName, "VST3");
    EXPECT_EQ(description.category, "Fx|Distortion"); // where hosts file guitar amps
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2);
    EXPECT_EQ(description.numOutputChannels, 2);

    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& parameters = instance->getParameters();

    // The format adds its own after ours: a bypass switch, for the host's bypass, the
    // program choice, since the amp has factory presets, and, since the amp takes MIDI, one
    // stand-in for each controller of each channel (128 controllers, channel pressure and
    // pitch bend), through which a VST3 host hands the amp its controllers. Hosts offer no
    // automation of those.
    constexpr int kControllerStandIns = 16 * 130;
    ASSERT_EQ(parameters.size(), kNumParameters + 2 + kControllerStandIns);
    EXPECT_EQ(instance->getBypassParameter(), parameters[kNumParameters]);
    for (int index = kNumParameters + 2; index < parameters.size(); ++index)
        ASSERT_FALSE(parameters[index]->isAutomatable()) << parameters[index]->getName(64);

    for (int index = 0; index < kNumParameters; ++index)
    {
        const auto& want = expectedParameters()[static_cast<size_t>(index)];
        const auto& have = *parameters[index];
        SCOPED_TRACE(want.id);

        EXPECT_EQ(have.getName(64), juce::String(want.name));
        EXPECT_EQ(have.getLabel(), juce::String(want.unit));
        EXPECT_TRUE(have.isAutomatable());

        if (!want.items.empty())
        {
            // Menus and switches: one step per item, each named.
            const int numItems = static_cast<int>(want.items.size());
            EXPECT_EQ(have.getNumSteps(), numItems);
            for (int item = 0; item < numItems; ++item)
                EXPECT_EQ(have.getText(static_cast<float>(item) / static_cast<float>(numItems - 1), 64),
                          juce::String(want.items[static_cast<size_t>(item)]));
            EXPECT_EQ(have.getText(have.getDefaultValue(), 64),
                      juce::String(want.items[static_cast<size_t>(want.defaultValue)]));
        }
        else
        {
            // Knobs: the ends of the travel and the default read in the parameter's units.
            EXPECT_NEAR(have.getText(0.0f, 64).getFloatValue(), want.minimum, 1.0e-3f);
            EXPECT_NEAR(have.getText(1.0f, 64).getFloatValue(), want.maximum, 1.0e-3f);
            EXPECT_NEAR(have.getText(have.getDefaultValue(), 64).getFloatValue(), want.defaultValue, 1.0e-3f);
        }
        EXPECT_FLOAT_EQ(have.getValue(), have.getDefaultValue()) << "a fresh instance is at its defaults";
    }
}

TEST_F(Vst3Bundle, PlaysAGuitarAtEachRateAndBlockSizeAHostPreparesFor)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);

    struct Setup
    {
        double rate;
        int block;
    };
    // One instance, prepared again for each, as when the user changes the audio device.
    for (const auto& setup :
         { Setup { 48000.0, 256 }, Setup { 44100.0, 512 }, Setup { 96000.0, 64 }, Setup { 48000.0, 1024 } })
    {
        SCOPED_TRACE(testing::Message() << setup.rate << " Hz, " << setup.block);
        instance->releaseResources();
        instance->prepareToPlay(setup.rate, setup.block);
        expectLatency(*instance, 4);

        Player player { *instance, setup.block, {}, {} };
        expectSaneAmpOutput(player.play(StereoAudio::guitar(2.0 * setup.rate, setup.rate)), setup.rate);
        player.expectNoHeapCallsOfThePlugin();
    }
}

TEST_F(Vst3Bundle, OutputLevelSetByTheHostLowersTheOutputByItsDecibels)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);

    // The same half of two strikes of the guitar, one before and one after the change.
    const int second = static_cast<int>(kRate);
    auto& outputLevel = parameter(*instance, "output_level");
    Player player { *instance,
                    kBlock,
                    [&](int firstSample)
                    {
                        if (firstSample >= second && outputLevel.getValue() > 0.4f)
                            outputLevel.setValueNotifyingHost(normalised(expected("output_level"), -12.0f));
                    },
                    {} };
    const auto output = player.play(StereoAudio::guitar(2 * second, kRate));

    player.expectNoHeapCallsOfThePlugin();
    EXPECT_NEAR(output.rmsDb(second + second / 2, 2 * second) - output.rmsDb(second / 2, second), -12.0, 0.5);
}

TEST_F(Vst3Bundle, ReportedLatencyFollowsTheFilterChoice)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    expectLatency(*instance, 4);

    // The plug-in fades the old filter out (8 ms), switches where it is silent, then tells
    // the host.
    parameter(*instance, "os_mode").setValueNotifyingHost(1.0f);
    Player player { *instance, kBlock, {}, {} };
    player.play(StereoAudio(4 * kBlock));
    expectLatency(*instance, 60);
    player.expectNoHeapCallsOfThePlugin();
}

TEST_F(Vst3Bundle, StateRoundTripsIntoAnInstanceNotYetPrepared)
{
    struct Setting
    {
        const char* id;
        float normalisedValue;
    };
    const Setting settings[] = {
        { "clean_volume", 0.75f },  { "clean_bass", 0.2f }, { "input_gain", 0.625f }, { "os_factor", 1.0f },
        { "gate_threshold", 0.5f }, { "cab_bypass", 1.0f }, { "ir_blend", 0.3f },     { "ir_a_stock", 1.0f },
        { "ir_b_stock", 0.0f },     { "post_hpf", 0.5f },   { "output_level", 0.4f },
    };

    auto source = load();
    ASSERT_NE(source, nullptr);
    source->prepareToPlay(kRate, kBlock);
    for (const auto& setting : settings)
        parameter(*source, setting.id).setValueNotifyingHost(setting.normalisedValue);
    Player sourcePlayer { *source, kBlock, {}, {} };
    sourcePlayer.play(StereoAudio::guitar(4 * kBlock, kRate));

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    // Hosts restore a project's state before they prepare the plug-in for playback.
    auto restored = load();
    ASSERT_NE(restored, nullptr);
    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (int index = 0; index < kNumParameters; ++index)
    {
        SCOPED_TRACE(expectedParameters()[static_cast<size_t>(index)].id);
        EXPECT_NEAR(restored->getParameters()[index]->getValue(), source->getParameters()[index]->getValue(),
                    1.0e-5f);
    }
    for (const auto& setting : settings)
        EXPECT_NE(restored->getParameters()[indexOf(setting.id)]->getValue(),
                  restored->getParameters()[indexOf(setting.id)]->getDefaultValue())
            << setting.id << " is still at its default";

    restored->prepareToPlay(kRate, kBlock);
    expectLatency(*restored, 5); // restored at 8x
    Player player { *restored, kBlock, {}, {} };
    expectSaneAmpOutput(player.play(StereoAudio::guitar(kRate, kRate)), kRate);
    player.expectNoHeapCallsOfThePlugin();
}

TEST_F(Vst3Bundle, ListsTheFactoryPresetsAsProgramsAndPlaysTheOneTheHostPicks)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    const auto& table = amp_ui::cleanFactoryPresets();
    ASSERT_EQ(instance->getNumPrograms(), static_cast<int>(table.size()));
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        EXPECT_EQ(instance->getProgramName(i), table[static_cast<size_t>(i)].name);
    EXPECT_EQ(instance->getCurrentProgram(), 0);

    // Each take is played twice and the second kept, so that it starts where the first
    // left the amp; the same program then plays the same take again, nearly to the sample.
    instance->prepareToPlay(kRate, kBlock);
    const auto input = StereoAudio::guitar(kRate, kRate);
    Player player { *instance, kBlock, {}, {} };
    const auto playTwice = [&]
    {
        player.play(input);
        return player.play(input);
    };
    const auto atDefault = playTwice();
    const double sameProgram = relativeDifference(atDefault, playTwice());

    // The host's pick is heard, and picking the first program again brings its sound back.
    instance->setCurrentProgram(5);
    EXPECT_EQ(instance->getCurrentProgram(), 5);
    const auto edge = playTwice();
    expectSaneAmpOutput(edge, kRate);
    EXPECT_GT(relativeDifference(atDefault, edge), 10.0 * sameProgram + 0.1);

    instance->setCurrentProgram(0);
    EXPECT_LT(relativeDifference(atDefault, playTwice()), 2.0 * sameProgram + 0.01);
    std::cout << "take against itself " << sameProgram << ", against the preset "
              << relativeDifference(atDefault, edge) << '\n';
    player.expectNoHeapCallsOfThePlugin();
}

TEST_F(Vst3Bundle, AReopenedProjectKeepsItsTweakWhereverTheHostSelectsTheSavedProgram)
{
    // A factory program, then a tweak, saved with the project.
    constexpr int kSurfSpring = 2;
    constexpr float kTweakedVolume = 0.77f;
    juce::MemoryBlock state;
    {
        auto source = load();
        ASSERT_NE(source, nullptr);
        source->setCurrentProgram(kSurfSpring);
        parameter(*source, "clean_volume").setValueNotifyingHost(kTweakedVolume);
        source->getStateInformation(state);
    }

    const auto input = StereoAudio::guitar(kRate / 2, kRate);
    // The host's message loop runs between blocks, as it does while a host plays: what the
    // plug-in tells the host, and what the host sends back, arrive as they would.
    const auto playTwice = [&](juce::AudioPluginInstance& instance)
    {
        Player player { instance, kBlock, [](int) { pumpMessages(1); }, {} };
        player.play(input);
        return player.play(input);
    };

    // The same state restored with no program selected is the sound to have.
    auto reference = load();
    ASSERT_NE(reference, nullptr);
    reference->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    reference->prepareToPlay(kRate, kBlock);
    const auto wanted = playTwice(*reference);
    const double itself = relativeDifference(wanted, playTwice(*reference));

    const auto selectOnAnotherThread = [](juce::AudioPluginInstance& instance, int program)
    { std::thread([&] { instance.setCurrentProgram(program); }).join(); };

    struct Order
    {
        const char* name;
        std::function<void(juce::AudioPluginInstance&)> beforeState, afterState;
    };
    const Order orders[] = {
        { "the program, then the state", [](auto& i) { i.setCurrentProgram(kSurfSpring); }, {} },
        { "the state, then the program", {}, [](auto& i) { i.setCurrentProgram(kSurfSpring); } },
        { "the program before and after the state", [](auto& i) { i.setCurrentProgram(kSurfSpring); },
          [](auto& i) { i.setCurrentProgram(kSurfSpring); } },
        { "the program from another thread, then the state",
          [&](auto& i) { selectOnAnotherThread(i, kSurfSpring); },
          {} },
        { "the state, then the program from another thread",
          {},
          [&](auto& i) { selectOnAnotherThread(i, kSurfSpring); } },
    };
    for (const auto& order : orders)
    {
        SCOPED_TRACE(order.name);
        auto instance = load();
        ASSERT_NE(instance, nullptr);
        if (order.beforeState)
            order.beforeState(*instance);
        instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        if (order.afterState)
            order.afterState(*instance);
        auto& volume = parameter(*instance, "clean_volume");
        EXPECT_NEAR(volume.getValue(), kTweakedVolume, 1.0e-5f) << "the host's, right after the restore";
        EXPECT_FLOAT_EQ(valueInThePlugin(*instance, "clean_volume"), 7.7f) << "right after the restore";

        instance->prepareToPlay(kRate, kBlock);
        const auto heard = playTwice(*instance);
        EXPECT_FLOAT_EQ(valueInThePlugin(*instance, "clean_volume"), 7.7f) << "after playing";
        EXPECT_EQ(instance->getCurrentProgram(), kSurfSpring);
        const double difference = relativeDifference(wanted, heard);
        EXPECT_LT(difference, 2.0 * itself + 0.01) << "the restored sound is heard";

        // A program picked afterwards is loaded, with its own volume.
        instance->setCurrentProgram(5);
        playTwice(*instance);
        EXPECT_FLOAT_EQ(valueInThePlugin(*instance, "clean_volume"), volumeOfProgram(5));
        EXPECT_EQ(instance->getCurrentProgram(), 5);
        std::cout << order.name << ": " << difference << " from the restored sound (itself " << itself
                  << ")\n";
    }
}

// JUCE's host hands a controller over through the plug-in's MIDI mapping (a stand-in
// parameter per controller) and a program change as an event: both reach the amp, which
// follows the controller its state's map binds and loads the program's preset.
TEST_F(Vst3Bundle, TakesProgramChangesAndLearnedControllersThroughTheHost)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->acceptsMidi());
    EXPECT_FALSE(instance->producesMidi());

    // A state whose map binds controller 7 to the volume, as a project of a pedal board has.
    juce::MemoryBlock hostState;
    instance->getStateInformation(hostState);
    auto host
        = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    ASSERT_NE(host, nullptr);
    auto* component = host->getChildByName("IComponent");
    ASSERT_NE(component, nullptr);
    juce::MemoryBlock pluginState;
    pluginState.fromBase64Encoding(component->getAllSubText());
    auto state = amp_ui::SavedState::readXml(pluginState.getData(), static_cast<int>(pluginState.getSize()));
    ASSERT_NE(state, nullptr);
    state->addChildElement(
        juce::parseXML("<MIDI_MAP channel=\"omni\"><CC controller=\"7\" target=\"clean_volume\"/></MIDI_MAP>")
            .release());
    juce::AudioProcessor::copyXmlToBinary(*state, pluginState);
    component->deleteAllTextElements();
    component->addTextElement(pluginState.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary(*host, hostState);
    instance->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));

    instance->prepareToPlay(kRate, kBlock);
    const auto input = StereoAudio::guitar(0.5 * kRate, kRate);
    std::vector<juce::MidiMessage> toSend;
    Player player { *instance,
                    kBlock,
                    {},
                    {},
                    [&](int, juce::MidiBuffer& midi)
                    {
                        for (const auto& message : toSend)
                            midi.addEvent(message, 10);
                        toSend.clear();
                    } };
    player.play(input);
    const auto before = player.play(input);

    toSend = { juce::MidiMessage::controllerEvent(1, 7, 127) };
    player.play(input);
    EXPECT_FLOAT_EQ(valueInThePlugin(*instance, "clean_volume"), 10.0f);
    auto& volume = parameter(*instance, "clean_volume");
    EXPECT_TRUE(pumpMessagesUntil([&] { return volume.getValue() == 1.0f; }, 3000))
        << "the host shows " << volume.getValue();

    toSend = { juce::MidiMessage::programChange(1, 5) }; // Edge of Break-up
    player.play(input);
    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return valueInThePlugin(*instance, "clean_volume") == volumeOfProgram(5); }, 3000));
    player.play(input);
    const auto after = player.play(input);
    expectSaneAmpOutput(after, kRate);
    EXPECT_GT(relativeDifference(before, after), 0.3);
}

TEST_F(Vst3Bundle, HostBypassPassesTheInputDelayedByTheReportedLatency)
{
    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    constexpr int latency = 4;
    expectLatency(*instance, latency);

    // Bypassed in the middle of a note: from then on the dry input, as late as the processed
    // sound the host compensates for.
    const int bypassFrom = 10 * kBlock;
    Player player { *instance, kBlock, {}, [&](int firstSample) { return firstSample >= bypassFrom; } };
    const auto input = StereoAudio::guitar(kRate / 2, kRate);
    const auto output = player.play(input);

    // The host's bypass is the amp's own parameter, which the host's switch moved.
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass, &parameter(*instance, "bypass"));
    EXPECT_EQ(valueInThePlugin(*instance, "bypass"), 1.0f);

    // From the end of the switch's 10 ms glide on, bit for bit.
    for (int i = bypassFrom + 481; i < input.size(); ++i)
    {
        ASSERT_EQ(output.left[static_cast<size_t>(i)], input.left[static_cast<size_t>(i - latency)]) << i;
        ASSERT_EQ(output.right[static_cast<size_t>(i)], input.right[static_cast<size_t>(i - latency)]) << i;
    }
    player.expectNoHeapCallsOfThePlugin();
}

TEST_F(Vst3Bundle, RunsTwoInstancesAtOnceAndLoadsAgainAfterUnloading)
{
    const auto input = StereoAudio::guitar(kRate / 2, kRate);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        auto first = load();
        auto second = load();
        ASSERT_TRUE(first != nullptr && second != nullptr);

        for (auto* instance : { first.get(), second.get() })
        {
            instance->prepareToPlay(kRate, kBlock);
            Player player { *instance, kBlock, {}, {} };
            expectSaneAmpOutput(player.play(input), kRate);
            player.expectNoHeapCallsOfThePlugin();
        }
    }
}
TEST_F(Vst3Bundle, OpensTheAmpsEditorInAHostWindow)
{
    ASSERT_FALSE(juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        << "needs a display (the suite runs under xvfb-run without one)";

    auto instance = load();
    ASSERT_NE(instance, nullptr);
    instance->prepareToPlay(kRate, kBlock);
    ASSERT_TRUE(instance->hasEditor());

    // Twice, as a host opens and closes a plug-in's window while it plays.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);

        juce::DocumentWindow window("host", juce::Colours::black, 0);
        window.setContentNonOwned(editor.get(), true);
        window.addToDesktop();
        window.setVisible(true);
        pumpMessages(200);

        // The plug-in's view has the amp's own editor's size, not a generic editor's.
        EXPECT_EQ(editor->getWidth(), 940);
        EXPECT_EQ(editor->getHeight(), 560);
        Player player { *instance, kBlock, {}, {} };
        expectSaneAmpOutput(player.play(StereoAudio::guitar(kRate / 4, kRate)), kRate);
        player.expectNoHeapCallsOfThePlugin();

        window.clearContentComponent();
    }
}
} // namespace
