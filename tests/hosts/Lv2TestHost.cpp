/*
 * Loads a plug-in through lilv, runs it block by block and opens its X11 UI. Lv2World holds the
 * discovered bundles and the one URID table that instances and UIs share, so it must outlive both.
 * Lv2Instance fixes its buffers, options and features before instantiation; after that,
 * setParameter and sendMidi fill queues which run turns into an atom sequence, and what the
 * plug-in writes back ends up in the reported values and the MIDI count. Lv2X11Ui is handed the
 * running instance's handle, so it has to be destroyed before that instance. Failures are kept as
 * a null instance or an error text, which callers check after construction.
 */
#include "tests/hosts/Lv2TestHost.h"

#include "tests/support/AllocationGuard.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vandrel::test
{
namespace
{
// A floor for both control buffers: a port's declared minimumSize can raise it but not lower it.
constexpr uint32_t kMinimumAtomBufferBytes = 16384;
}

//==============================================================================
UridMap::UridMap()
{
    // The C callbacks find their way back to this object through the handle, so its address must
    // hold while a plug-in or UI uses the features. The mutex member already rules out copying and
    // moving.
    mapFeature.handle = this;
    mapFeature.map
        = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };

    unmapFeature.handle = this;
    unmapFeature.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*>(handle)->unmap(urid); };
}

// Looks the URI up by its text and appends it when it is new. The first URI gets 1, the second 2,
// and a repeat gets its earlier number; 0 is not handed out, since LV2 keeps it for "no URID".
LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard<std::mutex> scoped(lock);
    const auto found = std::find(uris.begin(), uris.end(), uri);
    if (found != uris.end())
        return static_cast<LV2_URID>(found - uris.begin()) + 1;

    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

const char* UridMap::unmap(LV2_URID urid) const
{
    const std::lock_guard<std::mutex> scoped(lock);
    // 0 and numbers not yet handed out give null. The returned pointer outlives the lock because
    // entries are appended but not removed or changed.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
Lv2World::Lv2World(const std::string& folder)
{
    // Must come before lilv_world_load_all, which reads the variable. It replaces any value
    // already set, for the whole process.
    setenv("LV2_PATH", folder.c_str(), 1);
    world = lilv_world_new();
    lilv_world_load_all(world);

    // The LV2 core's own description, which every host has, names the plug-in classes
    // (amplifier, reverb...) under which hosts file plug-ins.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, VANDREL_LV2_CORE_BUNDLE "/");
    LilvNode* core = lilv_new_uri(world, LV2_CORE_URI);
    // The core bundle is outside the folder in LV2_PATH, so it is loaded by hand. The steps build
    // on each other: the bundle's manifest names the core's files, load_resource reads them, and
    // the class loader then queries what they contained.
    lilv_world_load_bundle(world, bundle);
    lilv_world_load_resource(world, core);
    lilv_world_load_plugin_classes(world);
    lilv_node_free(core);
    lilv_node_free(bundle);
}

Lv2World::~Lv2World()
{
    // Collections and nodes belong to the world, so they go before it. Pointers handed out by
    // node, getAll and findPlugin end here too.
    for (auto* collection : results)
        lilv_nodes_free(collection);
    for (auto& entry : nodes)
        lilv_node_free(entry.second);
    lilv_world_free(world);
}

const LilvPlugin* Lv2World::findPlugin(const std::string& uri) const
{
    // The lookup needs a node just for the comparison; the plug-in found belongs to the world and
    // is not freed by callers.
    LilvNode* wanted = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), wanted);

    // Discovery reads only the manifest; the description of the plug-in's parameters is in
    // the files it points to, which queries on the world need read.
    if (plugin != nullptr)
        lilv_world_load_resource(world, wanted);

    lilv_node_free(wanted);
    return plugin;
}

const LilvNode* Lv2World::node(const std::string& uri)
{
    // A new key starts as a null pointer, so the node is made on first use and the same pointer
    // comes back afterwards. Callers must not free it.
    auto& entry = nodes[uri];
    if (entry == nullptr)
        entry = lilv_new_uri(world, uri.c_str());
    return entry;
}

std::optional<std::string> Lv2World::getString(const LilvNode* subject, const std::string& predicate)
{
    LilvNode* value = lilv_world_get(world, subject, node(predicate), nullptr);
    if (value == nullptr)
        return std::nullopt;

    // The node from lilv_world_get is the caller's to free and owns its text, so the text is
    // copied first.
    std::string text = lilv_node_as_string(value);
    lilv_node_free(value);
    return text;
}

std::optional<float> Lv2World::getFloat(const LilvNode* subject, const std::string& predicate)
{
    LilvNode* value = lilv_world_get(world, subject, node(predicate), nullptr);
    if (value == nullptr)
        return std::nullopt;

    // An integer literal such as 3 is accepted as 3.0, while text or a URI gives no value. Both
    // reads happen before the node is freed.
    const bool numeric = lilv_node_is_float(value) || lilv_node_is_int(value);
    const float number = lilv_node_as_float(value);
    lilv_node_free(value);
    return numeric ? std::optional<float>(number) : std::nullopt;
}

std::vector<const LilvNode*> Lv2World::getAll(const LilvNode* subject, const std::string& predicate)
{
    std::vector<const LilvNode*> found;
    LilvNodes* collection = lilv_world_find_nodes(world, subject, node(predicate), nullptr);
    if (collection == nullptr)
        return found;

    // The nodes returned point into this collection, so it is kept until the world goes. Each call
    // with a match adds one more.
    results.push_back(collection);
    // Here "nodes" is a piece of lilv's function names that the macro pastes together
    // (lilv_nodes_begin and so on), not the member map of that name.
    LILV_FOREACH(nodes, i, collection)
    found.push_back(lilv_nodes_get(collection, i));
    return found;
}

//==============================================================================
Lv2Instance::Lv2Instance(Lv2World& hostWorld, const LilvPlugin* pluginToLoad, double sampleRate,
                         int maxBlockLength)
    : world(hostWorld),
      plugin(pluginToLoad),
      blockLength(maxBlockLength),
      rate(static_cast<float>(sampleRate))
{
    auto& urids = world.getUrids();
    const auto* input = world.node(LV2_CORE__InputPort);
    const auto* output = world.node(LV2_CORE__OutputPort);
    const auto* audio = world.node(LV2_CORE__AudioPort);
    const auto* atomPort = world.node(LV2_ATOM__AtomPort);

    uint32_t atomBytes = kMinimumAtomBufferBytes;
    for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        // Port indices are gathered in port order, and the position in each list is the channel
        // number run uses. An audio port that is not an input is taken as an output.
        if (lilv_port_is_a(plugin, port, audio))
            (lilv_port_is_a(plugin, port, input) ? audioInputs : audioOutputs).push_back(index);

        if (lilv_port_is_a(plugin, port, atomPort))
        {
            // The largest minimumSize of the atom ports, inputs and outputs alike, sizes both
            // buffers. With a floor of 16384, a port asking for 8192 changes nothing and one
            // asking for 65536 raises both.
            if (LilvNode* minimum = lilv_port_get(plugin, port, world.node(LV2_RESIZE_PORT__minimumSize)))
            {
                atomBytes = std::max(atomBytes, static_cast<uint32_t>(lilv_node_as_int(minimum)));
                lilv_node_free(minimum);
            }
        }
    }

    const auto* control = world.node(LV2_CORE__control);
    // The designation marks the port meant for control messages, so other atom ports are not
    // mistaken for it. Without one the optional stays empty and nothing is connected.
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, input, control))
        controlInputPort = lilv_port_get_index(plugin, port);
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, output, control))
        controlOutputPort = lilv_port_get_index(plugin, port);

    // 16384 bytes become 2048 words. The plug-in is given the address of this storage below, so
    // the vectors must not be resized afterwards.
    controlInput.assign(atomBytes / sizeof(uint64_t), 0);
    controlOutput.assign(atomBytes / sizeof(uint64_t), 0);
    sequenceSize = static_cast<int32_t>(atomBytes);
    // Capacity only: a 65th set before a block just makes the vector grow.
    pendingSets.reserve(64);

    const LV2_URID intType = urids.map(LV2_ATOM__Int);
    const auto option = [&](const char* key, uint32_t size, LV2_URID type, const void* value)
    { return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map(key), size, type, value }; };
    // The entries point at members rather than hold values, so those must be filled in first and
    // stay in place with the instance. The last entry, with key 0 and a null value, ends the list.
    options = {
        option(LV2_BUF_SIZE__maxBlockLength, sizeof(blockLength), intType, &blockLength),
        option(LV2_BUF_SIZE__nominalBlockLength, sizeof(blockLength), intType, &blockLength),
        option(LV2_BUF_SIZE__sequenceSize, sizeof(sequenceSize), intType, &sequenceSize),
        option(LV2_PARAMETERS__sampleRate, sizeof(rate), urids.map(LV2_ATOM__Float), &rate),
        LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // The bounded block length feature carries no data. It is a promise that no block exceeds
    // maxBlockLength, which callers of run have to keep.
    featureStore = {
        { LV2_URID__map, urids.getMapFeature() },
        { LV2_URID__unmap, urids.getUnmapFeature() },
        { LV2_OPTIONS__options, options.data() },
        { LV2_BUF_SIZE__boundedBlockLength, nullptr },
    };
    // These are pointers into featureStore, so it must not grow from here on. The closing null
    // ends the array, which saveState and restoreState pass on again.
    for (const auto& feature : featureStore)
        features.push_back(&feature);
    features.push_back(nullptr);

    instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
    // No ports are connected and nothing is activated in this case. Callers check isValid before
    // they run a block or touch the state.
    if (instance == nullptr)
        return;

    const auto* latencyDesignation = world.node(LV2_CORE__latency);
    // Connected once to a member, which the plug-in writes in each run and getLatency reads
    // afterwards.
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, output, latencyDesignation))
        lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port), &latency);

    const auto* enabledDesignation = world.node(LV2_CORE__enabled);
    // The port reads the member itself, so setEnabled or a restored state takes effect at the next
    // run without connecting again.
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, input, enabledDesignation))
        lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port), &enabled);

    const auto* freeWheelingDesignation = world.node(LV2_CORE__freeWheeling);
    if (const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, input, freeWheelingDesignation))
        lilv_instance_connect_port(instance, lilv_port_get_index(plugin, port), &freeWheeling);

    if (controlInputPort)
        lilv_instance_connect_port(instance, *controlInputPort, controlInput.data());
    if (controlOutputPort)
        lilv_instance_connect_port(instance, *controlOutputPort, controlOutput.data());

    lilv_instance_activate(instance);
}

Lv2Instance::~Lv2Instance()
{
    // An instance that was never made was never activated either, so there is nothing to undo.
    if (instance == nullptr)
        return;

    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Lv2Instance::setParameter(const std::string& propertyUri, float value)
{
    // The URI becomes a URID here, not in the block. Two sets of one property before a run are
    // both sent, in call order.
    pendingSets.emplace_back(world.getUrids().map(propertyUri.c_str()), value);
}

void Lv2Instance::sendMidi(std::vector<uint8_t> bytes, int64_t frame)
{
    // The frame counts from the start of the next block and should lie inside it. Messages may be
    // queued in any order, since writeControlInput sorts them.
    pendingMidi.emplace_back(frame, std::move(bytes));
}

// Audio buffers may differ from call to call, so they are connected anew each time. The input
// sequence must be written and the output buffer reset before the plug-in runs, and the output is
// read before the next block overwrites it.
void Lv2Instance::run(const float* const* inputs, float* const* outputs, int numSamples)
{
    // The caller supplies at least as many channel pointers as the plug-in has audio ports. The
    // cast is there because lilv takes a non-const pointer for inputs and outputs alike.
    for (size_t channel = 0; channel < audioInputs.size(); ++channel)
        lilv_instance_connect_port(instance, audioInputs[channel], const_cast<float*>(inputs[channel]));
    for (size_t channel = 0; channel < audioOutputs.size(); ++channel)
        lilv_instance_connect_port(instance, audioOutputs[channel], outputs[channel]);

    writeControlInput();

    // The output sequence offers the plug-in the whole buffer to write into.
    auto* out = reinterpret_cast<LV2_Atom*>(controlOutput.data());
    // An atom's size leaves out its own 8-byte header, so a 16384-byte buffer offers 16376. The
    // Chunk type also serves readControlOutput: if the plug-in writes no sequence, the type is
    // still Chunk and nothing is read.
    out->size = static_cast<uint32_t>(controlOutput.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
    out->type = world.getUrids().map(LV2_ATOM__Chunk);

    {
        // The guard's scope holds the plug-in's run alone, so allocations made while building and
        // reading the sequences stay out of the count.
        const AllocationGuard guard;
        lilv_instance_run(instance, static_cast<uint32_t>(numSamples));
        heapCallsInRun += guard.heapCalls();
    }

    readControlOutput();
}

// Rebuilds the sequence from the start of the buffer for each block. With both queues empty it
// still writes an empty sequence, so events of the block before are not seen twice.
void Lv2Instance::writeControlInput()
{
    auto& urids = world.getUrids();
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.getMapFeature());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlInput.data()),
                              controlInput.size() * sizeof(uint64_t));

    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    // Parameter sets go first, all at frame 0, so they stand ahead of the MIDI and the sequence
    // stays in time order.
    for (const auto& [property, value] : pendingSets)
    {
        LV2_Atom_Forge_Frame object;
        // Each event is a time stamp followed directly by its atom. The object then holds key and
        // value pairs, and popping its frame closes it before the next event begins.
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, urids.map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, property);
        lv2_atom_forge_key(&forge, urids.map(LV2_PATCH__value));
        lv2_atom_forge_float(&forge, value);
        lv2_atom_forge_pop(&forge, &object);
    }
    // Events of a sequence go in time order.
    std::stable_sort(pendingMidi.begin(), pendingMidi.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The sort is stable, so messages at the same frame keep the order in which they were queued:
    // frames 10, 0, 10 go out as 0, then the two 10s as sent.
    for (const auto& [frame, bytes] : pendingMidi)
    {
        lv2_atom_forge_frame_time(&forge, frame);
        // The header carries the true length, and the write after it pads the body to 8 bytes. A
        // 3-byte note message has size 3 and takes 8 bytes of body.
        lv2_atom_forge_atom(&forge, static_cast<uint32_t>(bytes.size()), urids.map(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    lv2_atom_forge_pop(&forge, &sequence);
    // Emptied once written, so each change or message goes out with one block.
    pendingSets.clear();
    pendingMidi.clear();
}

// Counts the MIDI events and keeps the float values from patch:Set objects; other events are
// passed over. A later report of the same property replaces the earlier one, within a block and
// across blocks.
void Lv2Instance::readControlOutput()
{
    auto& urids = world.getUrids();
    const LV2_URID patchSet = urids.map(LV2_PATCH__Set);
    const LV2_URID objectType = urids.map(LV2_ATOM__Object);
    const LV2_URID floatType = urids.map(LV2_ATOM__Float);
    const LV2_URID propertyKey = urids.map(LV2_PATCH__property);
    const LV2_URID valueKey = urids.map(LV2_PATCH__value);

    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(controlOutput.data());
    if (sequence->atom.type != urids.map(LV2_ATOM__Sequence))
        return;

    const LV2_URID midiType = urids.map(LV2_MIDI__MidiEvent);
    LV2_ATOM_SEQUENCE_FOREACH(sequence, event)
    {
        if (event->body.type == midiType)
            ++midiEventsOut;
        if (event->body.type != objectType)
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        if (object->body.otype != patchSet)
            continue;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        // Looks up both keys in one pass; the 0 ends the argument list. A key the object lacks
        // leaves its pointer null, which the next check catches.
        lv2_atom_object_get(object, propertyKey, &property, valueKey, &value, 0);
        if (property == nullptr || value == nullptr || value->type != floatType)
            continue;

        const char* uri = urids.unmap(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
        // A URID this host did not hand out has no URI, and its value is dropped.
        if (uri != nullptr)
            reportedValues[uri] = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
    }
}

StatePtr Lv2Instance::saveState()
{
    // No directories are given for files. lilv asks getPortValue for the port values, with this
    // object as its user data, and the plug-in adds its own state.
    return StatePtr(lilv_state_new_from_instance(plugin, instance, world.getUrids().getMapFeature(), nullptr,
                                                 nullptr, nullptr, nullptr, &Lv2Instance::getPortValue, this,
                                                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data()));
}

void Lv2Instance::restoreState(const LilvState& state)
{
    // The saved port values come back through setPortValue into the members the ports are
    // connected to, so the next run sees them.
    lilv_state_restore(&state, instance, &Lv2Instance::setPortValue, this, 0, features.data());
}

// Gives lilv the address of the member behind a port symbol, not a copy. Any other symbol gets
// null with size and type 0.
const void* Lv2Instance::getPortValue(const char* symbol, void* self, uint32_t* size, uint32_t* type)
{
    auto& host = *static_cast<Lv2Instance*>(self);
    const float* value = nullptr;
    if (std::strcmp(symbol, "enabled") == 0)
        value = &host.enabled;
    else if (std::strcmp(symbol, "freeWheeling") == 0)
        value = &host.freeWheeling;

    *size = value != nullptr ? sizeof(float) : 0;
    *type = value != nullptr ? host.world.getUrids().map(LV2_ATOM__Float) : 0;
    return value;
}

void Lv2Instance::setPortValue(const char* symbol, void* self, const void* value, uint32_t size,
                               uint32_t type)
{
    auto& host = *static_cast<Lv2Instance*>(self);
    // Anything but a 4-byte float is ignored, which leaves the current value in place.
    if (size != sizeof(float) || type != host.world.getUrids().map(LV2_ATOM__Float))
        return;

    float number = 0.0f;
    // Copied byte by byte because the pointer comes without a promise of alignment for a float.
    std::memcpy(&number, value, sizeof(float));
    if (std::strcmp(symbol, "enabled") == 0)
        host.enabled = number;
    else if (std::strcmp(symbol, "freeWheeling") == 0)
        host.freeWheeling = number;
}

//==============================================================================
Lv2X11Ui::Lv2X11Ui(Lv2World& world, const LilvPlugin* plugin, Lv2Instance& instance)
{
    // An early return here still leaves a complete object, so the destructor runs and frees
    // whatever was reached. That is why each resource goes into its member as soon as it exists.
    auto* x = XOpenDisplay(nullptr);
    if (x == nullptr)
    {
        error = "no X display (run under xvfb-run)";
        return;
    }
    display = x;
    parentWindow = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1024, 640, 0, 0, 0);
    XMapWindow(x, parentWindow);
    // Xlib holds requests back in a buffer. A UI may open its own connection to the server, which
    // must already know this window before a child is put in it.
    XFlush(x);

    // The UI the bundle declares for this plug-in, of the class an X11 host embeds.
    const LilvUI* found = nullptr;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH(uis, i, uis)
    {
        const LilvUI* ui = lilv_uis_get(uis, i);
        // The search goes on after a match, so with several X11 UIs the last one listed is used.
        if (lilv_ui_is_a(ui, world.node(LV2_UI__X11UI)))
            found = ui;
    }
    if (found == nullptr)
    {
        lilv_uis_free(uis);
        error = "the bundle declares no X11 UI";
        return;
    }

    // The UI found belongs to the collection, so its URI and both paths are copied out before the
    // collection is freed. The two paths are lilv's allocations, released with lilv_free.
    const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(found));
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(found)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(found)), nullptr);
    lilv_uis_free(uis);

    library = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    lilv_free(binary);
    if (library == nullptr)
    {
        lilv_free(bundle);
        error = std::string("cannot open the UI binary: ") + dlerror();
        return;
    }

    using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
    const auto getDescriptor = reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    const LV2UI_Descriptor* ui = nullptr;
    // Descriptors are numbered from 0 and a null ends them. The loop therefore leaves ui null both
    // when no URI matches and when the library lacks the entry function.
    for (uint32_t index = 0; getDescriptor != nullptr && (ui = getDescriptor(index)) != nullptr; ++index)
        if (uiUri == ui->URI)
            break;
    if (ui == nullptr)
    {
        lilv_free(bundle);
        error = "the UI binary has no descriptor for " + uiUri;
        return;
    }
    descriptor = ui;

    LV2UI_Resize resize { this, &Lv2X11Ui::resizeRequested };
    // The window's number itself travels in the data pointer; it is not the address of a variable.
    const LV2_Feature parentFeature { LV2_UI__parent,
                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(parentWindow)) };
    const LV2_Feature mapFeature { LV2_URID__map, world.getUrids().getMapFeature() };
    const LV2_Feature unmapFeature { LV2_URID__unmap, world.getUrids().getUnmapFeature() };
    const LV2_Feature instanceFeature { LV2_INSTANCE_ACCESS_URI, instance.getHandle() };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
    const LV2_Feature* features[] = { &parentFeature, &mapFeature,    &unmapFeature, &instanceFeature,
                                      &idleFeature,   &resizeFeature, nullptr };

    // Port writes from the UI are dropped. It reaches the plug-in through the instance handle
    // instead.
    const auto write = [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
    LV2UI_Widget made = nullptr;
    handle = ui->instantiate(ui, lilv_node_as_uri(lilv_plugin_get_uri(plugin)), bundle, write, this, &made,
                             features);
    widget = made;
    lilv_free(bundle);
    if (handle == nullptr)
        error = "the UI refused to instantiate";
}

// The order matters: cleanup is code inside the library, so it runs before dlclose, and the UI
// leaves its parent window before that window and the connection go.
Lv2X11Ui::~Lv2X11Ui()
{
    if (handle != nullptr)
        static_cast<const LV2UI_Descriptor*>(descriptor)->cleanup(handle);
    if (library != nullptr)
        dlclose(library);
    if (display != nullptr)
    {
        auto* x = static_cast<Display*>(display);
        XDestroyWindow(x, parentWindow);
        XCloseDisplay(x);
    }
}

void Lv2X11Ui::idleFor(int milliseconds)
{
    if (handle == nullptr)
        return;

    const auto* ui = static_cast<const LV2UI_Descriptor*>(descriptor);
    // Both the extension function and the idle interface are optional. A UI without them gets no
    // calls, and the method just waits out the time.
    const auto* idle = ui->extension_data != nullptr
        ? static_cast<const LV2UI_Idle_Interface*>(ui->extension_data(LV2_UI__idleInterface))
        : nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (idle != nullptr)
            idle->idle(handle);
        // The pause bounds the rate: idleFor(200) makes at most 40 idle calls. A time of zero or
        // less makes none.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int Lv2X11Ui::resizeRequested(void* self, int width, int height)
{
    // The size is only noted, and the parent window keeps its own. 0 tells the UI that the request
    // succeeded.
    static_cast<Lv2X11Ui*>(self)->requestedSize = { width, height };
    return 0;
}
} // namespace vandrel::test
