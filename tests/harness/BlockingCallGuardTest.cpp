/*
 * Checks that BlockingCallGuard counts calls that can make the current thread wait, and names the
 * last one. A table pairs small functions with the system function each must end in, and every row
 * runs under a guard of its own. Two more tests expect a count of zero: one for try-locks and
 * atomics, one for a mutex locked by another thread while the guard is alive. The expected names
 * depend on how the standard library and JUCE map their classes to pthread and system calls.
 */
#include "tests/support/BlockingCallGuard.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <shared_mutex>
#include <thread>
#include <unistd.h>

namespace
{
using vandrel::test::BlockingCallGuard;

// The negative controls: a guard that misses one of these would pass a real-time test
// whose audio thread waits. Each call returns at once (nothing else holds the lock, the
// semaphore is posted, the waits time out after a millisecond), so none of them waits
// here; the guard counts them all the same, since on an audio thread any of them can.
TEST(BlockingCallGuard, CatchesEveryKindOfWait)
{
    struct Case
    {
        // Printed when a row fails, to tell apart rows that expect the same function, such as the
        // two that end in pthread_mutex_lock.
        const char* what;
        const char* function; // expected as the last blocking call
        void (*run)();
    };

    const Case cases[]
        = { { "std::mutex", "pthread_mutex_lock",
              []
              {
                  std::mutex m;
                  const std::lock_guard<std::mutex> lock(m);
              } },
            { "juce::CriticalSection", "pthread_mutex_lock",
              []
              {
                  juce::CriticalSection section;
                  const juce::ScopedLock lock(section);
              } },
            { "timed mutex", "pthread_mutex_timedlock",
              []
              {
                  std::timed_mutex m;
                  // A system-clock deadline leads to pthread_mutex_timedlock, while try_lock_for
                  // in the next row measures on the steady clock and leads to
                  // pthread_mutex_clocklock. Both are needed to cover std::timed_mutex.
                  if (m.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(1)))
                      m.unlock();
              } },
#if !defined(__SANITIZE_THREAD__)
            // ThreadSanitizer does not intercept pthread_mutex_clocklock, misses the lock and
            // then reports the unlock.
            { "timed mutex on the steady clock", "pthread_mutex_clocklock",
              []
              {
                  std::timed_mutex m;
                  if (m.try_lock_for(std::chrono::milliseconds(1)))
                      m.unlock();
              } },
#endif
            { "shared_mutex, shared", "pthread_rwlock_rdlock",
              []
              {
                  std::shared_mutex m;
                  const std::shared_lock<std::shared_mutex> lock(m);
              } },
            { "shared_mutex, exclusive", "pthread_rwlock_wrlock",
              []
              {
                  std::shared_mutex m;
                  const std::unique_lock<std::shared_mutex> lock(m);
              } },
            { "spin lock", "pthread_spin_lock",
              []
              {
                  pthread_spinlock_t lock;
                  pthread_spin_init(&lock, PTHREAD_PROCESS_PRIVATE);
                  pthread_spin_lock(&lock);
                  pthread_spin_unlock(&lock);
                  pthread_spin_destroy(&lock);
              } },
            { "condition variable", "pthread_cond_clockwait",
              []
              {
                  std::mutex m;
                  std::condition_variable c;
                  std::unique_lock<std::mutex> lock(m);
                  // Nobody notifies, so this ends by timeout after a millisecond. Locking m has
                  // already counted as a blocking call, which is why the table compares the last
                  // call and asks for at least one, not exactly one.
                  c.wait_for(lock, std::chrono::milliseconds(1));
              } },
            { "juce::WaitableEvent", "pthread_cond_clockwait",
              []
              {
                  juce::WaitableEvent event;
                  event.wait(1);
              } },
            { "semaphore", "sem_wait",
              []
              {
                  sem_t semaphore;
                  // The initial value is 1, so sem_wait takes it down to 0 and returns without
                  // waiting.
                  sem_init(&semaphore, 0, 1);
                  sem_wait(&semaphore);
                  sem_destroy(&semaphore);
              } },
            { "thread join", "pthread_join", [] { std::thread([] {}).join(); } },
            { "sleep", "nanosleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(10)); } },
            { "juce::Thread::sleep", "nanosleep", [] { juce::Thread::sleep(0); } },
            { "usleep", "usleep", [] { ::usleep(1); } },
            { "write", "write", [] { [[maybe_unused]] const auto n = ::write(-1, "x", 1); } },
            { "pwrite", "pwrite", [] { [[maybe_unused]] const auto n = ::pwrite(-1, "x", 1, 0); } },
            { "read", "read",
              []
              {
                  char c = 0;
                  [[maybe_unused]] const auto n = ::read(-1, &c, 1);
              } },
            { "fsync", "fsync", [] { ::fsync(-1); } },
            { "fdatasync", "fdatasync", [] { ::fdatasync(-1); } },
            { "open", "open", [] { ::close(::open("/nonexistent/vandrel", O_RDONLY)); } },
            { "juce::FileOutputStream", "open",
              [] { juce::FileOutputStream stream(juce::File("/nonexistent/vandrel/file")); } },
          };

    for (const auto& c : cases)
    {
        // A fresh guard for each row keeps one row's calls out of the next one's count.
        BlockingCallGuard guard;
        c.run();
        EXPECT_GE(guard.blockingCalls(), 1u) << c.what;
        EXPECT_STREQ(BlockingCallGuard::lastBlockingCall(), c.function) << c.what;
    }
}

TEST(BlockingCallGuard, TryLocksAndAtomicsAreFine)
{
    std::mutex mutex;
    std::shared_mutex shared;
    juce::SpinLock spin;
    std::atomic<int> counter { 0 };

    BlockingCallGuard guard;
    if (mutex.try_lock())
        mutex.unlock();
    if (shared.try_lock_shared())
        shared.unlock_shared();
    {
        const juce::SpinLock::ScopedTryLockType lock(spin);
        // Adds 1 if the spin lock was taken and 2 if not, so the counter of 1 checked below shows
        // that the try-lock really succeeded and was not merely skipped.
        counter.fetch_add(lock.isLocked() ? 1 : 2);
    }
    EXPECT_EQ(counter.load(), 1);
    EXPECT_EQ(guard.blockingCalls(), 0u);
}

TEST(BlockingCallGuard, IgnoresOtherThreads)
{
    std::mutex mutex;
    std::atomic<int> phase { 0 };
    std::thread worker(
        [&]
        {
            while (phase.load() == 0)
                std::this_thread::yield();
            {
                // The inner scope releases the mutex before the phase becomes 2, so both lock and
                // unlock happen while the other thread's guard is alive.
                const std::lock_guard<std::mutex> lock(mutex);
            }
            phase.store(2);
        });

    {
        BlockingCallGuard guard;
        phase.store(1);
        // Spins with yield because a mutex, condition variable or sleep here would count against
        // this thread's own guard.
        while (phase.load() != 2)
            std::this_thread::yield();
        EXPECT_EQ(guard.blockingCalls(), 0u);
    }

    // Joining is itself a counted call, so it waits until the guard's scope has closed.
    worker.join();
}
} // namespace
