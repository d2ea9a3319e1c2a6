#include "plugin/CleanAmpProcessor.h"
#include "plugin/ParameterIDs.h"
#include "plugin/RestoreAnnouncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
namespace ids = amp_ui::ParameterIDs;

/** Counts the changes a parameter tells its listeners of, and notes the thread of the last. */
struct Announcements final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override
    {
        const std::lock_guard guard(lock);
        ++count;
        lastThread = std::this_thread::get_id();
    }
    void parameterGestureChanged(int, bool) override { }

    std::mutex lock;
    int count = 0;
    std::thread::id lastThread;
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
            : c.meanwhile == Meanwhile::newer                    ? newer
                                                                 : restored;
        Announcements heard;
        volume.addListener(&heard);

        int before = 0;
        {
            amp_ui::RestoreAnnouncer announcer;
            announcer.announce({ { &volume, stale, restored } });
            volume.setValueNotifyingHost(meanwhile);
            {
                const std::lock_guard guard(heard.lock);
                before = heard.count;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5 * amp_ui::RestoreAnnouncer::kSettleMs));
        }

        EXPECT_EQ(volume.getValue(), c.meanwhile == Meanwhile::newer ? newer : restored);
        const std::lock_guard guard(heard.lock);
        EXPECT_EQ(heard.count - before, c.announced ? 1 : 0);
        if (c.announced)
        {
            EXPECT_NE(heard.lastThread, std::this_thread::get_id()) << "from the announcer's thread";
        }
        volume.removeListener(&heard);
    }
}
} // namespace
