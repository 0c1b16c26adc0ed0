/*
 * Checks the named mutex, program spawning and WinExec against real files and child processes. A
 * child writes what it received into a temporary folder, and the test compares that text once the
 * child has ended or the file has appeared. The mutex test changes XDG_RUNTIME_DIR for the whole
 * process and sets it again before it returns.
 */
#include "Mutex.h"
#include "Spawn.h"
#include "Win16.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <filesystem>
#include <vector>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string TempDir() { return testfiles::TempDir("proc"); }

std::string ReadAll(const std::string& path) { return testfiles::ReadText(path); }

// Gives up after 500 tries of 10 ms, about five seconds, without reporting it; a missing file
// shows in the caller's next check.
void WaitFor(const std::string& path) {
  for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; ++i) usleep(10000);
}

TEST(NamedMutex, OneHolderAtATimeAndFreeOnceReleased) {
  const std::string dir = TempDir();
  struct Case {
    const char* runtime;
  } cases[] = {{"set"}, {nullptr}};
  for (const Case& c : cases) {
    if (c.runtime)
      setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    win32::TNamedMutex a("paperlrk-test"), b("paperlrk-test");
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
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_FALSE(b.TryAcquire());
    // One Release frees the lock though a acquired it twice: repeated acquires by the holder are
    // not counted.
    a.Release();
    EXPECT_TRUE(b.TryAcquire());
    EXPECT_FALSE(a.TryAcquire());
  }
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

TEST(Spawn, ArgumentsReachTheProgramAsTheyAreWithNoShell) {
  const std::string dir = TempDir();
  const std::string out = dir + "args";
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  } cases[] = {
      {{"a b", "$(touch " + dir + "pwned)", "; echo hi", "*"}, "a b\n$(touch " + dir + "pwned)\n; echo hi\n*\n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    // The final "sh" becomes $0, so the case's arguments start at $1 and "$@" yields exactly
    // those; with none, the redirection still leaves an empty file.
    std::vector<std::string> argv = {"/bin/sh", "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + out,
                                     "sh"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    pid_t pid = win32::SpawnProcess(argv);
    ASSERT_GT(pid, 0);
    int status = win32::WaitProcess(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(out), c.expect);
  }
  EXPECT_NE(access((dir + "pwned").c_str(), F_OK), 0);
  EXPECT_EQ(win32::SpawnProcess({dir + "missing"}), -1);
}

TEST(WinExec, TheWholeCommandLineIsOneProgramPathStartedWithoutArguments) {
  const std::string dir = TempDir() + "with blank/";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string program = dir + "convert";
  std::ofstream(program) << "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started\"\n";
  chmod(program.c_str(), 0700);
  EXPECT_GT(WinExec(program.c_str(), SW_SHOW), 31);
  WaitFor(dir + "started");
  // The shell creates the file before echo fills it, so its existence alone does not mean the text
  // is there.
  usleep(50000);
  EXPECT_EQ(ReadAll(dir + "started"), "0\n");
  EXPECT_LE(WinExec((dir + "nothing here").c_str(), SW_SHOW), 31);
  // The program exists, but the string with the flag names no file, so the start has to fail.
  EXPECT_LE(WinExec((program + " --flag").c_str(), SW_SHOW), 31);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace
