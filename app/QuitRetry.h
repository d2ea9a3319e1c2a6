#pragma once

#include <juce_core/juce_core.h>

namespace amp_ui::QuitRetry
{
/** How long cancelled dialogs are given to close before the quit is asked for again. */
inline constexpr int kRetryDelayMs = 100;

/** The longest a quit waits for dialogs, from its first request. */
inline constexpr juce::uint32 kGiveUpMs = 400;

/** Whether a quit request asks again after kRetryDelayMs rather than quitting now: only when
    it has just cancelled open dialogs (so that what they do on closing runs first), and
    only until kGiveUpMs after the first request, however often dialogs come back. A quit
    with no dialog open never waits. */
bool shouldRetry(bool cancelledDialogs, juce::uint32 msSinceFirstRequest) noexcept;
} // namespace amp_ui::QuitRetry
