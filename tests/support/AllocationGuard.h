#pragma once

#include <cstddef>

namespace vandrel::test
{
/** Counts the heap allocations and frees that the current thread makes while the guard
    is alive: every form of operator new and delete and the malloc family (malloc, calloc,
    realloc, free, posix_memalign, aligned_alloc, memalign, valloc).

    Only the test binaries link the interposed allocator, so the shipped code is not
    affected. Guards may nest; each sees what happened during its own lifetime. */
class AllocationGuard
{
public:
    AllocationGuard() noexcept;
    ~AllocationGuard();

    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;

    std::size_t allocations() const noexcept;
    std::size_t deallocations() const noexcept;

    /** Allocations plus deallocations: zero means the scope never touched the heap. */
    std::size_t heapCalls() const noexcept { return allocations() + deallocations(); }

private:
    std::size_t allocationsAtStart;
    std::size_t deallocationsAtStart;
};

/** True when this build counts allocations (every build except ones whose sanitizer
    owns the allocator without offering hooks). */
bool allocationCountingAvailable() noexcept;
} // namespace vandrel::test

/** Runs the statement and fails the test when it allocated or freed on this thread. */
#define EXPECT_NO_HEAP_CALLS(statement)                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        ::vandrel::test::AllocationGuard vandrelAllocationGuard_;                                            \
        statement;                                                                                           \
        EXPECT_EQ(vandrelAllocationGuard_.allocations(), 0u) << "allocated in: " #statement;                 \
        EXPECT_EQ(vandrelAllocationGuard_.deallocations(), 0u) << "freed in: " #statement;                   \
    } while (false)
