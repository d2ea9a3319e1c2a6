#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** What the amp keeps of its MIDI set-up: the channel it listens on and, for each control a
    pedal drives, the controller number that drives it. It belongs to the rig, not to a
    sound: the saved state keeps it, presets and the A/B sides do not. */
namespace amp_ui::midi
{
/** Listening on every channel. */
inline constexpr int kAnyChannel = 0;
inline constexpr int kNumChannels = 16;

/** Whether a control can be driven by this controller number: every one but bank select
    (0 and 32), which foot controllers send before a program change, and the channel-mode
    messages (120 to 127: all notes off, reset all controllers and the like), which hosts
    send by themselves, on every channel, when their transport stops. */
bool isLearnableController(int controller) noexcept;

struct MidiMap
{
    struct Binding
    {
        int controller = 0; // 0 to 127, learnable
        juce::String target; // a parameter ID, or the name of another control ("tuner")

        bool operator==(const Binding& other) const
        {
            return controller == other.controller && target == other.target;
        }
    };

    int channel = kAnyChannel; // kAnyChannel, or 1 to 16
    std::vector<Binding> bindings; // at most one per target

    bool isEmpty() const noexcept { return channel == kAnyChannel && bindings.empty(); }
    bool operator==(const MidiMap& other) const
    {
        return channel == other.channel && bindings == other.bindings;
    }
    bool operator!=(const MidiMap& other) const { return !(*this == other); }
};

/** A channel as the map's files write it: "omni" for any, else 1 to 16. */
juce::String channelToText(int channel);

/** Reads "omni" or a whole number from 1 to 16; false for anything else. */
bool channelFromText(const juce::String& text, int& channel);

/** Reads a controller number (digits only, 0 to 127); false for anything else. */
bool controllerFromText(const juce::String& text, int& controller);

/** The map as a text file, for people to write and read:

        # comments run from a hash to the end of the line; blank lines are ignored
        channel omni            (or 1 to 16; omni, any channel, when the line is missing)
        cc 7 clean_volume       (a controller number, then a parameter ID or "tuner")
        cc 64 cab_bypass

    Reading never fails as a whole: a line that cannot be understood (a word other than
    "channel" or "cc", a controller out of range or not learnable, an unknown control) is
    left out and described in problems ("line 3: ..."), and the rest is kept. A control
    named again takes the later line's controller. */
struct MidiMapText
{
    /** The longest text read; what lies beyond is not looked at. */
    static constexpr int kMaxBytes = 64 * 1024;

    /** isTarget says which control names exist. */
    static MidiMap read(const juce::String& text, const std::function<bool(const juce::String&)>& isTarget,
                        juce::StringArray& problems);

    /** The same from a file's bytes: nothing when they are more than kMaxBytes, or not UTF-8
        text (a zero byte, an invalid or overlong sequence). */
    static std::optional<MidiMap> readBytes(const void* data, size_t size,
                                            const std::function<bool(const juce::String&)>& isTarget,
                                            juce::StringArray& problems);

    static juce::String write(const MidiMap& map);
};
} // namespace amp_ui::midi
