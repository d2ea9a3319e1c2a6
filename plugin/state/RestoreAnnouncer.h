#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>
#include <vector>

namespace amp_ui
{
/** Tells the host, once its call has returned, the values a state restore gave the
    parameters.

    JUCE's VST3 wrapper hands a parameter change made off the message thread to the host at
    the end of the next processed block, and drops every change made while the host
    restores a state. A change queued just before a restore (the program a host selects
    before it sets the state of a reopened project) thus reaches the host after the restore,
    which sets it back as its own: the restored value is lost. The same changes announced
    again from a thread of its own, once the restore is over, take the place of those queued.

    A parameter that has meanwhile moved to a third value keeps it: that change is newer. */
class RestoreAnnouncer : private juce::Thread
{
public:
    struct Change
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        float before = 0.0f, after = 0.0f; // normalised
    };

    RestoreAnnouncer();
    ~RestoreAnnouncer() override;

    /** Announces the changes a little later (the thread starts on the first call); a
        later call before then takes their place. Any thread but the audio thread. */
    void announce(std::vector<Change> changes);

    /** How long after the last call the changes are announced. */
    static constexpr int kSettleMs = 20;

private:
    void run() override;

    std::mutex lock;
    std::vector<Change> pending;
};
} // namespace amp_ui
