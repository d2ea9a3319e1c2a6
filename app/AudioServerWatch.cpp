/*
 * Moves between playing and stopped, one step per tick(): a closed JACK device that is still
 * current enters the stopped state, and a reopened or different device leaves it.
 */
#include "app/AudioServerWatch.h"

namespace amp_ui
{
namespace
{
constexpr const char* kJack = "JACK";
} // namespace

bool AudioServerWatch::tick()
{
    const bool onJack = devices.getCurrentTypeName() == kJack;
    if (!stopped)
    {
        if (!onJack || !devices.hasCurrentDevice() || devices.isCurrentDeviceOpen())
            return false;
        stopped = true;
        ticksUntilScan = kTicksPerScan;
        devices.closeDevice();
        return true;
    }

    // Another type, or a device opened from the settings dialog.
    if (!onJack || devices.isCurrentDeviceOpen())
    {
        stopped = false;
        return true;
    }

    // With kTicksPerScan at 4, three ticks return here and the fourth scans.
    if (--ticksUntilScan > 0)
        return false;
    ticksUntilScan = kTicksPerScan;

    if (devices.scanOutputDevices(kJack).isEmpty())
        return false;
    devices.reopenLastDevice();
    if (!devices.isCurrentDeviceOpen())
        return false;
    stopped = false;
    return true;
}
} // namespace amp_ui
