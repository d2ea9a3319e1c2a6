/*
 * Counts heap calls per thread and lets a guard report how many happened since it was built. Both
 * counters only ever grow: a guard copies them at construction and subtracts the copies when
 * asked, so nested guards don't disturb each other. Two alternative sources feed the counters,
 * chosen at compile time: hooks registered with the sanitizer, or replacements for the malloc
 * family that count and then forward to glibc. In the second case operator new and delete are also
 * replaced and routed through those functions.
 */
#include "tests/support/AllocationGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

// Per-thread counters, trivially initialised so that touching them from inside the
// allocator never allocates. initial-exec keeps the access free of __tls_get_addr.
namespace
{
__attribute__((tls_model("initial-exec"))) thread_local std::size_t tlAllocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t tlDeallocations = 0;

// Runs inside the allocator, so anything here that allocated would re-enter it and recurse.
inline void noteAllocation() noexcept
{
    ++tlAllocations;
}
inline void noteDeallocation() noexcept
{
    ++tlDeallocations;
}
} // namespace

namespace vandrel::test
{
// The snapshot belongs to the constructing thread. Reading the guard from another thread would
// subtract it from unrelated counters.
AllocationGuard::AllocationGuard() noexcept
    : allocationsAtStart(tlAllocations), deallocationsAtStart(tlDeallocations)
{
}

AllocationGuard::~AllocationGuard() = default;

std::size_t AllocationGuard::allocations() const noexcept
{
    // With 5 at the start and 8 now, the result is 3.
    return tlAllocations - allocationsAtStart;
}
std::size_t AllocationGuard::deallocations() const noexcept
{
    return tlDeallocations - deallocationsAtStart;
}

bool allocationCountingAvailable() noexcept
{
    // Constant because both branches below feed the counters.
    return true;
}
} // namespace vandrel::test

#if defined(VANDREL_SANITIZER_BUILD)

// The sanitizer owns malloc and operator new; it reports every allocation and free
// (both C and C++) through these hooks instead. Declared here because GCC does not
// install the sanitizer interface headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace
{
void mallocHook(const volatile void*, std::size_t)
{
    noteAllocation();
}
void freeHook(const volatile void* pointer)
{
    // Freeing null releases nothing, so it is not counted; the interposed free keeps the same
    // rule.
    if (pointer != nullptr)
        noteDeallocation();
}

// Registration is a side effect of initialising this constant, so heap calls made earlier during
// start-up are not seen by the hooks.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
} // namespace

#else

// glibc's own entry points, which the interposed functions forward to.
extern "C"
{
    // Forwarding to malloc by its ordinary name would call the replacement again without end.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);
    void* __libc_memalign(std::size_t, std::size_t);
    void* __libc_valloc(std::size_t);
    void* __libc_pvalloc(std::size_t);
}

extern "C"
{
    void* malloc(std::size_t size)
    {
        // Counted before forwarding, so an attempt that fails still counts.
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    // Resizing a block counts as one allocation and one free, even if it stays in place. With a
    // null pointer it acts as malloc and counts only the allocation.
    void* realloc(void* pointer, std::size_t size)
    {
        noteAllocation();
        if (pointer != nullptr)
            noteDeallocation();
        return __libc_realloc(pointer, size);
    }

    void free(void* pointer)
    {
        if (pointer != nullptr)
            noteDeallocation();
        __libc_free(pointer);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        // Zero is tested first because it would pass the bit test. 24 & 23 is 16, so 24 is
        // refused; 4 is a power of two but fails the next check where pointers take 8 bytes.
        const bool powerOfTwo = alignment != 0 && (alignment & (alignment - 1)) == 0;
        // A refused alignment returns before the count and leaves *result untouched.
        if (!powerOfTwo || alignment % sizeof(void*) != 0)
            return EINVAL;

        noteAllocation();
        void* pointer = __libc_memalign(alignment, size);
        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    void* valloc(std::size_t size)
    {
        noteAllocation();
        return __libc_valloc(size);
    }

    void* pvalloc(std::size_t size)
    {
        noteAllocation();
        return __libc_pvalloc(size);
    }
} // extern "C"

// operator new and delete go through the functions above, so they count once.
namespace
{
void* allocateOrThrow(std::size_t size)
{
    // malloc(0) may return null, which would look like failure here, so an empty request asks for
    // one byte.
    if (void* pointer = std::malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment)
{
    void* pointer = nullptr;
    // posix_memalign refuses alignments smaller than a pointer, so an alignment of 4 is raised to
    // 8 on a 64-bit build.
    if (posix_memalign(&pointer, std::max(static_cast<std::size_t>(alignment), sizeof(void*)),
                       size == 0 ? 1 : size)
        == 0)
        return pointer;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
// Reports failure by returning null, so it cannot share the throwing helper.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    void* pointer = nullptr;
    return posix_memalign(&pointer, std::max(static_cast<std::size_t>(alignment), sizeof(void*)),
                          size == 0 ? 1 : size)
            == 0
        ? pointer
        : nullptr;
}

// Delegates to the single-object form, which makes the one counted call.
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept
{
    return operator new(size, alignment, tag);
}

// Every form of new here gets its memory from the malloc family, so each delete can hand it to
// free, which needs neither size nor alignment.
void operator delete(void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    std::free(pointer);
}
// Called by the language when a constructor throws during a nothrow new.
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    std::free(pointer);
}
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(pointer);
}
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(pointer);
}

#endif
