#pragma once

#include "app/AudioDeviceControl.h"

namespace amp_ui
{
/** Notices when the JACK server the program plays through has stopped, and reconnects when
    one answers again.

    JUCE's JACK device, when its server dies, closes itself but stays the current device,
    reading 0 Hz and 0 samples, and nothing says why. The watch then closes it (keeping its
    setup), reports the server as stopped until a device plays again, and looks for a server
    about once a second, reopening the same setup when one answers. A device the user picks
    meanwhile ends the watch as well. Message thread; tick() from a timer. */
class AudioServerWatch
{
public:
    static constexpr const char* kStoppedText = "JACK server stopped";

    explicit AudioServerWatch(AudioDeviceControl& devicesToWatch) : devices(devicesToWatch) { }

    /** Looks at the device; true when isServerStopped() changed. */
    bool tick();

    bool isServerStopped() const noexcept { return stopped; }

    /** Ticks between two looks for a returned server. */
    static constexpr int kTicksPerScan = 4;

private:
    AudioDeviceControl& devices;
    bool stopped = false;
    int ticksUntilScan = 0;
};
} // namespace amp_ui
