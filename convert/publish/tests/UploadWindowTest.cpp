// The upload window as the X server sees it: a private Xvfb with no window
// manager, the window shown by Qt's xcb platform, and what xprop and xdotool
// read back from the server: its caption, its size, and that it asks to stay
// on top of the others and is a tool window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestProcess.h"
#include "UUpload.h"
#include "Watchdog.h"

extern char** environ;

namespace {

constexpr int kScreenWidth = 800, kScreenHeight = 600;

// One X server of the test's own on the first free display of :60 to :69,
// stopped by its process id.
class TXvfb {
public:
    TXvfb() {
        for (int d = 60; d < 70 && FDisplay.empty(); ++d) Start(d);
    }
    ~TXvfb() {
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
    }
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;
    const std::string& Display() const { return FDisplay; }

private:
    // Xvfb writes the display's number on the descriptor once it takes
    // connections; a display in use makes it end without writing.
    void Start(int Number) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        const std::string display = ":" + std::to_string(Number);
        const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        std::vector<std::string> args = {"Xvfb", display, "-nolisten",  "tcp", "-screen",
                                         "0",    screen,  "-displayfd", "3"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 3);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string said;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (rc == 0 && said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[16];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            said.append(buf, std::size_t(n));
        }
        close(out[0]);
        if (rc == 0 && said.find('\n') != std::string::npos) {
            FPid = pid;
            FDisplay = display;
        } else if (rc == 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
    pid_t FPid = -1;
    std::string FDisplay;
};

// The value xprop prints for one property of the window ("" when unset).
std::string Property(const std::string& Window, const std::string& Name) {
    const std::string out = testfiles::RunForOutput({"xprop", "-id", Window, Name});
    const std::size_t eq = out.find(" = ");
    if (eq == std::string::npos) return "";
    std::string v = out.substr(eq + 3);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

TEST(UploadWindowTest, TheXServerSeesItsCaptionSizeAndStayOnTop) {
    testfiles::TWatchdog dog("upload window under Xvfb");
    for (const char* peer : {"Xvfb", "xprop", "xdotool"}) ASSERT_TRUE(testfiles::HavePeer(peer));
    TXvfb x;
    ASSERT_FALSE(x.Display().empty()) << "no Xvfb on :60 to :69";
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "publish_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    // As the program makes it: a window of its own, with no parent.
    TUploadForm form;
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed()) QApplication::processEvents();
    const std::string id = std::to_string(form.winId());

    EXPECT_EQ(Property(id, "_NET_WM_NAME"), "\"Uploading...\"");
    EXPECT_EQ(Property(id, "WM_NAME"), "\"Uploading...\"");
    const std::string found = testfiles::RunForOutput({"xdotool", "search", "--name", "^Uploading\\.\\.\\.$"});
    EXPECT_EQ(found, id + "\n");

    const std::string state = Property(id, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos);

    // The client area is the window here: there is no frame without a
    // window manager. Its size is fixed.
    const std::string geometry = testfiles::RunForOutput({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(geometry.find("Geometry: 376x67"), std::string::npos) << geometry;
    const std::string hints = testfiles::RunForOutput({"xprop", "-id", id, "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.find("minimum size: 376 by 67"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 376 by 67"), std::string::npos) << hints;

    EXPECT_EQ(form.CancelButton->text().toStdString(), "Cancel");
    EXPECT_EQ(form.StatusPanel->text().toStdString(), "Uploading...");
    form.hide();
}

}  // namespace
