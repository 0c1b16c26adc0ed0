#include "unidrv/DesktopBox.h"

#include "win32/Spawn.h"

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace win16 {

namespace {

bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The box program beside the running program (the print host), whichever
// module asks.
std::string MessageProgram() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    const std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1) + kMessageProgram;
}

}  // namespace

bool DesktopHasDisplay() {
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) return false;
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return !qpa || (std::strcmp(qpa, "offscreen") != 0 && std::strcmp(qpa, "minimal") != 0);
}

bool ShowDesktopBox(const std::string& Caption, const std::string& Text) {
    if (!DesktopHasDisplay()) return false;
    const std::string program = MessageProgram();
    if (program.empty() || access(program.c_str(), X_OK) != 0) return false;
    // Its own group: a cancel meant for the host's group does not take the
    // box away before the user has read it.
    win32::SpawnOptions o;
    o.newProcessGroup = true;
    const pid_t pid = win32::SpawnProcess({program, Caption, Text}, o);
    if (pid < 0) return false;
    const int status = win32::WaitProcess(pid);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    setenv(kBoxShownVariable, "1", 1);
    return true;
}

bool DesktopBoxShown() { return Set(kBoxShownVariable); }

}  // namespace win16
