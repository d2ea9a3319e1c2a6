/*
 * Decides whether a quit should wait once more for the dialogs it cancelled.
 */
#include "app/QuitRetry.h"

namespace amp_ui::QuitRetry
{
bool shouldRetry(bool cancelledDialogs, juce::uint32 msSinceFirstRequest) noexcept
{
    // The next attempt must still fall within the limit: 300 ms + 100 passes, 301 does not.
    return cancelledDialogs && msSinceFirstRequest + static_cast<juce::uint32>(kRetryDelayMs) <= kGiveUpMs;
}
} // namespace amp_ui::QuitRetry
