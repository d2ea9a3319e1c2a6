// Times LV2 plug-ins side by side through lilv, as a host's audio thread runs them: the same
// guitar DI for each, fixed blocks, only run() timed, passes taken in turn so that a busy
// machine slows every plug-in alike. Prints each plug-in's real-time factor and the ratio of
// the first plug-in's cost to each other's.
//
//   vandrel_lv2bench [--seconds S] [--block N] [--repeat R] [--rate HZ] URI...
//
// The plug-ins are looked up on LV2_PATH. Every control input keeps its default; a plug-in
// with two audio inputs gets the mono DI on both, as a mono source on a stereo track does.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Options
{
    double seconds = 30.0;
    double rate = 48000.0;
    int block = 256;
    int repeat = 5;
    std::vector<std::string> uris;
};

/** A deterministic guitar DI: plucked strings (Karplus-Strong) playing a single-note line
    and strummed chords in turn, peaking near -6 dBFS. */
std::vector<float> makeGuitarDI(double seconds, double rate)
{
    std::vector<float> out(static_cast<size_t>(seconds * rate), 0.0f);
    std::mt19937 random(17);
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
    Instance(LilvWorld* world, const LilvPlugin* plugin, UridTable& urids, const Options& options)
        : blockLength(options.block), rate(static_cast<float>(options.rate))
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
                controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            else if (lilv_port_is_a(plugin, port, atom))
            {
                atoms[i].assign(kAtomBytes / sizeof(uint64_t), 0);
                (isInput ? atomInputs : atomOutputs).push_back(i);
            }
        }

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

        instance = lilv_plugin_instantiate(plugin, options.rate, features.data());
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
    size_t getNumOutputs() const noexcept { return audioOutputs.size(); }

    void activate() { lilv_instance_activate(instance); }
    void deactivate() { lilv_instance_deactivate(instance); }

    /** One block from `in` into the outputs; returns the nanoseconds run() took. */
    std::int64_t run(const float* in, const std::vector<float*>& outs)
    {
        for (const auto port : audioInputs)
            lilv_instance_connect_port(instance, port, const_cast<float*>(in));
        for (size_t k = 0; k < audioOutputs.size(); ++k)
            lilv_instance_connect_port(instance, audioOutputs[k], outs[k]);
        for (const auto port : atomInputs)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(atoms[port].data());
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->atom.type = sequenceType;
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }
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

    std::string name;
    LilvInstance* instance = nullptr;
    std::vector<uint32_t> audioInputs, audioOutputs, atomInputs, atomOutputs;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms; // 64-bit words keep the atoms aligned
    int32_t blockLength;
    int32_t sequenceSize = kAtomBytes;
    float rate;
    LV2_URID sequenceType = 0, chunkType = 0;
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

/** Plays the DI through the instance once; only run() is timed. The untimed lead-in of
    silence gives plug-ins that load data on threads of their own time to do so. */
void runPass(Instance& instance, const std::vector<float>& di, const Options& options, Result& result)
{
    const auto block = static_cast<size_t>(options.block);
    std::vector<std::vector<float>> outputs(instance.getNumOutputs(), std::vector<float>(block));
    std::vector<float*> outs;
    for (auto& o : outputs)
        outs.push_back(o.data());
    const std::vector<float> silence(block, 0.0f);

    instance.activate();
    const auto leadInBlocks = static_cast<size_t>(0.5 * options.rate) / block;
    for (size_t b = 0; b < leadInBlocks; ++b)
    {
        instance.run(silence.data(), outs);
        if (b == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    result.peak = result.sumOfSquares = 0.0;
    result.samples = result.nonFinite = 0;
    std::int64_t busy = 0;
    for (size_t start = 0; start + block <= di.size(); start += block)
    {
        busy += instance.run(di.data() + start, outs);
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
                 "usage: vandrel_lv2bench [--seconds S] [--block N] [--repeat R] [--rate HZ] URI...\n");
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
} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    const auto di = makeGuitarDI(options.seconds, options.rate);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    UridTable urids;

    std::vector<std::unique_ptr<Instance>> instances;
    for (const auto& uri : options.uris)
    {
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        if (plugin == nullptr)
        {
            std::fprintf(stderr, "vandrel_lv2bench: no plug-in %s on LV2_PATH\n", uri.c_str());
            return 1;
        }
        instances.push_back(std::make_unique<Instance>(world, plugin, urids, options));
        if (!instances.back()->isValid())
        {
            std::fprintf(stderr, "vandrel_lv2bench: %s could not be instantiated\n", uri.c_str());
            return 1;
        }
    }

    std::vector<Result> results(instances.size());
    for (int pass = 0; pass < options.repeat; ++pass)
        for (size_t k = 0; k < instances.size(); ++k)
            runPass(*instances[k], di, options, results[k]);

    const double audioSeconds = static_cast<double>(di.size() / static_cast<size_t>(options.block)
                                                    * static_cast<size_t>(options.block))
        / options.rate;
    std::printf("%.0f s guitar DI, %.0f Hz, %d-sample blocks, median of %d passes each, run in turn\n",
                options.seconds, options.rate, options.block, options.repeat);
    std::printf("  %-62s | %8s | %10s | %9s | %8s\n", "plug-in", "RTF", "cost vs 1st", "out RMS", "peak");
    const double first = results[0].median();
    for (size_t k = 0; k < instances.size(); ++k)
    {
        const auto& r = results[k];
        const double rms = r.samples > 0 ? std::sqrt(r.sumOfSquares / static_cast<double>(r.samples)) : 0.0;
        std::printf("  %-62s | %7.1fx | %10.2f | %6.1f dB | %5.1f dB%s\n", instances[k]->getName().c_str(),
                    audioSeconds / r.median(), r.median() / first, toDb(rms), toDb(r.peak),
                    r.nonFinite > 0 ? "  NON-FINITE OUTPUT" : "");
    }
    if (instances.size() > 1)
        std::printf(
            "first against second: %.2f (its time over the other's; 1 or less is as fast or faster)\n",
            first / results[1].median());

    instances.clear();
    lilv_world_free(world);
    return 0;
}
