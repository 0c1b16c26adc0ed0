// The converter program itself on a real X display: started as the print
// host starts it, its windows found and driven with xdotool.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Desktop.h"
#include "PageFile.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Xvfb.h"
#include "win32/Registry.h"
#include "win32/Spawn.h"

namespace {

// An unprivileged identity to run the program as, so that a file's mode binds
// it as it binds a user: the overflow ids, which no test run makes or removes,
// so runs on a shared machine never collide over an account.
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

class ConverterWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testfiles::HavePeer("Xvfb"));
        ASSERT_TRUE(testfiles::HavePeer("xdotool"));
        ASSERT_FALSE(X.Display().empty()) << "Xvfb did not come up";
        setenv("DISPLAY", X.Display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override {
        if (Pid > 0) testfiles::WaitForExit(Pid, 30);
    }

    // A fresh install as the print host leaves it: every XDG place in a new
    // folder, Root recorded, the working folders made.
    void NewHome() {
        Home = testfiles::TempDir("pl-window");
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::string d = Home + v;
            std::filesystem::create_directories(d);
            std::filesystem::permissions(d, std::filesystem::perms::owner_all);
            setenv(v, d.c_str(), 1);
        }
        // No session bus: nothing the program does may wait on one.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + Home + "no-bus").c_str(), 1);
        Root = Home + "Paperlark/";
        for (const char* d : {"Configuration", "Temporary", "Output"}) std::filesystem::create_directories(Root + d);
        SetRoot([this](win32::TRegistry& r) { r.WriteString("Root", Root); });
    }

    static void SetRoot(const std::function<void(win32::TRegistry&)>& Write) {
        win32::TRegistry reg;
        reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tarnwick Software\\Paperlark", true));
        reg.DeleteValue("Root");
        Write(reg);
    }

    void WriteJob(int Pages) {
        std::string list;
        const int w = 120, h = 90;
        std::vector<uint8_t> rows(RowBytes(w) * h, 0xFF);
        for (int p = 1; p <= Pages; ++p) {
            const std::string path = Root + "Temporary/f_" + std::to_string(p) + ".bmp";
            std::string error;
            ASSERT_TRUE(WritePageFile(path, w, h, rows.data(), 64, &error)) << error;
            list += path + "\r\n";
        }
        testfiles::WriteText(Root + "Temporary/docfiles.dat", list);
    }

    // Starts the staged program; Unprivileged: under the unprivileged ids,
    // its home and XDG folders (all in Home) handed to them.
    void Start(bool Unprivileged = false) {
        const std::string program = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/convert";
        std::vector<std::string> argv{program};
        if (Unprivileged) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(Home))
                ASSERT_EQ(lchown(e.path().c_str(), kUnprivilegedUid, kUnprivilegedGid), 0) << e.path();
            ASSERT_EQ(chown(Home.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0);
            argv = {"setpriv",
                    "--reuid=" + std::to_string(kUnprivilegedUid),
                    "--regid=" + std::to_string(kUnprivilegedGid),
                    "--clear-groups",
                    "--",
                    program};
        }
        win32::SpawnOptions o;
        o.searchPath = Unprivileged;
        Pid = win32::SpawnProcess(argv, o);
        ASSERT_GT(Pid, 0);
    }

    int Exit() {
        const int status = testfiles::WaitForExit(Pid, 30);
        Pid = -1;
        return status;
    }

    testfiles::TXvfb X{24};
    std::string Home, Root;
    pid_t Pid = -1;
};

}  // namespace

// What goes wrong while the window is created is told in a box; after OK the
// program ends with a failure status of its own, not with an abort.
TEST_F(ConverterWindow, AStartThatFailsEndsInABox) {
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        bool AsUser;  // the file's mode must bind the program, which it never does for root
    };
    const Case cases[] = {
        {"a Root value of the wrong type", [] { SetRoot([](win32::TRegistry& r) { r.WriteInteger("Root", 5); }); },
         false},
        {"a page list over 64 MiB",
         [this] {
             WriteJob(1);
             std::filesystem::resize_file(Root + "Temporary/docfiles.dat", (64u << 20) + 1);
         },
         false},
        {"a page list the user cannot read",
         [this] {
             WriteJob(1);
             std::filesystem::permissions(Root + "Temporary/docfiles.dat", std::filesystem::perms::none);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        NewHome();
        c.Prepare();
        Start(c.AsUser && geteuid() == 0);
        const std::string box = testfiles::FindWindow(X.Display(), "^Paperlark$", 30, Pid);
        ASSERT_FALSE(box.empty()) << "no box came up";
        testfiles::PressKeys(X.Display(), box, {"Return"});
        EXPECT_EQ(Exit(), 1);
        testfiles::RemoveTree(Home);
    }
}

// The window manager shows a window's own caption, with nothing added to it.
TEST_F(ConverterWindow, CaptionsAreTheProgramsOwnTexts) {
    NewHome();
    WriteJob(3);
    Start();
    const std::string main = testfiles::FindWindow(X.Display(), "Paperlark", 30, Pid);
    ASSERT_FALSE(main.empty()) << "the window did not come up";
    EXPECT_EQ(testfiles::WindowName(X.Display(), main), "Paperlark");

    struct Case {
        const char* Name;
        std::vector<std::string> Open;
        const char* Caption;
        std::vector<std::string> Close;
    };
    const Case cases[] = {
        {"Project > Save...", {"alt+p", "s"}, "Enter a filename:", {"Escape"}},
        {"Help > About...", {"alt+h", "a"}, "About", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testfiles::PressKeys(X.Display(), main, c.Open);
        const std::string shown = testfiles::FindWindow(X.Display(), c.Caption, 30, Pid);
        ASSERT_FALSE(shown.empty()) << "no window came up";
        EXPECT_EQ(testfiles::WindowName(X.Display(), shown), c.Caption);
        if (c.Close.empty())
            testfiles::XDo(X.Display(), {"mousemove", "--window", shown, "20", "200", "click", "1"});
        else
            testfiles::PressKeys(X.Display(), shown, c.Close);
    }
    testfiles::PressKeys(X.Display(), main, {"alt+f", "x"});
    EXPECT_EQ(Exit(), 0);
}
