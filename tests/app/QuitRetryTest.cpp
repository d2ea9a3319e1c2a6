#include "app/QuitRetry.h"

#include <gtest/gtest.h>

namespace
{
namespace QuitRetry = amp_ui::QuitRetry;

TEST(QuitRetry, WaitsOnlyForDialogsItClosedAndNoLongerThanTheBound)
{
    struct Case
    {
        bool cancelledDialogs;
        juce::uint32 msSinceFirstRequest;
        bool retry;
    };
    const Case cases[] = {
        { false, 0, false }, // nothing open: quit at once
        { false, 250, false },
        { true, 0, true }, // a menu was open: its closing runs first
        { true, QuitRetry::kGiveUpMs - QuitRetry::kRetryDelayMs, true },
        { true, QuitRetry::kGiveUpMs - QuitRetry::kRetryDelayMs + 1, false }, // a retry would pass the bound
        { true, 5000, false }, // a dialog that keeps coming back does not hold the quit
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuitRetry::shouldRetry(c.cancelledDialogs, c.msSinceFirstRequest), c.retry)
            << c.cancelledDialogs << " after " << c.msSinceFirstRequest << " ms";

    // Retried every kRetryDelayMs while dialogs keep coming back, a quit ends within the bound.
    juce::uint32 waited = 0;
    while (QuitRetry::shouldRetry(true, waited))
        waited += QuitRetry::kRetryDelayMs;
    EXPECT_LE(waited, QuitRetry::kGiveUpMs);
    EXPECT_GT(waited, 0u);
}
} // namespace
