/*
 * Checks that signals caught by a SignalHandOff reach its callback later, on the JUCE message
 * thread, and that its end puts the earlier handlers back. Both tests send real signals to their
 * own process, and the callback runs only while the test pumps messages.
 */
#include "app/SignalHandOff.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace
{
using amp_ui::SignalHandOff;
using vandrel::test::pumpMessagesUntil;

TEST(SignalHandOff, SignalsArriveOnTheMessageThreadInOrder)
{
    std::vector<int> received;
    bool onMessageThread = true;
    {
        SignalHandOff handOff({ SIGUSR1, SIGUSR2 },
                              [&](int signalNumber)
                              {
                                  onMessageThread = onMessageThread
                                      && juce::MessageManager::getInstance()->isThisTheMessageThread();
                                  received.push_back(signalNumber);
                              });
        ASSERT_TRUE(handOff.isActive());

        // raise returns only after the handler has run, so SIGUSR2 is noted before the other
        // thread sends SIGUSR1. The expected order is that of arrival.
        raise(SIGUSR2);
        std::thread([] { kill(getpid(), SIGUSR1); }).join(); // from another thread, as a desktop's would land
        EXPECT_TRUE(received.empty()) << "nothing runs inside the handler";

        EXPECT_TRUE(pumpMessagesUntil([&] { return received.size() == 2; }, 2000));
    }
    EXPECT_EQ(received, (std::vector<int> { SIGUSR2, SIGUSR1 }));
    EXPECT_TRUE(onMessageThread);
}

volatile sig_atomic_t previousHandlerCalls = 0;
void countCall(int)
{
    previousHandlerCalls = previousHandlerCalls + 1;
}

TEST(SignalHandOff, RestoresTheHandlersItReplaced)
{
    struct sigaction counting = {};
    counting.sa_handler = countCall;
    sigemptyset(&counting.sa_mask);
    struct sigaction original = {};
    // original keeps whatever handled SIGUSR2 before the test, and the last line puts it back for
    // the tests that follow.
    sigaction(SIGUSR2, &counting, &original);

    int handedOff = 0;
    {
        SignalHandOff handOff({ SIGUSR2 }, [&](int) { ++handedOff; });
        raise(SIGUSR2);
        EXPECT_TRUE(pumpMessagesUntil([&] { return handedOff == 1; }, 2000));
        EXPECT_EQ(previousHandlerCalls, 0);
    }
    // handOff is gone, so the signal must reach countCall again.
    raise(SIGUSR2);
    vandrel::test::pumpMessages(20);

    EXPECT_EQ(handedOff, 1);
    EXPECT_EQ(previousHandlerCalls, 1);
    sigaction(SIGUSR2, &original, nullptr);
}
} // namespace
