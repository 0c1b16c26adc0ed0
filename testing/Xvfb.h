// A private X server for a test, and programs that run beside the test while
// it keeps its own event loop going. Both are started with an argument
// vector (no shell) and stopped by their process id.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace testfiles {

// Xvfb at Depth bits, 640x480, on the first display of First..Last that is
// free (another server's lock file makes it try the next); the environment's
// PAPERLARK_TEST_DISPLAYS ("110-119") replaces the range. Display() is ":N",
// or "" when none could be started (the test has failed then).
class TXvfb {
public:
    explicit TXvfb(int Depth, int First = 80, int Last = 89);
    ~TXvfb();
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;
    const std::string& Display() const { return FDisplay; }

private:
    pid_t FPid = -1;
    int FLock = -1;  // held while the server runs
    std::string FDisplay;
};

// A program started in the background with Env added to the test's own
// environment, its standard output and error kept in files. Finish waits
// for it to end while calling Pump (the test's event loop) between checks,
// or simply waits without one; the destructor ends it if it still runs.
class TBackgroundProgram {
public:
    TBackgroundProgram(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {});
    ~TBackgroundProgram();
    TBackgroundProgram(const TBackgroundProgram&) = delete;
    TBackgroundProgram& operator=(const TBackgroundProgram&) = delete;
    bool Started() const { return FPid > 0; }
    bool Running();
    // The exit code (128 + signal), -1 when it never started.
    int Finish(const std::function<void()>& Pump);
    void Stop();
    std::string Output() const { return ReadText(FDir.File("stdout")); }
    std::string Errors() const { return ReadText(FDir.File("stderr")); }

private:
    TTempFolder FDir{"pl-bg"};
    pid_t FPid = -1;
    int FStatus = -1;
};

// The exit code (128 + signal) of a child the test started itself, waiting
// up to Seconds for it to end; -1, and the child killed, when it does not.
int WaitForExit(pid_t Pid, int Seconds);

}  // namespace testfiles
