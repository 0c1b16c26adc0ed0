/*
 * Drives windows on a given X display by running xdotool and import, and parses what they print.
 * Each window call goes through OnDisplay, which sets the display for that one command, so the
 * test's own environment stays unchanged. FindWindow polls VisibleWindows by way of WaitFor, and
 * the id it returns is what the other calls take as Window. Nothing is remembered between calls.
 */
#include "Desktop.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "TestProcess.h"

namespace testfiles {

namespace {

std::vector<std::string> OnDisplay(const std::string& Display, const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + Display};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return argv;
}

// Text without a line break comes back whole, since find then gives npos.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Asks 20 times a second: 2 seconds mean 40 calls with a 50 ms sleep after each, then a last one.
// The time Done itself takes comes on top, so Done must not block. With 0 seconds it is asked
// once.
bool WaitFor(const std::function<bool()>& Done, int Seconds) {
    for (int i = 0; i < Seconds * 20; ++i) {
        if (Done()) return true;
        usleep(50000);
    }
    return Done();
}

std::string MissingDesktopPeers(const std::vector<std::string>& Programs) {
    std::string missing;
    for (const std::string& p : Programs)
        if (testing::AssertionResult have = HavePeer(p); !have)
            missing += (missing.empty() ? "" : "; ") + std::string(have.message());
    return missing;
}

std::vector<std::string> VisibleWindows(const std::string& Display, const std::string& Pattern, pid_t Pid) {
    std::vector<std::string> args = {"xdotool", "search", "--onlyvisible"};
    // The default of 0 stands for no process and adds no condition.
    if (Pid > 0) args.insert(args.end(), {"--pid", std::to_string(Pid)});
    // Every condition given must hold, not any one of them.
    if (!Pattern.empty()) args.insert(args.end(), {"--all", "--name", Pattern});
    std::istringstream out(RunForOutput(OnDisplay(Display, args)));
    std::vector<std::string> ids;
    for (std::string line; std::getline(out, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

std::string FindWindow(const std::string& Display, const std::string& Pattern, int Seconds, pid_t Pid) {
    std::string id;
    WaitFor(
        [&] {
            const std::vector<std::string> ids = VisibleWindows(Display, Pattern, Pid);
            // Set anew on every try, so the result is what the last search saw, never an id left
            // from an earlier one.
            id = ids.empty() ? "" : ids.front();
            return !id.empty();
        },
        Seconds);
    return id;
}

std::string WindowName(const std::string& Display, const std::string& Window) {
    return FirstLine(RunForOutput(OnDisplay(Display, {"xdotool", "getwindowname", Window})));
}

// Output that does not begin with a number, or none at all, makes atoi return 0.
pid_t WindowPid(const std::string& Display, const std::string& Window) {
    return pid_t(std::atoi(RunForOutput(OnDisplay(Display, {"xdotool", "getwindowpid", Window})).c_str()));
}

// Reads lines of the form NAME=number: "WIDTH=800" becomes g["WIDTH"] = 800. When no such line is
// printed the map is empty, so look a key up before relying on it.
std::map<std::string, int> WindowGeometry(const std::string& Display, const std::string& Window) {
    std::map<std::string, int> g;
    std::istringstream out(RunForOutput(OnDisplay(Display, {"xdotool", "getwindowgeometry", "--shell", Window})));
    for (std::string line; std::getline(out, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    return g;
}

bool XDo(const std::string& Display, const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return Run(OnDisplay(Display, argv));
}

// The keys go to whichever window has the focus, so the focus is set first. A failed step does not
// stop the rest: the remaining keys are still sent, and the result is false.
bool PressKeys(const std::string& Display, const std::string& Window, const std::vector<std::string>& Keys) {
    bool sent = XDo(Display, {"windowfocus", Window});
    for (const std::string& k : Keys) sent &= XDo(Display, {"key", "--clearmodifiers", k});
    return sent;
}

bool Screenshot(const std::string& Display, const std::string& Window, const std::string& Png) {
    return Run(OnDisplay(Display, {"import", "-window", Window, Png}));
}

}  // namespace testfiles
