#pragma once

#include "tests/support/AllocationGuard.h"
#include "tests/support/BlockingCallGuard.h"

#include <gtest/gtest.h>

/** Runs the statement and fails the test when it touched the heap or called anything that
    can wait on this thread: what an audio callback must never do. */
#define EXPECT_REALTIME_SAFE(statement)                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        ::vandrel::test::AllocationGuard vandrelAllocationGuard_;                                            \
        ::vandrel::test::BlockingCallGuard vandrelBlockingGuard_;                                            \
        statement;                                                                                           \
        EXPECT_EQ(vandrelAllocationGuard_.allocations(), 0u) << "allocated in: " #statement;                 \
        EXPECT_EQ(vandrelAllocationGuard_.deallocations(), 0u) << "freed in: " #statement;                   \
        EXPECT_EQ(vandrelBlockingGuard_.blockingCalls(), 0u)                                                 \
            << "waited (last: " << ::vandrel::test::BlockingCallGuard::lastBlockingCall()                    \
            << ") in: " #statement;                                                                          \
    } while (false)
