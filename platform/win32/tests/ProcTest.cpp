/*
 * Drives the named lock, the job lock hand-over and process starting against the real kernel: lock
 * files in temporary folders, /tmp and the environment, and /bin/sh as the child. Two lock objects
 * in one process stand in for two programs, which works because flock belongs to the open file and
 * each object opens its own. The lock tests share the process's environment, and the lock code
 * reads XDG_RUNTIME_DIR afresh whenever it works out a session path, so each of them sets the
 * variable before taking a session lock. The spawn tests let the child write what it sees to a
 * file and read that only after WaitProcess.
 */
#include "win32/Mutex.h"
#include "win32/Spawn.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <vector>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(NamedMutex, OneHolderAtATimeAndFreeOnceReleased) {
    const std::string dir = testfiles::TempDir("proc");
    // The text "set" is only a flag; the folder used is dir, and a null runtime unsets the
    // variable.
    struct Case {
        const char* runtime;
    } cases[] = {{"set"}, {nullptr}};
    for (const Case& c : cases) {
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        win32::TNamedMutex a("paperlrk-test"), b("paperlrk-test");
        // LockPath does more than build a string: without a runtime folder it also makes the /tmp
        // folder, so the lstat below finds it before a lock is taken.
        const std::string path = win32::TNamedMutex::LockPath("paperlrk-test");
        if (c.runtime) {
            EXPECT_EQ(path, dir + "paperlrk-test.lock");
        } else {
            EXPECT_EQ(path, "/tmp/paperlark-" + std::to_string(geteuid()) + "/paperlrk-test.lock");
            struct stat st;
            ASSERT_EQ(lstat(("/tmp/paperlark-" + std::to_string(geteuid())).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
        EXPECT_TRUE(a.TryAcquire());
        // A repeated TryAcquire returns true from the descriptor already held. It does not count,
        // so the single Release below frees the lock for b.
        EXPECT_TRUE(a.TryAcquire());
        EXPECT_FALSE(b.TryAcquire());
        a.Release();
        EXPECT_TRUE(b.TryAcquire());
        EXPECT_FALSE(a.TryAcquire());
    }
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

TEST(NamedMutex, AFailureSaysWhyUnlessAnotherHolderHasIt) {
    const std::string dir = testfiles::TempDir("proc");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    win32::TNamedMutex holder("busy");
    ASSERT_TRUE(holder.TryAcquire());
    // A folder in the lock file's place cannot be opened for writing, and a link is refused by
    // O_NOFOLLOW; both fail in Open, before flock is tried.
    ASSERT_EQ(mkdir((dir + "folder.lock").c_str(), 0700), 0);
    ASSERT_EQ(symlink((dir + "elsewhere").c_str(), (dir + "link.lock").c_str()), 0);
    struct Case {
        const char* name;
        std::string failure;
    } cases[] = {
        {"busy", ""},
        {"folder", "cannot open the lock file " + dir + "folder.lock (Is a directory)"},
        {"link", "cannot open the lock file " + dir + "link.lock (Too many levels of symbolic links)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::TNamedMutex m(c.name);
        EXPECT_FALSE(m.TryAcquire());
        EXPECT_EQ(m.Failure(), c.failure);
        // With cancel already set, Wait still tries the lock once and then gives up. With 0 here
        // the "busy" case would never end, as holder keeps the lock throughout.
        volatile sig_atomic_t cancel = 1;
        EXPECT_FALSE(m.Wait(&cancel));
        EXPECT_EQ(m.Failure(), c.failure);
    }
    // The link dangles, so an open that followed it would have created its target through O_CREAT.
    EXPECT_FALSE(testfiles::Exists(dir + "elsewhere"));
}

TEST(NamedMutex, AWaitEndsWhenTheHolderLetsGoOrTheJobIsCancelled) {
    setenv("XDG_RUNTIME_DIR", testfiles::TempDir("proc").c_str(), 1);
    win32::TNamedMutex holder("wait"), waiter("wait");
    ASSERT_TRUE(holder.TryAcquire());
    volatile sig_atomic_t cancel = 0;
    std::atomic<bool> waiting{false};
    std::thread releaser([&] {
        while (!waiting) usleep(1000);
        usleep(50000);
        holder.Release();
    });
    // Set before Wait, which blocks this thread. The release comes some 50 ms later and Wait polls
    // about every 20 ms, so tries near 0, 20 and 40 ms fail and one near 60 ms succeeds.
    waiting = true;
    EXPECT_TRUE(waiter.Wait(&cancel));
    releaser.join();
    EXPECT_TRUE(waiter.Held());

    // The waiter still holds the lock, so only the cancel can end this wait.
    win32::TNamedMutex late("wait");
    std::thread canceller([&] {
        usleep(50000);
        cancel = 1;
    });
    EXPECT_FALSE(late.Wait(&cancel));
    canceller.join();
    // A cancelled wait reads like a busy lock: an empty reason, and the descriptor closed again.
    EXPECT_EQ(late.Failure(), "");
    EXPECT_FALSE(late.Held());
}

// A runtime folder that others may write is no place for the locks: the
// private /tmp folder serves instead, as it does when there is none.
TEST(NamedMutex, AnUnsafeRuntimeFolderGivesWayToThePrivateTmpFolder) {
    const std::string fallback = "/tmp/paperlark-" + std::to_string(geteuid()) + "/x.lock";
    struct Case {
        const char* name;
        mode_t mode;  // 0: a regular file in the folder's place
        bool otherOwner;
        bool used;
    } cases[] = {
        {"private", 0700, false, true},
        {"readable by others", 0755, false, true},
        {"writable by all", 0777, false, false},
        {"writable by the group", 0770, false, false},
        {"a file", 0, false, false},
        {"someone else's", 0700, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && geteuid() != 0) continue;  // only root can make one
        std::string runtime = testfiles::TempDir("proc") + "rt";
        if (c.mode) {
            ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
            // The umask can strip bits from mkdir's mode (0777 under 022 becomes 0755), so chmod
            // sets the exact one. Only the write bits of group and others count: 0755 & 022 is 0,
            // but 0770 & 022 is 020.
            ASSERT_EQ(chmod(runtime.c_str(), c.mode), 0);
        } else {
            std::ofstream(runtime) << "x";
        }
        if (c.otherOwner) {
            ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
        }
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        EXPECT_EQ(win32::TNamedMutex::LockPath("x"), c.used ? runtime + "/x.lock" : fallback);
    }
}

TEST(JobLock, OnlyAnOpenDescriptorOfTheJobLockFileCountsAsHandedOver) {
    const std::string dir = testfiles::TempDir("proc");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    win32::TNamedMutex job(win32::kJobLock, dir);
    ASSERT_TRUE(job.TryAcquire());
    const int other = open((dir + "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    // A session lock of the same name is not an install folder's job lock.
    win32::TNamedMutex session(win32::kJobLock);
    // Both locks can be held together: the session file lies directly in dir, the job's in dir's
    // .locks/ folder.
    ASSERT_TRUE(session.TryAcquire());
    const std::string fd = std::to_string(job.Descriptor());
    // The digits are parsed by hand, so a sign, a blank or a trailing letter is refused, and the
    // 20-digit number stops at its tenth character, before it can overflow.
    struct Case {
        std::string value;
        bool handedOver;
    } cases[] = {
        {fd, true},
        {"", false},
        {"abc", false},
        {fd + "x", false},
        {"-" + fd, false},
        {" " + fd, false},
        {"99999999999999999999", false},
        {"1000", false},
        {std::to_string(other), false},
        {std::to_string(session.Descriptor()), false},
        {"0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        setenv(win32::kJobLockVariable, c.value.c_str(), 1);
        EXPECT_EQ(win32::HandedOverJobLock(), c.handedOver ? job.Descriptor() : -1);
    }
    win32::OfferJobLock(job);
    EXPECT_EQ(std::getenv(win32::kJobLockVariable), fd);
    // Letting go closes only the handed-over descriptor and forgets it.
    const int handedOver = dup(job.Descriptor());
    // A duplicate is handed over because the release closes the number it is given; job's own
    // descriptor must stay open for its destructor. Both share one open file, so the lock stays
    // held too.
    setenv(win32::kJobLockVariable, std::to_string(handedOver).c_str(), 1);
    win32::ReleaseHandedOverJobLock();
    EXPECT_EQ(std::getenv(win32::kJobLockVariable), nullptr);
    EXPECT_EQ(fcntl(handedOver, F_GETFD), -1);
    EXPECT_NE(fcntl(job.Descriptor(), F_GETFD), -1);
    // A variable naming some unrelated file closes nothing, though it is still unset.
    setenv(win32::kJobLockVariable, std::to_string(other).c_str(), 1);
    win32::ReleaseHandedOverJobLock();
    EXPECT_NE(fcntl(other, F_GETFD), -1);
    close(other);
}

TEST(Spawn, ADetachedChildHasItsOwnSessionTheNullDeviceAndOnlyTheDescriptorKept) {
    const std::string dir = testfiles::TempDir("proc");
    const int keep = open((dir + "kept").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int other = open((dir + "other").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(keep, 0);
    ASSERT_GE(other, 0);
    const std::string out = dir + "seen";
    win32::SpawnOptions o;
    o.newSession = true;
    o.nullStdio = true;
    // Both files are opened close-on-exec and onlyStdio stays off, so keepFd alone makes the
    // difference between them.
    o.keepFd = keep;
    // The links of 0, 1 and 2 are read first, since the redirection to $3 then replaces the
    // shell's own output. Fields 6 and 5 of stat are the session and the process group.
    pid_t pid =
        win32::SpawnProcess({"/bin/sh", "-c",
                             "s=$(for f in 0 1 2; do readlink /proc/$$/fd/$f; done); { cut -d' ' -f6 /proc/$$/stat;"
                             " cut -d' ' -f5 /proc/$$/stat; echo \"$s\"; [ -e /proc/$$/fd/$1 ] && echo kept;"
                             " [ -e /proc/$$/fd/$2 ] && echo leaked; } > \"$3\"",
                             "sh", std::to_string(keep), std::to_string(other), out},
                            o);
    ASSERT_GT(pid, 0);
    int status = win32::WaitProcess(pid);
    // The exit code is not checked: when nothing leaked, the script's last test fails and the
    // shell ends with 1.
    EXPECT_TRUE(WIFEXITED(status));
    const std::string p = std::to_string(pid);
    EXPECT_EQ(testfiles::ReadText(out), p + "\n" + p + "\n/dev/null\n/dev/null\n/dev/null\nkept\n");
    EXPECT_NE(getsid(0), pid);
    close(keep);
    close(other);
}

TEST(Spawn, ArgumentsReachTheProgramAsTheyAreWithNoShell) {
    const std::string dir = testfiles::TempDir("proc");
    const std::string out = dir + "args";
    struct Case {
        std::vector<std::string> args;
        std::string expect;
    } cases[] = {
        {{"a b", "$(touch " + dir + "pwned)", "; echo hi", "*"}, "a b\n$(touch " + dir + "pwned)\n; echo hi\n*\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // The last "sh" becomes $0, so the case's arguments start at $1. With none, the
        // redirection still creates an empty file.
        std::vector<std::string> argv = {"/bin/sh", "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out,
                                         "sh"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        pid_t pid = win32::SpawnProcess(argv);
        ASSERT_GT(pid, 0);
        int status = win32::WaitProcess(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(testfiles::ReadText(out), c.expect);
    }
    EXPECT_NE(access((dir + "pwned").c_str(), F_OK), 0);
    // A program that cannot be started gives -1 at once, with no child to wait for.
    EXPECT_EQ(win32::SpawnProcess({dir + "missing"}), -1);
}

}  // namespace
