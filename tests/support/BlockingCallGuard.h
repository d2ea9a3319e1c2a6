#pragma once

#include <cstddef>

namespace vandrel::test
{
/** Counts the calls that can make the current thread wait, while the guard is alive:
    locking a pthread mutex, read-write lock or spin lock (plain, timed or clocked),
    waiting on a condition variable, a semaphore or a barrier, joining a thread, sleeping
    (nanosleep, clock_nanosleep, usleep), and the file calls that wait for a disk (open,
    read, write, pwrite, fsync, fdatasync). Try-locks and atomics never wait and
    are not counted; an uncontended lock is, since nothing promises that it stays so.

    The test binaries interpose these functions and forward to the next definition (the C
    library's, or a sanitizer's interceptor in sanitizer builds), so the shipped code is
    not affected. Guards may nest; each sees what happened during its own lifetime. */
class BlockingCallGuard
{
public:
    BlockingCallGuard() noexcept;

    BlockingCallGuard(const BlockingCallGuard&) = delete;
    BlockingCallGuard& operator=(const BlockingCallGuard&) = delete;

    std::size_t blockingCalls() const noexcept;

    /** The name of the last blocking function this thread called, for messages; "none"
        when it never called one. */
    static const char* lastBlockingCall() noexcept;

private:
    std::size_t callsAtStart;
};
} // namespace vandrel::test

/** Runs the statement and fails the test when it called anything on this thread that
    can wait. */
#define EXPECT_NO_BLOCKING_CALLS(statement)                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        ::vandrel::test::BlockingCallGuard vandrelBlockingGuard_;                                            \
        statement;                                                                                           \
        EXPECT_EQ(vandrelBlockingGuard_.blockingCalls(), 0u)                                                 \
            << "waited (last: " << ::vandrel::test::BlockingCallGuard::lastBlockingCall()                    \
            << ") in: " #statement;                                                                          \
    } while (false)
