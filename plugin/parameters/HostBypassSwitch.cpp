/*
 * Passes a port write on to the bypass only when its state is new: writes of 1, 1, 0 reach it at
 * most twice.
 */
#include "plugin/parameters/HostBypassSwitch.h"

namespace amp_ui
{
void HostBypassSwitch::setValue(float newValue)
{
    const auto written = newValue >= 0.5f ? PortState::bypassed : PortState::enabled;
    if (written == port)
        return;
    port = written;

    const float target = written == PortState::bypassed ? 1.0f : 0.0f;
    if (bypass.getValue() != target)
        bypass.setValueNotifyingHost(target);
}
} // namespace amp_ui
