#include "plugin/state/RestoreAnnouncer.h"
#include "plugin/CleanAmpProcessor.h"
#include "plugin/parameters/ParameterIDs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
namespace ids = amp_ui::ParameterIDs;

/** Counts the changes a parameter tells its listeners of, and notes the thread of the last. */
struct Announcements final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override
    {
        lastThread = std::this_thread::get_id();
        ++count;
    }
    void parameterGestureChanged(int, bool) override { }

    std::atomic<int> count { 0 };
    std::atomic<std::thread::id> lastThread;
};

TEST(RestoreAnnouncerThreads, TellsTheRestoredValueFromItsOwnThreadUnlessANewerOneCame)
{
    // A restore set VOLUME from 5.0 to 7.7. When the announcement is due the parameter holds
    // the restored value, the stale one from before (a host sending back what it had
    // queued), or a newer one, which stays.
    enum class Meanwhile
    {
        restored,
        stale,
        newer,
    };
    struct Case
    {
        const char* what;
        Meanwhile meanwhile;
        bool announced;
    };
    const Case cases[] = {
        { "unchanged since", Meanwhile::restored, true },
        { "the value from before came back", Meanwhile::stale, true },
        { "a newer change", Meanwhile::newer, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CleanAmpProcessor processor;
        auto& volume = *processor.apvts.getParameter(ids::cleanVolume);
        // The values as the parameter holds them (on its 0.01 steps).
        const auto held = [&](float value)
        {
            volume.setValueNotifyingHost(volume.convertTo0to1(value));
            return volume.getValue();
        };
        const float stale = held(5.0f), newer = held(3.0f), restored = held(7.7f);
        const float meanwhile = c.meanwhile == Meanwhile::stale ? stale
            : c.meanwhile == Meanwhile::newer                   ? newer
                                                                : restored;
        Announcements heard;
        volume.addListener(&heard);

        int before = 0;
        {
            amp_ui::RestoreAnnouncer announcer;
            announcer.announce({ { &volume, stale, restored } });
            volume.setValueNotifyingHost(meanwhile);
            before = heard.count;
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * amp_ui::RestoreAnnouncer::kSettleMs));
        }

        EXPECT_EQ(volume.getValue(), c.meanwhile == Meanwhile::newer ? newer : restored);
        volume.removeListener(&heard);
        EXPECT_EQ(heard.count - before, c.announced ? 1 : 0);
        if (c.announced)
        {
            EXPECT_NE(heard.lastThread.load(), std::this_thread::get_id()) << "from the announcer's thread";
        }
    }
}
} // namespace
