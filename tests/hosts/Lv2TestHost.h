#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A small LV2 host on lilv, written the way LV2 hosts are: no JUCE on this side. It offers
// the features the bundle requires, sends parameter changes as patch:Set messages on the
// control input, reads the plug-in's own reports from its control output, and saves and
// restores state through lilv.
namespace vandrel::test
{
/** URI to URID mapping, stable for the host's life and callable from any thread. */
class UridMap
{
public:
    UridMap();

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LV2_URID_Map* getMapFeature() noexcept { return &mapFeature; }
    LV2_URID_Unmap* getUnmapFeature() noexcept { return &unmapFeature; }

private:
    mutable std::mutex lock;
    std::deque<std::string> uris; // URID n is uris[n - 1]; a deque keeps the strings in place
    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
};

/** A lilv world that has discovered the bundles in one folder, and nothing else: LV2_PATH
    is set to that folder before discovery. */
class Lv2World
{
public:
    explicit Lv2World(const std::string& folder);
    ~Lv2World();

    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* get() const noexcept { return world; }
    UridMap& getUrids() noexcept { return urids; }

    /** The plug-in with this URI, or null; its whole description is read. */
    const LilvPlugin* findPlugin(const std::string& uri) const;

    /** A URI node owned by the world wrapper. */
    const LilvNode* node(const std::string& uri);

    /** The first object of (subject, predicate) as text or as a number. */
    std::optional<std::string> getString(const LilvNode* subject, const std::string& predicate);
    std::optional<float> getFloat(const LilvNode* subject, const std::string& predicate);

    /** Every object of (subject, predicate). */
    std::vector<const LilvNode*> getAll(const LilvNode* subject, const std::string& predicate);

private:
    LilvWorld* world = nullptr;
    UridMap urids;
    std::map<std::string, LilvNode*> nodes;
    std::vector<LilvNodes*> results; // collections handed out by getAll, freed with the world
};

struct LilvStateDeleter
{
    void operator()(LilvState* state) const noexcept { lilv_state_free(state); }
};
using StatePtr = std::unique_ptr<LilvState, LilvStateDeleter>;

/** One activated instance of a plug-in with two audio inputs and two outputs. */
class Lv2Instance
{
public:
    Lv2Instance(Lv2World& world, const LilvPlugin* plugin, double sampleRate, int maxBlockLength);
    ~Lv2Instance();

    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    /** False when lilv could not instantiate the plug-in. */
    bool isValid() const noexcept { return instance != nullptr; }

    /** The plug-in's own handle, which a UI with instance access is given. */
    void* getHandle() const noexcept
    {
        return instance != nullptr ? lilv_instance_get_handle(instance) : nullptr;
    }

    /** Queues a patch:Set of the property (value in the parameter's own units), sent with
        the next block. */
    void setParameter(const std::string& propertyUri, float value);

    /** Queues a MIDI message (its bytes) at a frame of the next block, sent as a
        midi:MidiEvent on the control input. */
    void sendMidi(std::vector<uint8_t> bytes, int64_t frame = 0);

    /** MIDI events the plug-in wrote to its control output, over all blocks. */
    std::size_t getMidiEventsOut() const noexcept { return midiEventsOut; }

    /** The host's bypass: the lv2:enabled control input. */
    void setEnabled(bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled ? 1.0f : 0.0f; }

    /** Runs one block: two input channels in, two output channels out. */
    void run(const float* const* inputs, float* const* outputs, int numSamples);

    /** The latency output port as the last block left it. */
    float getLatency() const noexcept { return latency; }

    /** Heap calls made on this thread inside the plug-in's run, over all blocks. */
    std::size_t getHeapCallsInRun() const noexcept { return heapCallsInRun; }

    /** The last value the plug-in reported for each property through its control output. */
    const std::map<std::string, float>& getReportedValues() const noexcept { return reportedValues; }
    void clearReportedValues() { reportedValues.clear(); }

    /** Saves the state as a host does for a session, and restores one into this instance. */
    StatePtr saveState();
    void restoreState(const LilvState& state);

private:
    void writeControlInput();
    void readControlOutput();

    static const void* getPortValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);

    Lv2World& world;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::vector<uint32_t> audioInputs;
    std::vector<uint32_t> audioOutputs;
    std::optional<uint32_t> controlInputPort;
    std::optional<uint32_t> controlOutputPort;

    float latency = 0.0f;
    float enabled = 1.0f;
    float freeWheeling = 0.0f;
    std::vector<uint64_t> controlInput; // 64-bit words keep the atoms aligned
    std::vector<uint64_t> controlOutput;
    std::vector<std::pair<LV2_URID, float>> pendingSets;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> pendingMidi;
    std::size_t midiEventsOut = 0;
    std::map<std::string, float> reportedValues;
    std::size_t heapCallsInRun = 0;

    int32_t blockLength = 0;
    int32_t sequenceSize = 0;
    float rate = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> features;
};

/** The plug-in's X11 UI, made from its own binary the way a host (or suil) does it: inside a
    window of the host's, with instance access to the running plug-in, driven by idle
    calls. Needs an X display; all on the calling (UI) thread. */
class Lv2X11Ui
{
public:
    Lv2X11Ui(Lv2World& world, const LilvPlugin* plugin, Lv2Instance& instance);
    ~Lv2X11Ui();

    Lv2X11Ui(const Lv2X11Ui&) = delete;
    Lv2X11Ui& operator=(const Lv2X11Ui&) = delete;

    /** Empty when the UI was made, else why not. */
    const std::string& getError() const noexcept { return error; }

    /** Gives the UI its idle calls (its message loop) for about the given time. */
    void idleFor(int milliseconds);

    /** The size the UI last asked its host window for, through ui:resize. */
    std::pair<int, int> getRequestedSize() const noexcept { return requestedSize; }

    bool hasWidget() const noexcept { return widget != nullptr; }

private:
    static int resizeRequested(void* self, int width, int height);

    std::string error;
    void* display = nullptr; // Display*
    unsigned long parentWindow = 0;
    void* library = nullptr;
    const void* descriptor = nullptr; // LV2UI_Descriptor
    void* handle = nullptr;
    void* widget = nullptr;
    std::pair<int, int> requestedSize { 0, 0 };
};
} // namespace vandrel::test
