// Times LV2 plug-ins side by side through lilv, as a host's audio thread runs them: the same
// guitar DI for each, fixed blocks, only run() timed, passes taken in turn so that a busy
// machine slows every plug-in alike. The first plug-in is ours, the others its peers; each
// case (a mono guitar on both inputs, a stereo source, a silent second input, silence, the
// tremolo on, a tone control turning, small blocks...) prints every plug-in's real-time
// factor and our speed over each peer's.
//
//   vandrel_lv2bench [--seconds S] [--block N] [--repeat R] [--rate HZ] [--case NAME]... URI...
//
// The plug-ins are looked up on LV2_PATH. Every control input keeps its default unless the
// case says otherwise. A plug-in with one audio input gets the first channel of the case's
// input; ours takes its settings as patch:Set messages (properties <URI>:<parameter ID>),
// a peer's as control ports by symbol.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** What a case feeds the two inputs. */
enum class Channels
{
    identical, // the DI on both, as a mono source on a stereo track gives
    different, // the DI and a second take, as a stereo source gives
    oneSilent, // the DI on the first, the second silent, as a mono track may leave it
    silence,
};

/** One setting sent as a case asks: to ours as a patch:Set of <URI>:<ourProperty>, to a peer
    on its control port `peerSymbol` (when it has one); either may be empty. */
struct Setting
{
    const char* ourProperty;
    const char* peerSymbol;
    float ourValue;
    float peerValue;
};

struct Case
{
    const char* name; // for --case
    const char* row;
    Channels channels = Channels::identical;
    int block = 0; // 0: the --block option's
    std::vector<Setting> settings {}; // sent before the pass
    bool toneTurning = false; // ours' treble and a peer's tone move on every block
    bool oneDifferingBlockFirst = false; // then ten seconds of silence, untimed
};

const std::vector<Case>& allCases()
{
    static const std::vector<Case> cases {
        { "identical", "identical channels (mono DI on both inputs)" },
        { "different", "different channels (stereo DI)", Channels::different },
        { "one-silent", "a playing channel beside a silent one", Channels::oneSilent },
        { "silence", "silence", Channels::silence },
        { "tremolo",
          "tremolo on (ours at intensity 5; the peer's is on by default)",
          Channels::identical,
          0,
          { { "clean_trem_intensity", nullptr, 5.0f, 0.0f } } },
        { "tone-turning",
          "a tone control turning (ours treble, the peer's tone)",
          Channels::identical,
          0,
          {},
          true },
        { "after-differing-block",
          "identical channels after one block that differed, then 10 s of silence",
          Channels::identical,
          0,
          {},
          false,
          true },
        { "block64", "64-sample blocks", Channels::identical, 64 },
        { "block32", "32-sample blocks", Channels::identical, 32 },
        { "block16", "16-sample blocks", Channels::identical, 16 },
    };
    return cases;
}

struct Options
{
    double seconds = 30.0;
    double rate = 48000.0;
    int block = 256;
    int repeat = 5;
    std::vector<std::string> caseNames;
    std::vector<std::string> uris;
};

/** A deterministic guitar DI: plucked strings (Karplus-Strong) playing a single-note line
    and strummed chords in turn, peaking near -6 dBFS. */
std::vector<float> makeGuitarDI(double seconds, double rate, unsigned seed = 17)
{
    std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);

    const auto pluck = [&](size_t start, double hz, float level, double length)
    {
        const auto period = static_cast<size_t>(std::max(2.0, rate / hz));
        std::vector<float> loop(period);
        float smoothed = 0.0f;
        for (auto& s : loop)
        {
            smoothed += 0.5f * (noise(random) - smoothed);
            s = smoothed * level;
        }
        const float loss = static_cast<float>(std::pow(0.001, 1.0 / (hz * 2.5)));
        const size_t end = std::min(out.size(), start + static_cast<size_t>(length * rate));
        float previous = 0.0f;
        for (size_t n = start, i = 0; n < end; ++n, i = (i + 1) % period)
        {
            const float x = loop[i];
            out[n] += x;
            loop[i] = loss * 0.5f * (x + previous);
            previous = x;
        }
    };

    const double line[] = { 82.41, 98.0, 110.0, 123.47, 146.83, 123.47, 110.0, 98.0 };
    const double chord[] = { 82.41, 123.47, 164.81, 196.0, 246.94, 329.63 };
    const double eighth = 0.25;
    size_t step = 0;
    for (double t = 0.0; t + 1.0 < seconds; t += eighth, ++step)
    {
        const auto start = static_cast<size_t>(t * rate);
        if ((step / 16) % 2 == 0)
            pluck(start, line[step % 8], 0.5f, eighth * 1.5);
        else if (step % 4 == 0)
            for (size_t k = 0; k < 6; ++k)
                pluck(start + k * static_cast<size_t>(0.008 * rate), chord[k], 0.25f, eighth * 4.0);
    }

    float peak = 1.0e-9f;
    for (const float s : out)
        peak = std::max(peak, std::abs(s));
    for (auto& s : out)
        s *= 0.5f / peak;
    return out;
}

/** URIs to URIDs for the plug-ins' whole life (called from one thread here). */
class UridTable
{
public:
    UridTable()
    {
        feature.handle = this;
        feature.map = [](LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& table = static_cast<UridTable*>(handle)->uris;
            const auto found = std::find(table.begin(), table.end(), uri);
            if (found != table.end())
                return static_cast<LV2_URID>(found - table.begin() + 1);
            table.emplace_back(uri);
            return static_cast<LV2_URID>(table.size());
        };
    }

    LV2_URID map(const char* uri) { return feature.map(this, uri); }
    LV2_URID_Map* getFeature() { return &feature; }

private:
    std::vector<std::string> uris;
    LV2_URID_Map feature {};
};

/** One instantiated plug-in with its ports connected; every control input at its
    default, atom inputs empty sequences. */
class Instance
{
public:
    Instance(LilvWorld* world, const LilvPlugin* plugin, UridTable& uridTable, double sampleRate, int block)
        : urids(uridTable), blockLength(block), rate(static_cast<float>(sampleRate))
    {
        name = lilv_node_as_string(lilv_plugin_get_uri(plugin));
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);

        const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
        std::vector<float> defaults(numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        controls.assign(numPorts, 0.0f);
        atoms.resize(numPorts);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio))
                (isInput ? audioInputs : audioOutputs).push_back(i);
            else if (lilv_port_is_a(plugin, port, control))
            {
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                if (isInput)
                    controlBySymbol[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                atoms[i].assign(kAtomBytes / sizeof(uint64_t), 0);
                (isInput ? atomInputs : atomOutputs).push_back(i);
            }
        }
        defaultControls = controls;

        const LV2_URID intType = urids.map(LV2_ATOM__Int);
        sequenceType = urids.map(LV2_ATOM__Sequence);
        chunkType = urids.map(LV2_ATOM__Chunk);
        const auto option = [&](const char* key, uint32_t size, LV2_URID type, const void* value)
        { return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map(key), size, type, value }; };
        optionList = {
            option(LV2_BUF_SIZE__maxBlockLength, sizeof blockLength, intType, &blockLength),
            option(LV2_BUF_SIZE__minBlockLength, sizeof blockLength, intType, &blockLength),
            option(LV2_BUF_SIZE__nominalBlockLength, sizeof blockLength, intType, &blockLength),
            option(LV2_BUF_SIZE__sequenceSize, sizeof sequenceSize, intType, &sequenceSize),
            option(LV2_PARAMETERS__sampleRate, sizeof rate, urids.map(LV2_ATOM__Float), &rate),
            LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        featureList = {
            { LV2_URID__map, urids.getFeature() },
            { LV2_OPTIONS__options, optionList.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            { LV2_BUF_SIZE__fixedBlockLength, nullptr },
        };
        for (const auto& feature : featureList)
            features.push_back(&feature);
        features.push_back(nullptr);

        // Some plug-ins greet on stdout when instantiated; the table keeps it for itself.
        std::fflush(stdout);
        const int savedStdout = ::dup(STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (savedStdout >= 0 && devNull >= 0)
            ::dup2(devNull, STDOUT_FILENO);
        instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
        std::fflush(stdout);
        if (savedStdout >= 0 && devNull >= 0)
            ::dup2(savedStdout, STDOUT_FILENO);
        for (const int fd : { savedStdout, devNull })
            if (fd >= 0)
                ::close(fd);
        if (instance != nullptr)
        {
            for (uint32_t i = 0; i < numPorts; ++i)
                if (!atoms[i].empty())
                    lilv_instance_connect_port(instance, i, atoms[i].data());
                else
                    lilv_instance_connect_port(instance, i, &controls[i]);
        }

        lilv_node_free(input);
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(atom);
    }

    ~Instance()
    {
        if (instance != nullptr)
            lilv_instance_free(instance);
    }

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool isValid() const noexcept
    {
        return instance != nullptr && !audioInputs.empty() && !audioOutputs.empty();
    }
    const std::string& getName() const noexcept { return name; }
    size_t getNumInputs() const noexcept { return audioInputs.size(); }
    size_t getNumOutputs() const noexcept { return audioOutputs.size(); }
    bool takesPatchMessages() const noexcept { return !atomInputs.empty(); }

    /** Every control input back at its default. */
    void restoreDefaults() { controls = defaultControls; }

    /** Sets a control input by its symbol; false if there is none. */
    bool setControl(const std::string& symbol, float value)
    {
        const auto found = controlBySymbol.find(symbol);
        if (found == controlBySymbol.end())
            return false;
        controls[found->second] = value;
        return true;
    }

    /** Sends a patch:Set of <the plug-in's URI>:<id> with the next block. */
    void queuePatchSet(const std::string& id, float value)
    {
        pendingSets.emplace_back(urids.map((name + ":" + id).c_str()), value);
    }

    void activate() { lilv_instance_activate(instance); }
    void deactivate() { lilv_instance_deactivate(instance); }

    /** One block from `ins` (one per channel of the case; a plug-in with fewer inputs takes
        the first ones) into the outputs; returns the nanoseconds run() took. */
    std::int64_t run(const std::array<const float*, 2>& ins, const std::vector<float*>& outs)
    {
        for (size_t k = 0; k < audioInputs.size(); ++k)
            lilv_instance_connect_port(instance, audioInputs[k],
                                       const_cast<float*>(ins[std::min<size_t>(k, 1)]));
        for (size_t k = 0; k < audioOutputs.size(); ++k)
            lilv_instance_connect_port(instance, audioOutputs[k], outs[k]);
        for (const auto port : atomInputs)
            writeSequence(atoms[port]);
        pendingSets.clear();
        for (const auto port : atomOutputs)
        {
            auto* chunk = reinterpret_cast<LV2_Atom*>(atoms[port].data());
            chunk->size = kAtomBytes - sizeof(LV2_Atom);
            chunk->type = chunkType;
        }

        const auto start = std::chrono::steady_clock::now();
        lilv_instance_run(instance, static_cast<uint32_t>(blockLength));
        const auto end = std::chrono::steady_clock::now();
        return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
    }

private:
    static constexpr uint32_t kAtomBytes = 65536;

    /** The input sequence: the queued patch:Set messages at frame 0, or nothing. */
    void writeSequence(std::vector<uint64_t>& buffer)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, urids.getFeature());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(buffer.data()),
                                  buffer.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        for (const auto& [property, value] : pendingSets)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, property);
            lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &object);
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }

    UridTable& urids;
    std::string name;
    LilvInstance* instance = nullptr;
    std::vector<uint32_t> audioInputs, audioOutputs, atomInputs, atomOutputs;
    std::vector<float> controls, defaultControls;
    std::map<std::string, uint32_t> controlBySymbol;
    std::vector<std::vector<uint64_t>> atoms; // 64-bit words keep the atoms aligned
    std::vector<std::pair<LV2_URID, float>> pendingSets;
    int32_t blockLength;
    int32_t sequenceSize = kAtomBytes;
    float rate;
    LV2_URID chunkType = 0, sequenceType = 0;
    std::vector<LV2_Options_Option> optionList;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
};

/** Times of one plug-in's passes, and what its last pass put out. */
struct Result
{
    std::vector<double> passSeconds;
    double peak = 0.0;
    double sumOfSquares = 0.0;
    long samples = 0;
    long nonFinite = 0;

    double median() const
    {
        auto sorted = passSeconds;
        std::sort(sorted.begin(), sorted.end());
        const size_t m = sorted.size();
        return m % 2 ? sorted[m / 2] : 0.5 * (sorted[m / 2 - 1] + sorted[m / 2]);
    }
};

/** The two input channels a case plays. */
struct CaseInput
{
    std::vector<float> first, second;
};

CaseInput makeCaseInput(Channels channels, const std::vector<float>& di, const std::vector<float>& secondTake)
{
    const std::vector<float> silence(di.size(), 0.0f);
    switch (channels)
    {
    case Channels::identical:
        return { di, di };
    case Channels::different:
        return { di, secondTake };
    case Channels::oneSilent:
        return { di, silence };
    case Channels::silence:
        return { silence, silence };
    }
    return { di, di };
}

/** Sends the case's settings: ours as patch:Set messages, a peer's on its control ports. */
void applySettings(Instance& instance, const Case& c, bool ours)
{
    instance.restoreDefaults();
    for (const auto& setting : c.settings)
    {
        if (ours && setting.ourProperty != nullptr)
            instance.queuePatchSet(setting.ourProperty, setting.ourValue);
        if (!ours && setting.peerSymbol != nullptr)
            instance.setControl(setting.peerSymbol, setting.peerValue);
    }
}

/** The tone control's position for block `b` of a pass: back and forth over about two
    seconds, on the control's 0 to 1 scale. */
float turningPosition(size_t b, double blocksPerSecond)
{
    const double t = static_cast<double>(b) / blocksPerSecond;
    const double phase = std::fmod(t, 2.0);
    return static_cast<float>(0.2 + 0.6 * (phase < 1.0 ? phase : 2.0 - phase));
}

/** Plays the case's input through the instance once; only run() is timed. The untimed lead-in
    of silence gives plug-ins that load data on threads of their own time to do so. */
void runPass(Instance& instance, const Case& c, const CaseInput& input, const CaseInput& stereo, bool ours,
             double rate, int block, Result& result)
{
    const auto n = static_cast<size_t>(block);
    std::vector<std::vector<float>> outputs(instance.getNumOutputs(), std::vector<float>(n));
    std::vector<float*> outs;
    for (auto& o : outputs)
        outs.push_back(o.data());
    const std::vector<float> silence(n, 0.0f);
    const std::array<const float*, 2> silent { silence.data(), silence.data() };

    instance.activate();
    applySettings(instance, c, ours);
    const auto leadInBlocks = static_cast<size_t>(0.5 * rate) / n;
    for (size_t b = 0; b < leadInBlocks; ++b)
    {
        instance.run(silent, outs);
        if (b == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (c.oneDifferingBlockFirst)
    {
        instance.run({ stereo.first.data(), stereo.second.data() }, outs);
        for (size_t b = 0; b < static_cast<size_t>(10.0 * rate) / n; ++b)
            instance.run(silent, outs);
    }

    result.peak = result.sumOfSquares = 0.0;
    result.samples = result.nonFinite = 0;
    std::int64_t busy = 0;
    const double blocksPerSecond = rate / static_cast<double>(n);
    for (size_t start = 0, b = 0; start + n <= input.first.size(); start += n, ++b)
    {
        if (c.toneTurning)
        {
            const float position = turningPosition(b, blocksPerSecond);
            if (ours)
                instance.queuePatchSet("clean_treble", 10.0f * position);
            else
                instance.setControl("Tone", position);
        }
        busy += instance.run({ input.first.data() + start, input.second.data() + start }, outs);
        for (const auto& o : outputs)
            for (const float s : o)
            {
                if (!std::isfinite(s))
                {
                    ++result.nonFinite;
                    continue;
                }
                result.peak = std::max(result.peak, static_cast<double>(std::abs(s)));
                result.sumOfSquares += static_cast<double>(s) * s;
                ++result.samples;
            }
    }
    instance.deactivate();
    result.passSeconds.push_back(static_cast<double>(busy) * 1.0e-9);
}

double toDb(double x)
{
    return 20.0 * std::log10(std::max(x, 1.0e-12));
}

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: vandrel_lv2bench [--seconds S] [--block N] [--repeat R] [--rate HZ] "
                 "[--case NAME]... URI...\n  cases:");
    for (const auto& c : allCases())
        std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]() -> double
        {
            if (i + 1 >= argc)
                usage();
            char* end = nullptr;
            const double v = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(v > 0.0))
                usage();
            return v;
        };
        if (arg == "--seconds")
            options.seconds = value();
        else if (arg == "--block")
            options.block = static_cast<int>(value());
        else if (arg == "--repeat")
            options.repeat = static_cast<int>(value());
        else if (arg == "--rate")
            options.rate = value();
        else if (arg == "--case")
        {
            if (i + 1 >= argc)
                usage();
            const std::string name = argv[++i];
            const auto& cases = allCases();
            if (std::none_of(cases.begin(), cases.end(), [&](const Case& c) { return name == c.name; }))
                usage();
            options.caseNames.push_back(name);
        }
        else if (arg.rfind("--", 0) == 0)
            usage();
        else
            options.uris.push_back(arg);
    }
    if (options.uris.empty() || options.block < 1 || options.block > 8192 || options.repeat < 1
        || options.seconds < 1.0 || options.rate < 8000.0)
        usage();
    return options;
}

const LilvPlugin* findPlugin(LilvWorld* world, const std::string& uri)
{
    LilvNode* node = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    return plugin;
}
} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const auto di = makeGuitarDI(options.seconds, options.rate);
    auto secondTake = makeGuitarDI(options.seconds, options.rate, 29);
    for (auto& s : secondTake)
        s *= 0.8f;
    const CaseInput stereo { di, secondTake };

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    UridTable urids;

    std::vector<const LilvPlugin*> plugins;
    for (const auto& uri : options.uris)
    {
        const LilvPlugin* plugin = findPlugin(world, uri);
        if (plugin == nullptr)
        {
            std::fprintf(stderr, "vandrel_lv2bench: no plug-in %s on LV2_PATH\n", uri.c_str());
            return 1;
        }
        plugins.push_back(plugin);
    }

    std::printf("%.0f s guitar DI, %.0f Hz, %d-sample blocks unless said, median of %d passes each, run in "
                "turn\n",
                options.seconds, options.rate, options.block, options.repeat);
    std::printf("  real-time factors; \"ours / peer\" is our speed over the peer's (above 1: faster)\n");
    for (size_t k = 0; k < options.uris.size(); ++k)
        std::printf("  %s: %s\n", k == 0 ? "ours" : ("peer " + std::to_string(k)).c_str(),
                    options.uris[k].c_str());

    std::printf("  %-72s", "case");
    for (size_t k = 0; k < plugins.size(); ++k)
        std::printf(" | %8s", k == 0 ? "ours" : ("peer " + std::to_string(k)).c_str());
    for (size_t k = 1; k < plugins.size(); ++k)
        std::printf(" | %11s",
                    plugins.size() > 2 ? ("ours/peer " + std::to_string(k)).c_str() : "ours / peer");
    std::printf(" | out RMS (ours)\n");

    int failures = 0;
    for (const auto& c : allCases())
    {
        if (!options.caseNames.empty()
            && std::find(options.caseNames.begin(), options.caseNames.end(), c.name)
                == options.caseNames.end())
            continue;

        const int block = c.block > 0 ? c.block : options.block;
        const CaseInput input = makeCaseInput(c.channels, di, secondTake);
        std::vector<std::unique_ptr<Instance>> instances;
        for (const auto* plugin : plugins)
        {
            instances.push_back(std::make_unique<Instance>(world, plugin, urids, options.rate, block));
            if (!instances.back()->isValid())
            {
                std::fprintf(stderr, "vandrel_lv2bench: %s could not be instantiated\n",
                             instances.back()->getName().c_str());
                return 1;
            }
        }

        std::vector<Result> results(instances.size());
        for (int pass = 0; pass < options.repeat; ++pass)
            for (size_t k = 0; k < instances.size(); ++k)
                runPass(*instances[k], c, input, stereo, k == 0, options.rate, block, results[k]);

        const double audioSeconds = static_cast<double>(input.first.size() / static_cast<size_t>(block)
                                                        * static_cast<size_t>(block))
            / options.rate;
        std::printf("  %-72s", c.row);
        for (const auto& r : results)
            std::printf(" | %7.1fx", audioSeconds / r.median());
        for (size_t k = 1; k < results.size(); ++k)
            std::printf(" | %11.2f", results[k].median() / results[0].median());
        const auto& ours = results[0];
        const double rms
            = ours.samples > 0 ? std::sqrt(ours.sumOfSquares / static_cast<double>(ours.samples)) : 0.0;
        std::printf(" | %6.1f dB", toDb(rms));
        for (size_t k = 0; k < results.size(); ++k)
            if (results[k].nonFinite > 0)
            {
                std::printf("  NON-FINITE OUTPUT from %s", instances[k]->getName().c_str());
                ++failures;
            }
        std::printf("\n");
        std::fflush(stdout);
    }

    lilv_world_free(world);
    return failures > 0 ? 1 : 0;
}
