/*
 * Checks that AllocationGuard counts the heap calls of its own thread while it is alive and no
 * others. One test runs small functions that allocate and free and expects both counts to rise.
 * The other two expect zero, for stack work and for a second thread that allocates meanwhile.
 */
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using vandrel::test::AllocationGuard;

// The optimiser may remove an allocation whose pointer never escapes; a volatile sink
// keeps every heap call of the negative controls real.
void* volatile sink = nullptr;

// Sends the pointer through the volatile sink and returns what is read back: the same address, but
// one the compiler cannot tie to the allocation.
template <typename T> T* escape(T* pointer)
{
    sink = pointer;
    return static_cast<T*>(sink);
}

// The negative controls: a guard that misses these would pass every real-time test.
TEST(AllocationGuard, CatchesEveryKindOfHeapCall)
{
    struct Case
    {
        const char* what;
        void (*run)();
    };

    const Case cases[] = {
        { "new/delete", [] { delete escape(new int(1)); } },
        { "new[]/delete[]", [] { delete[] escape(new float[16]); } },
        { "aligned new",
          []
          {
              // An alignment of 64 is above what plain new normally guarantees, so this picks the
              // aligned forms of new and delete.
              struct alignas(64) A
              {
                  float x[16];
              };
              delete escape(new A());
          } },
        { "malloc/free", [] { std::free(escape(std::malloc(8))); } },
        { "calloc/free", [] { std::free(escape(std::calloc(4, 8))); } },
        { "realloc", [] { std::free(escape(std::realloc(escape(std::malloc(4)), 64))); } },
        { "vector growth",
          []
          {
              std::vector<int> v;
              v.push_back(1);
          } },
        { "shared_ptr", [] { auto p = std::make_shared<int>(3); } },
    };

    for (const auto& c : cases)
    {
        AllocationGuard guard;
        c.run();
        EXPECT_GE(guard.allocations(), 1u) << c.what;
        EXPECT_GE(guard.deallocations(), 1u) << c.what;
    }
}

TEST(AllocationGuard, CountsNothingForStackWork)
{
    AllocationGuard guard;
    float buffer[256] {};
    for (int i = 0; i < 256; ++i)
        buffer[i] = static_cast<float>(i) * 0.5f;
    EXPECT_EQ(buffer[255], 127.5f);
    EXPECT_EQ(guard.heapCalls(), 0u);
}

TEST(AllocationGuard, IgnoresOtherThreads)
{
    std::atomic<int> phase { 0 };
    std::thread worker(
        [&phase]
        {
            while (phase.load() == 0)
                std::this_thread::yield();
            std::vector<int> v(1000, 1);
            phase.store(2);
        });

    {
        // Made after the worker, since starting a std::thread can allocate on this thread. The
        // phase goes from 0 to 1 to 2, so the worker's vector is allocated between this line and
        // the check.
        AllocationGuard guard;
        phase.store(1);
        while (phase.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ(guard.heapCalls(), 0u);
    }

    worker.join();
}
} // namespace
