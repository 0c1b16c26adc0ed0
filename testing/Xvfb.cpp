#include "Xvfb.h"

#include "PrivateCups.h"
#include "TestProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testfiles {

namespace {

TRunResult OnDisplay(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + display});
    return RunProgram(args);
}

}  // namespace

TXvfb::~TXvfb() {
    if (FPid > 0) TStarted::Stop(FPid);
}

testing::AssertionResult TXvfb::Start() {
    for (const char* peer : {"Xvfb", "xdotool", "import"})
        if (testing::AssertionResult have = HavePeer(peer); !have) return have;
    int fds[2];
    if (pipe(fds) != 0) return testing::AssertionFailure() << "pipe: " << std::strerror(errno);
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The pipe's writing end is left open across exec for Xvfb alone.
    FPid = StartAs(
        nullptr,
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-ac"},
        "/dev/null");
    close(fds[1]);
    if (FPid <= 0) {
        close(fds[0]);
        return testing::AssertionFailure() << "cannot start Xvfb: " << std::strerror(errno);
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return testing::AssertionFailure() << "Xvfb gave no display number";
    FDisplay = ":" + number;
    return testing::AssertionSuccess();
}

std::string TXvfb::FindWindow(const std::string& Name) const {
    const TRunResult r = OnDisplay(FDisplay, {"xdotool", "search", "--name", "^" + Name + "$"});
    return r.ExitCode == 0 ? r.Output.substr(0, r.Output.find('\n')) : std::string();
}

std::string TXvfb::WaitForWindow(const std::string& Name, int Seconds) const {
    std::string id;
    WaitFor([&] { return !(id = FindWindow(Name)).empty(); }, Seconds);
    return id;
}

bool TXvfb::PressReturn(const std::string& Window) const {
    return OnDisplay(FDisplay, {"xdotool", "windowfocus", "--sync", Window}).ExitCode == 0 &&
           OnDisplay(FDisplay, {"xdotool", "key", "Return"}).ExitCode == 0;
}

bool TXvfb::Screenshot(const std::string& Png) const {
    return OnDisplay(FDisplay, {"import", "-window", "root", Png}).ExitCode == 0;
}

}  // namespace testfiles
