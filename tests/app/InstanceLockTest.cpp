/*
 * Checks the lock that keeps one program instance per settings file, using real files in a
 * temporary folder and a real child process. The tests cover who holds the lock, how the holder's
 * process id is read back from the file, and which processes may be signalled.
 */
#include "app/InstanceLock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using amp_ui::InstanceLock;

class InstanceLockTest : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    // createTempFile only picks a name, so neither this folder nor "config" exists until a lock
    // makes it. lockFile is built from this member and must be declared after it.
    juce::File folder { juce::File::createTempFile("vandrel-lock-test") };
    juce::File lockFile { folder.getChildFile("config/Vandrel Clean.settings.lock") };
};

TEST_F(InstanceLockTest, OneHolderPerFileUntilItLetsGo)
{
    {
        const InstanceLock first(lockFile);
        ASSERT_TRUE(first.isHeld()) << "the missing folder is made";

        // Both objects live in one process, so a lock that only shut out other processes would
        // fail here.
        const InstanceLock second(lockFile);
        EXPECT_FALSE(second.isHeld());
        EXPECT_EQ(second.getHolderProcessId(), static_cast<int>(getpid()));

        const InstanceLock elsewhere(folder.getChildFile("other.lock"));
        EXPECT_TRUE(elsewhere.isHeld()) << "another settings file is another program";
    }

    const InstanceLock afterwards(lockFile);
    EXPECT_TRUE(afterwards.isHeld());
}

TEST_F(InstanceLockTest, AGarbledProcessIdIsNotTrusted)
{
    // Nothing, letters, a negative number and a number too large for an int must all read as 0,
    // while the lock itself still holds.
    for (const char* content : { "", "abc\n", "-1\n", "12345678901234567890\n" })
    {
        const InstanceLock holder(lockFile);
        ASSERT_TRUE(holder.isHeld());
        {
            // Rewritten in place, as a damaged file would read; replacing the file would
            // make a new, unlocked one.
            juce::FileOutputStream out(lockFile);
            ASSERT_TRUE(out.openedOk());
            // FileOutputStream starts at the end of an existing file, so it is moved back before
            // truncating at that position.
            out.setPosition(0);
            out.truncate();
            out.writeText(content, false, false, nullptr);
        }

        const InstanceLock second(lockFile);
        EXPECT_FALSE(second.isHeld()) << content;
        EXPECT_EQ(second.getHolderProcessId(), 0) << content;
    }
}

TEST_F(InstanceLockTest, OnlyACopyOfThisProgramIsSignalled)
{
    // To kill(), 0 and -1 mean whole groups of processes, and the own id would end this test.
    EXPECT_FALSE(InstanceLock::askHolderToComeForward(0, SIGUSR1));
    EXPECT_FALSE(InstanceLock::askHolderToComeForward(-1, SIGUSR1));
    EXPECT_FALSE(InstanceLock::askHolderToComeForward(static_cast<int>(getpid()), SIGUSR1));

    // Another program whose id a stale lock file might hold: SIGUSR1 would end it.
    pid_t other = 0;
    const char* arguments[] = { "sleep", "30", nullptr };
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, const_cast<char**>(arguments), environ), 0);

    EXPECT_FALSE(InstanceLock::askHolderToComeForward(static_cast<int>(other), SIGUSR1));
    // With WNOHANG, 0 means the child has not ended; had the signal killed it, its id would come
    // back.
    EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other program still runs";

    kill(other, SIGKILL);
    // Collects the killed child so that no zombie remains.
    waitpid(other, nullptr, 0);
}
} // namespace
