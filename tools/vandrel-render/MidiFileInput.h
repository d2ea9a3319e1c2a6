#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace amp_render
{
/** One program change or controller of a MIDI file, at its time. */
struct TimedMidiEvent
{
    double seconds = 0.0; // from the file's start
    std::array<juce::uint8, 3> bytes {}; // status, then one (program change) or two data bytes
    int size = 0;
};

/** The program changes and controllers of a standard MIDI file (type 0, 1 or 2, any number
    of tracks merged), in time order, with times in seconds through the file's tempo map (or
    its SMPTE time base); notes and everything else are left out. Or why the file cannot be
    read. */
struct MidiFileInput
{
    /** Pedal moves for a long song take some tens of kilobytes; a file beyond this is not
        read at all. */
    static constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

    std::vector<TimedMidiEvent> events;
    std::string error; // for a file: one line naming it

    static MidiFileInput read(const juce::File& file);

    /** The same from bytes in memory; error then says only what is wrong. */
    static MidiFileInput parse(const void* data, std::size_t size);
};
} // namespace amp_render
