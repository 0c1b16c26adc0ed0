// A real X display for one test: Xvfb on a display number it picks itself
// (-displayfd), stopped by its process id; xdotool finds, names and drives
// the windows of the program under test, as a user's desktop would.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestProcess.h"
#include "win32/Spawn.h"

namespace xsession {

class TXServer {
public:
    TXServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        win32::SpawnOptions o;
        o.searchPath = true;
        o.keepFd = fds[1];
        o.stdoutFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        o.stderrFd = o.stdoutFd;
        FPid = win32::SpawnProcess(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, o);
        close(fds[1]);
        close(o.stdoutFd);
        // Xvfb writes the number once it accepts clients; its end closes the pipe.
        std::string number;
        char c;
        while (FPid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) Display = ":" + number;
    }
    ~TXServer() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        win32::WaitProcess(FPid);
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    std::string Display;  // empty when Xvfb did not come up

private:
    pid_t FPid = -1;
};

// xdotool on the test's display; its standard output, trimmed.
inline std::string XDo(const std::vector<std::string>& Args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::string out = testfiles::RunProgram(argv).Output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The visible windows of process Pid whose title matches the regular
// expression Name, as xdotool lists them (one id a line).
inline std::vector<std::string> Windows(pid_t Pid, const std::string& Name = ".*") {
    const std::string out = XDo({"search", "--all", "--onlyvisible", "--pid", std::to_string(Pid), "--name", Name});
    std::vector<std::string> ids;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) ids.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return ids;
}

// Waits for a window as a user waits for it to come up; "" when none came
// within a generous bound (the test then fails on it, it never hangs).
inline std::string WaitForWindow(pid_t Pid, const std::string& Name) {
    for (int i = 0; i < 600; ++i) {
        const std::vector<std::string> ids = Windows(Pid, Name);
        if (!ids.empty()) return ids.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

inline std::string WindowName(const std::string& Id) { return XDo({"getwindowname", Id}); }

// Keys typed into the window, as from the keyboard.
inline void Type(const std::string& Id, const std::vector<std::string>& Keys) {
    XDo({"windowfocus", Id});
    for (const std::string& k : Keys) XDo({"key", "--clearmodifiers", k});
}

// The program's exit status (128 + signal); -1, and the program killed, when
// it does not end within a generous bound.
inline int WaitForExit(pid_t Pid) {
    for (int i = 0; i < 600; ++i) {
        int status = 0;
        if (waitpid(Pid, &status, WNOHANG) == Pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(Pid, SIGKILL);
    win32::WaitProcess(Pid);
    return -1;
}

}  // namespace xsession
