#include "Desktop.h"

#include <unistd.h>

#include "TestProcess.h"

namespace testfiles {

namespace {

std::vector<std::string> OnDisplay(const std::string& Display, const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + Display};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return argv;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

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

std::string FindWindow(const std::string& Display, const std::string& Pattern, int Seconds) {
    std::string id;
    WaitFor(
        [&] {
            id = FirstLine(RunForOutput(OnDisplay(Display, {"xdotool", "search", "--onlyvisible", "--name", Pattern})));
            return !id.empty();
        },
        Seconds);
    return id;
}

std::string WindowName(const std::string& Display, const std::string& Window) {
    return FirstLine(RunForOutput(OnDisplay(Display, {"xdotool", "getwindowname", Window})));
}

bool XDo(const std::string& Display, const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return Run(OnDisplay(Display, argv));
}

bool Screenshot(const std::string& Display, const std::string& Window, const std::string& Png) {
    return Run(OnDisplay(Display, {"import", "-window", Window, Png}));
}

}  // namespace testfiles
