#include "tests/support/BlockingCallGuard.h"

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

// Every function below replaces the one of the same name for the whole test binary: the
// executable's definition comes first in symbol lookup, for our code, JUCE and the C++
// library alike. Each counts the call on the calling thread and forwards to the next
// definition in lookup order, found with dlsym(RTLD_NEXT): glibc's (where libpthread is
// part of libc since 2.34), or in sanitizer builds the sanitizer's own interceptor, which
// must keep seeing every lock for its reports. Calls that glibc makes internally do not go
// through these symbols and are not counted.
//
// Nothing here may lock, allocate through a path that locks, or use a function-local
// static (whose guard can itself take a mutex): the counters are trivially initialised
// thread_locals and the forwarding targets plain atomics.
namespace
{
__attribute__((tls_model("initial-exec"))) thread_local std::size_t tlBlockingCalls = 0;
__attribute__((tls_model("initial-exec"))) thread_local const char* tlLastBlockingCall = nullptr;

inline void noteBlockingCall(const char* name) noexcept
{
    ++tlBlockingCalls;
    tlLastBlockingCall = name;
}

[[noreturn]] void dieUnresolved(const char* name) noexcept
{
    // Straight to the kernel: write itself is one of the functions interposed below.
    static const char prefix[] = "BlockingCallGuard: no next definition of ";
    ::syscall(SYS_write, 2, prefix, sizeof(prefix) - 1);
    ::syscall(SYS_write, 2, name, std::strlen(name));
    ::syscall(SYS_write, 2, "\n", 1);
    std::abort();
}

/** The next definition of name after this executable's, looked up once. Two threads may
    both look it up the first time; they find the same address. */
template <typename Function> Function next(std::atomic<void*>& cache, const char* name) noexcept
{
    void* address = cache.load(std::memory_order_acquire);
    if (address == nullptr)
    {
        address = ::dlsym(RTLD_NEXT, name);
        if (address == nullptr)
            dieUnresolved(name);
        cache.store(address, std::memory_order_release);
    }
    return reinterpret_cast<Function>(address);
}
} // namespace

namespace vandrel::test
{
BlockingCallGuard::BlockingCallGuard() noexcept : callsAtStart(tlBlockingCalls) { }

std::size_t BlockingCallGuard::blockingCalls() const noexcept
{
    return tlBlockingCalls - callsAtStart;
}

const char* BlockingCallGuard::lastBlockingCall() noexcept
{
    return tlLastBlockingCall != nullptr ? tlLastBlockingCall : "none";
}
} // namespace vandrel::test

// One interposer: counts, then forwards its arguments unchanged. THROWS is the noexcept
// of glibc's declaration (or nothing), which a definition has to repeat.
#define VANDREL_INTERPOSE_RETURNING(type, name, THROWS, params, args)                                        \
    namespace                                                                                                \
    {                                                                                                        \
    std::atomic<void*> next_##name { nullptr };                                                              \
    }                                                                                                        \
    extern "C" type name params THROWS                                                                       \
    {                                                                                                        \
        noteBlockingCall(#name);                                                                             \
        using Function = type(*) params;                                                                     \
        return next<Function>(next_##name, #name) args;                                                      \
    }

#define VANDREL_INTERPOSE(name, THROWS, params, args)                                                        \
    VANDREL_INTERPOSE_RETURNING(int, name, THROWS, params, args)

#define VANDREL_NOTHROW noexcept
#define VANDREL_MAYTHROW

VANDREL_INTERPOSE(pthread_mutex_lock, VANDREL_NOTHROW, (pthread_mutex_t * m), (m))
VANDREL_INTERPOSE(pthread_mutex_timedlock, VANDREL_NOTHROW, (pthread_mutex_t * m, const timespec* t), (m, t))
VANDREL_INTERPOSE(pthread_mutex_clocklock, VANDREL_NOTHROW,
                  (pthread_mutex_t * m, clockid_t c, const timespec* t), (m, c, t))

VANDREL_INTERPOSE(pthread_rwlock_rdlock, VANDREL_NOTHROW, (pthread_rwlock_t * l), (l))
VANDREL_INTERPOSE(pthread_rwlock_wrlock, VANDREL_NOTHROW, (pthread_rwlock_t * l), (l))
VANDREL_INTERPOSE(pthread_rwlock_timedrdlock, VANDREL_NOTHROW, (pthread_rwlock_t * l, const timespec* t),
                  (l, t))
VANDREL_INTERPOSE(pthread_rwlock_timedwrlock, VANDREL_NOTHROW, (pthread_rwlock_t * l, const timespec* t),
                  (l, t))
VANDREL_INTERPOSE(pthread_rwlock_clockrdlock, VANDREL_NOTHROW,
                  (pthread_rwlock_t * l, clockid_t c, const timespec* t), (l, c, t))
VANDREL_INTERPOSE(pthread_rwlock_clockwrlock, VANDREL_NOTHROW,
                  (pthread_rwlock_t * l, clockid_t c, const timespec* t), (l, c, t))

VANDREL_INTERPOSE(pthread_spin_lock, VANDREL_NOTHROW, (pthread_spinlock_t * l), (l))
VANDREL_INTERPOSE(pthread_barrier_wait, VANDREL_NOTHROW, (pthread_barrier_t * b), (b))

VANDREL_INTERPOSE(pthread_cond_wait, VANDREL_MAYTHROW, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
VANDREL_INTERPOSE(pthread_cond_timedwait, VANDREL_MAYTHROW,
                  (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t), (c, m, t))
VANDREL_INTERPOSE(pthread_cond_clockwait, VANDREL_MAYTHROW,
                  (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const timespec* t), (c, m, k, t))

VANDREL_INTERPOSE(sem_wait, VANDREL_MAYTHROW, (sem_t * s), (s))
VANDREL_INTERPOSE(sem_timedwait, VANDREL_MAYTHROW, (sem_t * s, const timespec* t), (s, t))
VANDREL_INTERPOSE(sem_clockwait, VANDREL_MAYTHROW, (sem_t * s, clockid_t c, const timespec* t), (s, c, t))

VANDREL_INTERPOSE(pthread_join, VANDREL_MAYTHROW, (pthread_t thread, void** result), (thread, result))

VANDREL_INTERPOSE(nanosleep, VANDREL_MAYTHROW, (const timespec* requested, timespec* remaining),
                  (requested, remaining))
VANDREL_INTERPOSE(clock_nanosleep, VANDREL_MAYTHROW,
                  (clockid_t c, int flags, const timespec* requested, timespec* remaining),
                  (c, flags, requested, remaining))
VANDREL_INTERPOSE(usleep, VANDREL_MAYTHROW, (useconds_t microseconds), (microseconds))

// File calls wait for the disk.
VANDREL_INTERPOSE_RETURNING(ssize_t, read, VANDREL_MAYTHROW, (int fd, void* data, size_t bytes),
                            (fd, data, bytes))
VANDREL_INTERPOSE_RETURNING(ssize_t, write, VANDREL_MAYTHROW, (int fd, const void* data, size_t bytes),
                            (fd, data, bytes))
VANDREL_INTERPOSE_RETURNING(ssize_t, pwrite, VANDREL_MAYTHROW,
                            (int fd, const void* data, size_t bytes, off_t offset), (fd, data, bytes, offset))
VANDREL_INTERPOSE(fsync, VANDREL_MAYTHROW, (int fd), (fd))
VANDREL_INTERPOSE(fdatasync, VANDREL_MAYTHROW, (int fd), (fd))

namespace
{
std::atomic<void*> next_open { nullptr };
}

// open takes its mode only when it creates the file.
extern "C" int open(const char* path, int flags, ...)
{
    noteBlockingCall("open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned int));
        va_end(arguments);
    }
    using Function = int (*)(const char*, int, ...);
    return next<Function>(next_open, "open")(path, flags, mode);
}
