#include "plugin/state/RestoreAnnouncer.h"

namespace amp_ui
{
RestoreAnnouncer::RestoreAnnouncer() : juce::Thread("Vandrel restore announcer") { }

RestoreAnnouncer::~RestoreAnnouncer()
{
    signalThreadShouldExit();
    notify();
    stopThread(2000);
}

void RestoreAnnouncer::announce(std::vector<Change> changes)
{
    {
        const std::lock_guard guard(lock);
        pending = std::move(changes);
    }
    if (!isThreadRunning())
        startThread(juce::Thread::Priority::low);
    notify();
}

void RestoreAnnouncer::run()
{
    while (!threadShouldExit())
    {
        if (!wait(-1))
            continue;

        // Until the host's call has returned the wrapper would drop the announcement; a
        // restore following close behind starts the wait again.
        while (!threadShouldExit() && wait(kSettleMs))
        {
        }
        if (threadShouldExit())
            return;

        std::vector<Change> changes;
        {
            const std::lock_guard guard(lock);
            std::swap(changes, pending);
        }

        for (const auto& change : changes)
        {
            // The value before the restore coming back is the stale change undoing it.
            const float now = change.parameter->getValue();
            if (now == change.after || now == change.before)
                change.parameter->setValueNotifyingHost(change.after);
        }
    }
}
} // namespace amp_ui
