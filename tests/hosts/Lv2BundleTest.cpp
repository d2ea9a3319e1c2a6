// The built LV2 bundle, discovered and run by lilv as an LV2 host runs it.

#include "tests/hosts/HostedAudio.h"
#include "tests/hosts/Lv2TestHost.h"
#include "tests/support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace vandrel::test;

constexpr const char* kPluginUri = "urn:brindle:vandrel-clean";
constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* kRdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 256;
constexpr int kBypassGlide = 481; // the amp's own bypass glides over 10 ms

std::string propertyUri(const std::string& id)
{
    return std::string(kPluginUri) + ":" + id;
}

std::string lv2Folder()
{
    return std::filesystem::path(VANDREL_LV2_BUNDLE).parent_path().string();
}

/** The lengths of the blocks that cover numSamples with the pattern's sizes, repeated. */
std::vector<int> blocksFor(int numSamples, const std::vector<int>& pattern)
{
    std::vector<int> blocks;
    for (int start = 0; start < numSamples; start += blocks.back())
        blocks.push_back(std::min(pattern[blocks.size() % pattern.size()], numSamples - start));
    return blocks;
}

/** Runs the input through the instance in blocks of the pattern's sizes, repeated;
    beforeBlock(firstSample) is called before each block (to queue parameter changes). */
StereoAudio render(Lv2Instance& instance, const StereoAudio& input, const std::vector<int>& pattern,
                   const std::function<void(int)>& beforeBlock = {})
{
    StereoAudio output(input.size());
    int start = 0;
    for (const int n : blocksFor(input.size(), pattern))
    {
        if (beforeBlock)
            beforeBlock(start);

        const float* in[] = { input.left.data() + start, input.right.data() + start };
        float* out[] = { output.left.data() + start, output.right.data() + start };
        instance.run(in, out, n);
        start += n;
    }
    return output;
}

/** Runs blocks of silence, in real time, until the condition holds or the time is up, so
    that work the plug-in does on its own message thread can land. */
bool runSilenceUntil(Lv2Instance& instance, const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const StereoAudio silence(kMaxBlock);
    StereoAudio output(kMaxBlock);
    const float* in[] = { silence.left.data(), silence.right.data() };
    float* out[] = { output.left.data(), output.right.data() };

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        instance.run(in, out, kMaxBlock);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/** Runs silence until the plug-in has reported the parameter at the value. */
bool runSilenceUntilReported(Lv2Instance& instance, const std::string& id, float value)
{
    return runSilenceUntil(instance,
                           [&]
                           {
                               const auto& reported = instance.getReportedValues();
                               const auto found = reported.find(propertyUri(id));
                               return found != reported.end() && std::abs(found->second - value) < 1.0e-3f;
                           });
}

class Lv2Bundle : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(plugin, nullptr) << kPluginUri << " not found under " << lv2Folder(); }

    std::unique_ptr<Lv2Instance> instantiate()
    {
        auto instance = std::make_unique<Lv2Instance>(world, plugin, kRate, kMaxBlock);
        EXPECT_TRUE(instance->isValid()) << "lilv could not instantiate the plug-in";
        return instance;
    }

    /** The value of the scale point with this label, as a host's menu would send it. */
    std::optional<float> scalePointValue(const std::string& id, const std::string& label)
    {
        for (const auto* point : world.getAll(world.node(propertyUri(id)), LV2_CORE__scalePoint))
            if (world.getString(point, kRdfsLabel) == label)
                return world.getFloat(point, kRdfValue);
        return std::nullopt;
    }

    Lv2World world { lv2Folder() };
    const LilvPlugin* plugin = world.findPlugin(kPluginUri);
};

/** What lv2_validate (sord_validate over the installed LV2 vocabularies) prints for the
    bundle's descriptions. The script passes its arguments on unquoted, so a path with a space
    (the bundle's folder is "Vandrel Clean.lv2") is split and its halves skipped: the files are
    validated from a copy in a folder of their own whose path has none. */
std::string validationOutput(int& exitStatus)
{
    const auto folder
        = std::filesystem::temp_directory_path() / ("vandrel-lv2-validate-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string command = "lv2_validate";
    for (const auto& entry : std::filesystem::directory_iterator(VANDREL_LV2_BUNDLE))
        if (entry.path().extension() == ".ttl")
        {
            const auto copy = folder / entry.path().filename();
            std::filesystem::copy_file(entry.path(), copy);
            command += " '" + copy.string() + "'";
        }
    command += " 2>&1";

    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r"))
    {
        std::array<char, 4096> chunk {};
        for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;)
            output.append(chunk.data(), n);
        exitStatus = ::pclose(pipe);
    }
    std::filesystem::remove_all(folder);
    return output;
}

/** Each error in lv2_validate's output as its message and the three lines naming its
    triple; the last entry is the summary line. */
std::vector<std::array<std::string, 4>> validationErrors(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);

    const auto trimmed = [](const std::string& text)
    {
        const auto start = text.find_first_not_of(' ');
        return start == std::string::npos ? std::string() : text.substr(start);
    };
    std::vector<std::array<std::string, 4>> errors;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("error: ", 0) == 0)
            errors.push_back({ lines[i].substr(7), i + 1 < lines.size() ? trimmed(lines[i + 1]) : "",
                               i + 2 < lines.size() ? trimmed(lines[i + 2]) : "",
                               i + 3 < lines.size() ? trimmed(lines[i + 3]) : "" });
    errors.push_back({ "summary", output.substr(output.rfind('\n', output.size() - 2) + 1), "", "" });
    return errors;
}

/** Statements JUCE 7.0.5's LV2 description writer makes that the validator's domain and range
    rules reject, each named by its message and a term of its triple. Hosts read them as JUCE
    means them, so they stay; any other error fails. */
struct KnownValidationError
{
    const char* message;
    const char* term;
};
constexpr KnownValidationError kFrameworksValidationErrors[] = {
    // A parameter's toggle or list marked as a port's would be; hosts read it for parameters.
    { "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>",
      "http://lv2plug.in/ns/lv2core#portProperty" },
    // The plug-in's maintainer and release, on a subject not also typed a doap:Project.
    { "Subject not in domain <http://usefulinc.com/ns/doap#Project>",
      "http://usefulinc.com/ns/doap#maintainer" },
    { "Subject not in domain <http://usefulinc.com/ns/doap#Project>",
      "http://usefulinc.com/ns/doap#release" },
    // The UI's ui:noUserResize listed as extension data, opts:interface as a feature.
    { "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>",
      "http://lv2plug.in/ns/lv2core#extensionData" },
    { "Object not in range <http://lv2plug.in/ns/lv2core#Feature>",
      "http://lv2plug.in/ns/lv2core#optionalFeature" },
    // The factory presets' program number, a state key of JUCE's that no vocabulary defines.
    { "Use of undefined property", "urn:brindle:vandrel-clean:Program" },
    { "Property <urn:brindle:vandrel-clean:Program> has no label", "urn:brindle:vandrel-clean:Program" },
};

bool isFrameworksKnownError(const std::array<std::string, 4>& error)
{
    for (const auto& known : kFrameworksValidationErrors)
        if (error[0] == known.message
            && (error[1] == known.term || error[2] == known.term || error[3] == known.term))
            return true;
    return false;
}

// What a strict validator checks: the descriptions against the LV2 vocabularies' rules.
TEST_F(Lv2Bundle, ValidatesAgainstTheLv2VocabulariesWithNoErrorButTheFrameworksKnownOnes)
{
    int exitStatus = -1;
    const auto output = validationOutput(exitStatus);
    // It exits 1 when it has found errors; anything else means it did not run.
    ASSERT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) <= 1)
        << "lv2_validate did not run (Debian's lv2-dev and sordi):\n"
        << output;
    // It skips one file of the installed vocabularies itself; none of ours may be skipped.
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("Skipping file ", 0) == 0)
        {
            EXPECT_EQ(line.rfind("Skipping file /usr/", 0), 0u) << "not validated: " << line;
        }
    }
    const auto errors = validationErrors(output);
    ASSERT_FALSE(errors.empty());
    ASSERT_NE(errors.back()[1].find("Found "), std::string::npos) << output;

    size_t known = 0;
    for (size_t i = 0; i + 1 < errors.size(); ++i)
    {
        if (isFrameworksKnownError(errors[i]))
            ++known;
        else
            ADD_FAILURE() << errors[i][0] << "\n  " << errors[i][1] << "\n  " << errors[i][2] << "\n  "
                          << errors[i][3];
    }
    std::cout << "lv2_validate: " << errors.back()[1] << " (" << known
              << " of them the framework's known ones)\n";
}

TEST_F(Lv2Bundle, DescribesThePluginItsPortsAndItsNeeds)
{
    EXPECT_EQ(lilv_plugins_size(lilv_world_get_all_plugins(world.get())), 1u) << "LV2_PATH leaked in";
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_get_uri(plugin)), kPluginUri);

    LilvNode* name = lilv_plugin_get_name(plugin);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(lilv_node_as_string(name), "Vandrel Clean");
    lilv_node_free(name);

    // Hosts file it with the amplifiers, not under a generic "Plugin".
    const LilvPluginClass* pluginClass = lilv_plugin_get_class(plugin);
    ASSERT_NE(pluginClass, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(pluginClass)), LV2_CORE__AmplifierPlugin);

    // The maker is named, and no homepage or e-mail points at the description file itself.
    LilvNode* maker = lilv_plugin_get_author_name(plugin);
    ASSERT_NE(maker, nullptr);
    EXPECT_STREQ(lilv_node_as_string(maker), "Brindle");
    lilv_node_free(maker);
    for (LilvNode* link : { lilv_plugin_get_author_email(plugin), lilv_plugin_get_author_homepage(plugin) })
    {
        if (link == nullptr)
            continue;
        EXPECT_EQ(std::string(lilv_node_as_uri(link)).rfind("file:", 0), std::string::npos)
            << lilv_node_as_uri(link);
        lilv_node_free(link);
    }

    const auto* audio = world.node(LV2_CORE__AudioPort);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, world.node(LV2_CORE__InputPort), nullptr),
              2u);
    EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, world.node(LV2_CORE__OutputPort), nullptr),
              2u);

    const LilvPort* latency = lilv_plugin_get_port_by_designation(plugin, world.node(LV2_CORE__OutputPort),
                                                                  world.node(LV2_CORE__latency));
    ASSERT_NE(latency, nullptr);
    EXPECT_TRUE(lilv_port_is_a(plugin, latency, world.node(LV2_CORE__ControlPort)));
    EXPECT_TRUE(lilv_port_has_property(plugin, latency, world.node(LV2_CORE__reportsLatency)));

    // Everything it requires, this host (like any mainstream one) provides.
    const std::set<std::string> offered { LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options,
                                          LV2_BUF_SIZE__boundedBlockLength };
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, required)
    {
        const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        EXPECT_EQ(offered.count(feature), 1u) << "requires " << feature;
    }
    lilv_nodes_free(required);
}

TEST_F(Lv2Bundle, CarriesTheNineteenParametersWithNamesRangesAndDefaults)
{
    const auto* self = lilv_plugin_get_uri(plugin);
    for (const char* direction : { LV2_PATCH__writable, LV2_PATCH__readable })
    {
        std::set<std::string> listed;
        for (const auto* property : world.getAll(self, direction))
            listed.insert(lilv_node_as_uri(property));

        std::set<std::string> expected;
        for (const auto& parameter : expectedParameters())
            expected.insert(propertyUri(parameter.id));
        EXPECT_EQ(listed, expected) << direction;
    }

    for (const auto& parameter : expectedParameters())
    {
        SCOPED_TRACE(parameter.id);
        const auto* property = world.node(propertyUri(parameter.id));

        EXPECT_EQ(world.getString(property, kRdfsLabel), parameter.name);
        EXPECT_EQ(world.getString(property, "http://www.w3.org/2000/01/rdf-schema#range"), LV2_ATOM__Float);
        EXPECT_NEAR(world.getFloat(property, LV2_CORE__minimum).value_or(NAN), parameter.minimum, 1.0e-4f);
        EXPECT_NEAR(world.getFloat(property, LV2_CORE__maximum).value_or(NAN), parameter.maximum, 1.0e-4f);
        EXPECT_NEAR(world.getFloat(property, LV2_CORE__default).value_or(NAN), parameter.defaultValue,
                    1.0e-4f);

        // A host's menu sends the scale point's value, which the plug-in reads in the
        // parameter's own range: item i must be worth i.
        const auto points = world.getAll(property, LV2_CORE__scalePoint);
        EXPECT_EQ(points.size(), parameter.items.size());
        for (size_t i = 0; i < parameter.items.size(); ++i)
            EXPECT_EQ(scalePointValue(parameter.id, parameter.items[i]), static_cast<float>(i))
                << "scale point " << parameter.items[i];
    }
}

TEST_F(Lv2Bundle, PlaysAGuitarThroughTheWholeAmpInIrregularBlocks)
{
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());

    // Hosts split their cycles at automation points and loop ends: blocks of any size up
    // to the announced maximum.
    const std::vector<int> pattern { kMaxBlock, 1, 37, kMaxBlock, 100, kMaxBlock - 1 };
    const auto input = StereoAudio::guitar(3.0 * kRate, kRate);
    const auto output = render(*instance, input, pattern);
    expectSaneAmpOutput(output, kRate);

    // JUCE's LV2 wrapper resizes its buffer to each block keeping the content, which
    // reallocates (one allocation, one free) whenever a block is longer than the one before.
    // Any heap call beyond those would be the plug-in's own.
    std::size_t wrapperHeapCalls = 0;
    int previous = kMaxBlock;
    for (const int n : blocksFor(input.size(), pattern))
    {
        wrapperHeapCalls += n > previous ? 2 : 0;
        previous = n;
    }
    EXPECT_LE(instance->getHeapCallsInRun(), wrapperHeapCalls);
    EXPECT_EQ(instance->getLatency(), 4.0f) << "IIR oversampling at 4x";
}

TEST_F(Lv2Bundle, OutputLevelSetByTheHostLowersTheOutputByItsDecibels)
{
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());

    // The guitar is restruck every half second: compare the same half of two strikes, one
    // before and one after the change.
    const int second = static_cast<int>(kRate);
    bool sent = false;
    const auto output = render(*instance, StereoAudio::guitar(2 * second, kRate), { kMaxBlock },
                               [&](int firstSample)
                               {
                                   if (!sent && firstSample >= second)
                                   {
                                       instance->setParameter(propertyUri("output_level"), -12.0f);
                                       sent = true;
                                   }
                               });

    EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
    const double before = output.rmsDb(second / 2, second);
    const double after = output.rmsDb(second + second / 2, 2 * second);
    EXPECT_NEAR(after - before, -12.0, 0.5);
}

TEST_F(Lv2Bundle, LatencyFollowsTheOversamplingAHostPicksFromTheMenus)
{
    struct Case
    {
        const char* factor;
        const char* mode;
        float latency;
    };
    for (const auto& c : { Case { "2x", "IIR (Min-Phase)", 3.0f }, Case { "8x", "IIR (Min-Phase)", 5.0f },
                           Case { "4x", "Linear Phase", 60.0f }, Case { "8x", "Linear Phase", 64.0f } })
    {
        SCOPED_TRACE(std::string(c.factor) + " " + c.mode);
        auto instance = instantiate();
        ASSERT_TRUE(instance->isValid());

        const auto factor = scalePointValue("os_factor", c.factor);
        const auto mode = scalePointValue("os_mode", c.mode);
        ASSERT_TRUE(factor && mode);
        instance->setParameter(propertyUri("os_factor"), *factor);
        instance->setParameter(propertyUri("os_mode"), *mode);

        EXPECT_TRUE(runSilenceUntil(*instance, [&] { return instance->getLatency() == c.latency; }))
            << "latency port shows " << instance->getLatency();
        EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
    }
}

TEST_F(Lv2Bundle, HostBypassPassesTheInputDelayedByTheReportedLatency)
{
    for (const bool linearPhase : { false, true })
    {
        SCOPED_TRACE(linearPhase ? "linear phase" : "IIR");
        auto instance = instantiate();
        ASSERT_TRUE(instance->isValid());

        const float expectedLatency = linearPhase ? 60.0f : 4.0f;
        instance->setParameter(propertyUri("os_mode"), linearPhase ? 1.0f : 0.0f);
        ASSERT_TRUE(runSilenceUntil(*instance, [&] { return instance->getLatency() == expectedLatency; }));

        // Bypassed in the middle of a note: from then on the host hears the dry input, as
        // late as the processed sound it compensates for, with no gap.
        const auto input = StereoAudio::guitar(kRate, kRate);
        const int bypassFrom = 10 * kMaxBlock;
        const auto output = render(*instance, input, { kMaxBlock },
                                   [&](int firstSample) { instance->setEnabled(firstSample < bypassFrom); });

        // The host's switch moves the amp's own bypass, which the plug-in reports back.
        const auto reported = instance->getReportedValues().find(propertyUri("bypass"));
        ASSERT_NE(reported, instance->getReportedValues().end());
        EXPECT_EQ(reported->second, 1.0f);

        // From the end of the switch's glide on, bit for bit.
        const int latency = static_cast<int>(expectedLatency);
        for (int i = bypassFrom + kBypassGlide; i < input.size(); ++i)
        {
            ASSERT_EQ(output.left[static_cast<size_t>(i)], input.left[static_cast<size_t>(i - latency)])
                << "sample " << i;
            ASSERT_EQ(output.right[static_cast<size_t>(i)], input.right[static_cast<size_t>(i - latency)])
                << "sample " << i;
        }
        EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
    }
}

// The bypass set through the plug-in's own parameter (a patch:Set, as a host's generic
// controls or the footswitch send it) holds while the host's switch stays enabled, although
// the plug-in framework writes that switch into it before every block; the host's switch
// still moves it when the host flips it.
TEST_F(Lv2Bundle, APatchSetBypassHoldsWhileTheHostsSwitchStaysAndTheSwitchStillMovesIt)
{
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    ASSERT_TRUE(runSilenceUntil(*instance, [&] { return instance->getLatency() > 0.0f; }));
    const int latency = static_cast<int>(instance->getLatency());
    instance->clearReportedValues();

    // Blocks: bypassed by a patch:Set at 4, the host's switch off at 100 and on again at 130.
    const int setAt = 4 * kMaxBlock, hostOffAt = 100 * kMaxBlock, hostOnAt = 130 * kMaxBlock;
    const auto input = StereoAudio::guitar(170 * kMaxBlock, kRate);
    std::vector<float> reportedBeforeHostOn;
    const auto output = render(*instance, input, { kMaxBlock },
                               [&](int firstSample)
                               {
                                   if (firstSample == setAt)
                                       instance->setParameter(propertyUri("bypass"), 1.0f);
                                   instance->setEnabled(firstSample < hostOffAt || firstSample >= hostOnAt);
                                   const auto& reported = instance->getReportedValues();
                                   if (const auto found = reported.find(propertyUri("bypass"));
                                       found != reported.end() && firstSample <= hostOnAt)
                                       reportedBeforeHostOn.push_back(found->second);
                               });

    // Bypassed from the patch:Set's glide on, through the host's switching off, bit for bit.
    for (int i = setAt + kBypassGlide; i < hostOnAt; ++i)
    {
        ASSERT_EQ(output.left[static_cast<size_t>(i)], input.left[static_cast<size_t>(i - latency)])
            << "sample " << i;
        ASSERT_EQ(output.right[static_cast<size_t>(i)], input.right[static_cast<size_t>(i - latency)])
            << "sample " << i;
    }
    for (const float value : reportedBeforeHostOn)
        EXPECT_EQ(value, 1.0f) << "the plug-in reported the bypass off while it held";

    // The host's switch back on brings the amp back, and the plug-in says so.
    int dry = 0;
    for (int i = hostOnAt + kBypassGlide; i < input.size(); ++i)
        dry += output.left[static_cast<size_t>(i)] == input.left[static_cast<size_t>(i - latency)] ? 1 : 0;
    EXPECT_LT(dry, (input.size() - hostOnAt) / 10) << "samples still the dry input";
    const auto reported = instance->getReportedValues().find(propertyUri("bypass"));
    ASSERT_NE(reported, instance->getReportedValues().end());
    EXPECT_EQ(reported->second, 0.0f);
    EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
}

TEST_F(Lv2Bundle, StateRoundTripsThroughASessionFile)
{
    struct Setting
    {
        const char* id;
        float value;
    };
    const std::vector<Setting> settings {
        { "clean_volume", 7.5f }, { "clean_trem_intensity", 3.0f }, { "gate_threshold", -60.0f },
        { "os_factor", 2.0f },    { "cab_bypass", 1.0f },           { "ir_b_stock", 2.0f },
        { "post_lpf", 6000.0f },  { "output_level", -6.0f },
    };

    auto source = instantiate();
    ASSERT_TRUE(source->isValid());
    for (const auto& setting : settings)
        source->setParameter(propertyUri(setting.id), setting.value);
    render(*source, StereoAudio::guitar(kMaxBlock * 4, kRate), { kMaxBlock });

    // Saved to text and read back, as a host writes its session and opens it again.
    const auto saved = source->saveState();
    ASSERT_NE(saved, nullptr);
    auto& urids = world.getUrids();
    char* text = lilv_state_to_string(world.get(), urids.getMapFeature(), urids.getUnmapFeature(),
                                      saved.get(), "urn:vandrel-test:session-state", nullptr);
    ASSERT_NE(text, nullptr);
    const StatePtr reloaded(lilv_state_new_from_string(world.get(), urids.getMapFeature(), text));
    lilv_free(text);
    ASSERT_NE(reloaded, nullptr);

    auto restored = instantiate();
    ASSERT_TRUE(restored->isValid());
    restored->restoreState(*reloaded);

    // The plug-in tells the host every value that the state changed, and plays 8x.
    EXPECT_TRUE(runSilenceUntil(*restored, [&] { return restored->getLatency() == 5.0f; }))
        << "latency port shows " << restored->getLatency();
    const auto& reported = restored->getReportedValues();
    for (const auto& setting : settings)
    {
        SCOPED_TRACE(setting.id);
        const auto found = reported.find(propertyUri(setting.id));
        ASSERT_NE(found, reported.end()) << "not reported after the restore";
        EXPECT_NEAR(found->second, setting.value, 1.0e-3f);
    }
    EXPECT_EQ(restored->getHeapCallsInRun(), 0u);
}

TEST_F(Lv2Bundle, ListsTheFactoryPresetsAndPlaysTheOneTheHostLoads)
{
    // The factory presets, in the plug-in's order, as a host's preset menu shows them.
    const std::vector<std::string> names { "Vandrel Default",   "Bright Clean", "Surf Spring",
                                           "Slow Deep Tremolo", "Warm Jazz",    "Edge of Break-up",
                                           "Big Room 4x12",     "Ambient Wash" };
    LilvNode* presetClass = lilv_new_uri(world.get(), LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    lilv_node_free(presetClass);
    ASSERT_NE(presets, nullptr);

    std::map<std::string, const LilvNode*> byName;
    LILV_FOREACH(nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world.get(), preset);
        if (const auto label = world.getString(preset, kRdfsLabel))
            byName[*label] = preset;
    }
    EXPECT_EQ(byName.size(), names.size());
    for (const auto& name : names)
        EXPECT_EQ(byName.count(name), 1u) << name;

    // Loading "Edge of Break-up" sets its knobs, which the plug-in reports, and changes the sound.
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    // Whole blocks only: JUCE's wrapper reallocates when a block is longer than the last.
    const auto input = StereoAudio::guitar(kMaxBlock * 94, kRate);
    render(*instance, input, { kMaxBlock });
    const auto before = render(*instance, input, { kMaxBlock });

    ASSERT_EQ(byName.count("Edge of Break-up"), 1u);
    const StatePtr state(
        lilv_state_new_from_world(world.get(), world.getUrids().getMapFeature(), byName["Edge of Break-up"]));
    ASSERT_NE(state, nullptr) << "lilv cannot read the preset";
    instance->clearReportedValues();
    instance->restoreState(*state);
    EXPECT_TRUE(runSilenceUntilReported(*instance, "clean_volume", 8.2f))
        << "the preset's volume was not reported";
    const auto& reported = instance->getReportedValues();
    ASSERT_EQ(reported.count(propertyUri("input_gain")), 1u);
    EXPECT_NEAR(reported.at(propertyUri("input_gain")), 6.0f, 1.0e-3f);

    render(*instance, input, { kMaxBlock });
    const auto after = render(*instance, input, { kMaxBlock });
    expectSaneAmpOutput(after, kRate);
    EXPECT_GT(relativeDifference(before, after), 0.3);
    EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
    lilv_nodes_free(presets);
}

// The control input takes MIDI, which lilv sees as hosts do, and nothing sends MIDI out; a
// program change sent there loads that preset, which the plug-in reports and plays.
TEST_F(Lv2Bundle, TakesMidiOnItsControlInputAndAProgramChangeLoadsThatPreset)
{
    const auto* midiEvent = world.node(LV2_MIDI__MidiEvent);
    const auto* atomPort = world.node(LV2_ATOM__AtomPort);
    std::vector<std::string> takesMidi, makesMidi;
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        if (!lilv_port_is_a(plugin, port, atomPort) || !lilv_port_supports_event(plugin, port, midiEvent))
            continue;
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        (lilv_port_is_a(plugin, port, world.node(LV2_CORE__InputPort)) ? takesMidi : makesMidi)
            .push_back(symbol);
    }
    EXPECT_EQ(takesMidi, std::vector<std::string> { "in" });
    EXPECT_TRUE(makesMidi.empty());

    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    // Whole blocks only: JUCE's wrapper reallocates when a block is longer than the last.
    const auto input = StereoAudio::guitar(kMaxBlock * 94, kRate);
    render(*instance, input, { kMaxBlock });
    const auto before = render(*instance, input, { kMaxBlock });

    instance->clearReportedValues();
    instance->sendMidi({ 0xc3, 5 }, 100); // Edge of Break-up, on channel 4, inside the block
    EXPECT_TRUE(runSilenceUntilReported(*instance, "clean_volume", 8.2f))
        << "the preset's volume was not reported";

    render(*instance, input, { kMaxBlock });
    const auto after = render(*instance, input, { kMaxBlock });
    expectSaneAmpOutput(after, kRate);
    EXPECT_GT(relativeDifference(before, after), 0.3);
    EXPECT_EQ(instance->getMidiEventsOut(), 0u) << "the amp handed MIDI on";
    EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
}

TEST_F(Lv2Bundle, RunsTwoInstancesAtOnceAndLoadsAgainAfterUnloading)
{
    const auto input = StereoAudio::guitar(kRate / 2, kRate);
    const auto playsWell = [&](Lv2Instance& instance)
    {
        expectSaneAmpOutput(render(instance, input, { kMaxBlock }), kRate);
        EXPECT_EQ(instance.getHeapCallsInRun(), 0u);
    };

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // Freeing both instances closes the library, so the second round loads it anew.
        auto first = instantiate();
        auto second = instantiate();
        ASSERT_TRUE(first->isValid() && second->isValid());
        playsWell(*first);
        playsWell(*second);
    }
}
TEST_F(Lv2Bundle, DeclaresAnX11UiThatOpensTheAmpsEditorInAHostWindow)
{
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    render(*instance, StereoAudio(kMaxBlock), { kMaxBlock });

    // Twice, as a host opens and closes a plug-in's window.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Lv2X11Ui ui(world, plugin, *instance);
        ASSERT_EQ(ui.getError(), "");
        EXPECT_TRUE(ui.hasWidget());
        ui.idleFor(200);

        // The amp's own editor, not a generic one, asks for its window size.
        EXPECT_EQ(ui.getRequestedSize(), std::make_pair(940, 560));
        render(*instance, StereoAudio(kMaxBlock), { kMaxBlock });
    }
    EXPECT_EQ(instance->getHeapCallsInRun(), 0u);
}
} // namespace
