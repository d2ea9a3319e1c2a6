#pragma once

#include "dsp/tuner/TunerAnalyser.h"
#include "plugin/tuner/TunerFeed.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace amp_ui
{
/** Reads the tuner's pitch about 20 times a second on a thread of its own, from what the
    processor's TunerFeed collects, and keeps the latest reading for the editor to show.

    The editor owns one and runs it only while the tuner shows: start it, and switch the
    processor's tuner on, when the tuner appears; stop it, and switch the tuner off, when it
    goes (and before the editor closes, so that no mute outlives the view). A hidden tuner
    thus costs the audio thread one flag per block and nothing else. */
class TunerAnalysisThread : private juce::Thread
{
public:
    static constexpr int kIntervalMs = 50;

    explicit TunerAnalysisThread(TunerFeed& feedToRead);
    ~TunerAnalysisThread() override;

    /** Starts reading afresh (what the ring held before is dropped); nothing when running. */
    void start();

    /** Stops the thread and waits for it; the latest reading becomes no note. */
    void stop();

    bool isRunning() const { return isThreadRunning(); }

    /** The latest reading: note, octave, cents and Hz against the reference pitch, and
        whether it is live, held from a note that has just died away, or no note. Any thread. */
    amp_dsp::tuner::TunerReading getLatestReading() const;

    /** One round of the thread's work (take what the ring holds, read the pitch, publish
        it), for tests that drive it without the thread. */
    void analyseNow();

private:
    void run() override;

    TunerFeed& feed;
    amp_dsp::tuner::TunerAnalyser analyser; // the thread's, or analyseNow's caller's
    std::vector<float> scratch;
    std::uint32_t preparedFor = 0;
    bool prepared = false;

    mutable std::mutex readingLock; // between this thread and the editor's, never the audio thread
    amp_dsp::tuner::TunerReading latest;
};
} // namespace amp_ui
