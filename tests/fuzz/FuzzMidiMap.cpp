// Feeds arbitrary bytes to the MIDI map file reader, as vandrel-render --midi-map reads a
// file. It must never crash, hang or leak; what it keeps must be a map the amp takes whole
// (known controls, learnable controllers, one controller per control) and that reads back
// the same from the text it writes.

#include "plugin/CleanAmpProcessor.h"
#include "plugin/midi/MidiMap.h"

#include <cstdint>
#include <cstdlib>
#include <set>

namespace
{
// Created once and never destroyed: the fuzzer exits through exit(), after JUCE's own
// statics may already be gone.
CleanAmpProcessor& processor()
{
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = new CleanAmpProcessor();
    juce::ignoreUnused(juceInitialiser);
    return *instance;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using amp_ui::midi::MidiMapText;
    auto& midi = processor().getMidi();
    const auto isTarget = [&midi](const juce::String& id) { return midi.isTarget(id); };

    juce::StringArray problems;
    const auto map = MidiMapText::readBytes(data, size, isTarget, problems);
    if (!map.has_value())
        return 0;

    check(map->channel >= 0 && map->channel <= 16);
    std::set<juce::String> targets;
    for (const auto& binding : map->bindings)
    {
        check(amp_ui::midi::isLearnableController(binding.controller) && isTarget(binding.target));
        check(targets.insert(binding.target).second);
    }

    juce::StringArray again;
    check(MidiMapText::read(MidiMapText::write(*map), isTarget, again) == *map && again.isEmpty());

    midi.setMap(*map);
    const auto taken = midi.getMap();
    check(taken.channel == map->channel && taken.bindings.size() == map->bindings.size());
    return 0;
}
