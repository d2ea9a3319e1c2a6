/*
 * Drains the feed's ring into the analyser at intervals on a low-priority thread and publishes
 * each result under readingLock. The analyser, scratch and prepared state have no lock, so
 * analyseNow must not be called while the thread runs. start can reset that state because it
 * returns early when the thread is already running.
 */
#include "plugin/tuner/TunerAnalysisThread.h"

namespace amp_ui
{
namespace
{
constexpr std::size_t kScratchSamples = 8192;
constexpr int kStopTimeoutMs = 2000;
} // namespace

TunerAnalysisThread::TunerAnalysisThread(TunerFeed& feedToRead)
    : juce::Thread("Brindle_Tuner"), feed(feedToRead), scratch(kScratchSamples)
{
}

TunerAnalysisThread::~TunerAnalysisThread()
{
    stop();
}

void TunerAnalysisThread::start()
{
    if (isThreadRunning())
        return;

    feed.getRing().discardAll();
    feed.getRing().takeDropped();
    prepared = false;
    {
        const std::lock_guard guard(readingLock);
        latest = {};
    }
    startThread(juce::Thread::Priority::low);
}

void TunerAnalysisThread::stop()
{
    // The reading is cleared after the join, or a last round could publish over the empty one.
    stopThread(kStopTimeoutMs);
    const std::lock_guard guard(readingLock);
    latest = {};
}

amp_dsp::tuner::TunerReading TunerAnalysisThread::getLatestReading() const
{
    const std::lock_guard guard(readingLock);
    return latest;
}

void TunerAnalysisThread::run()
{
    while (!threadShouldExit())
    {
        analyseNow();
        wait(kIntervalMs);
    }
}

void TunerAnalysisThread::analyseNow()
{
    auto& ring = feed.getRing();

    // A new rate, or a gap in the stream, starts the analysis afresh.
    const auto preparation = feed.getPreparation();
    if (!prepared || preparation != preparedFor)
    {
        // The counter was read before the rate, the reverse of the order in TunerFeed::prepare: a
        // prepare landing in between leaves an old count here, so the next round prepares again.
        analyser.prepare(feed.getSampleRate());
        ring.discardAll();
        ring.takeDropped();
        preparedFor = preparation;
        prepared = true;
    }
    if (ring.takeDropped() > 0)
        analyser.reset();

    for (std::size_t count; (count = ring.read(scratch.data(), scratch.size())) > 0;)
        analyser.push(scratch.data(), count);

    analyser.setReferenceHz(feed.getReferenceHz());
    const auto reading = analyser.analyse();

    const std::lock_guard guard(readingLock);
    latest = reading;
}
} // namespace amp_ui
