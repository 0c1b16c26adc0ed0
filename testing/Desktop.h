// A desktop of the test's own for the tests that run our programs as a user
// does: an X server (Xvfb) on a display it picks itself, programs started
// in the background and stopped by their process ids, and the windows found
// and driven with xdotool. Every wait is bounded, so that a program that
// hangs fails the test instead of holding it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testfiles {

// Calls Done until it holds or Seconds have gone by; its last answer.
bool WaitFor(const std::function<bool()>& Done, int Seconds);

// A program running in the background, its output and errors appended to
// Log (the null device when empty). Stopped when the object goes: SIGTERM,
// then SIGKILL when it does not end.
class TBackground {
public:
    TBackground() = default;
    TBackground(const std::vector<std::string>& Argv, const std::string& Log = {});
    ~TBackground() { Stop(); }
    TBackground(const TBackground&) = delete;
    TBackground& operator=(const TBackground&) = delete;

    // The program's start; false (with the reason in the failure) when it
    // could not start. KeepFd, when >= 0, is the program's descriptor 3.
    testing::AssertionResult Start(const std::vector<std::string>& Argv, const std::string& Log = {}, int KeepFd = -1);
    pid_t Pid() const { return FPid; }
    bool Running();
    // Waits up to Seconds for the program to end; true with its exit status
    // (128 + signal when a signal ended it) when it did.
    bool WaitEnd(int Seconds, int* ExitCode = nullptr);
    void Stop();

private:
    pid_t FPid = -1;
    int FStatus = -1;
};

// An X server of the test's own, on the first free display.
class TXvfb {
public:
    // Check Started() right after; Failure() says why it did not.
    TXvfb();
    bool Started() const { return !FDisplay.empty(); }
    const std::string& Display() const { return FDisplay; }  // ":N"
    const std::string& Failure() const { return FFailure; }

private:
    TBackground FServer;
    std::string FDisplay;
    std::string FFailure;
};

// The programs a desktop test needs, as the reason to skip it: "" when all
// are installed, else which are missing and the packages that hold them.
std::string MissingDesktopPeers(const std::vector<std::string>& Programs);

// The id of the first visible window whose name matches Pattern (a regular
// expression, as xdotool takes it) on Display, waiting up to Seconds for
// it; "" when none appeared.
std::string FindWindow(const std::string& Display, const std::string& Pattern, int Seconds);
std::string WindowName(const std::string& Display, const std::string& Window);
// xdotool with Args on Display; true when it succeeded.
bool XDo(const std::string& Display, const std::vector<std::string>& Args);
// A PNG of the window as the screen shows it (ImageMagick's import).
bool Screenshot(const std::string& Display, const std::string& Window, const std::string& Png);

}  // namespace testfiles
