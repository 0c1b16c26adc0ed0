// The main job as a user does it, with the real programs under an X server
// of the test's own: paperlark-print prints the sample document into an
// install folder of the test's own, the driver starts the real converter on
// its pages, the user converts all pages through the window (the Convert
// button, its menu, the file-name box), the written pages load in headless
// Chromium with every picture, and File > Exit saves "Settings" and empties
// Temporary/. The browser the converter asks for is a stand-in that notes
// the address.
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include "Browser.h"
#include "Desktop.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Watchdog.h"
#include "Xvfb.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testfiles::XDo;

constexpr const char* kName = "Sample Doc";  // a blank, as users name things

// A process the test did not start (the driver starts the converter), gone
// once it no longer exists or is only waiting to be reaped.
bool Gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// Where a process that did not end waits: its state and kernel wait channel.
std::string WhatItDoes(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    std::string stat = testfiles::Exists(proc + "stat") ? testfiles::ReadText(proc + "stat") : "";
    const size_t close = stat.rfind(')');
    const std::string state = close != std::string::npos && stat.size() > close + 2 ? stat.substr(close + 2, 1) : "?";
    return "state " + state + ", waiting in " +
           (testfiles::Exists(proc + "wchan") ? testfiles::ReadText(proc + "wchan") : std::string("?"));
}

// The converter, stopped by its process id should the test end early.
struct TConverter {
    pid_t pid = -1;
    ~TConverter() {
        if (pid <= 0 || Gone(pid)) return;
        kill(pid, SIGTERM);
        if (!testfiles::WaitFor([this] { return Gone(pid); }, 5)) kill(pid, SIGKILL);
    }
};

// The files directly in a folder.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (!e.is_directory()) names.push_back(e.path().filename());
    return names;
}

// The page files the list in Folder names, as the driver wrote them; none
// when there is no list.
std::vector<std::string> PageList(const std::string& Folder) {
    std::vector<std::string> files;
    if (!testfiles::Exists(Folder + "docfiles.dat")) return files;
    std::istringstream lines(testfiles::ReadText(Folder + "docfiles.dat"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(line);
    }
    return files;
}

class MainJobEndToEnd : public testing::Test {
protected:
    // The install folder as the installer leaves it: the staged tree, its
    // working folders, the registry value Root and the path file.
    void SetUp() override {
        t = testfiles::TempDir("pl-mainjob");
        root = t + "Paperlark/";
        fs::copy(std::string(PAPERLARK_BINARY_DIR) + "/Paperlark", root, fs::copy_options::recursive);
        for (const char* d : {"Configuration", "Temporary", "Output"}) fs::create_directories(root + d);
        for (const char* d : {"config/paperlark", "data", "run", "home", "bin"}) fs::create_directories(t + d);
        chmod((t + "run").c_str(), 0700);
        setenv("HOME", (t + "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (t + "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (t + "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (t + "run").c_str(), 1);
        // Nothing reaches the session of whoever runs the tests.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        testfiles::WriteText(t + "config/paperlark/paperlrk.dat", root + "\r\n");
        win32::TRegistry reg;
        reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tarnwick Software\\Paperlark", true));
        reg.WriteString("Root", root);
        testfiles::WriteText(t + "bin/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + t + "opened'\n");
        chmod((t + "bin/xdg-open").c_str(), 0700);
        const char* path = std::getenv("PATH");
        setenv("PATH", (t + "bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }

    // Waits for a menu (a second window of the converter) after Open, then
    // lets Pick choose its item in the menu's window.
    testing::AssertionResult Menu(const std::function<bool()>& Open,
                                  const std::function<bool(const std::string&)>& Pick) {
        // No tooltip or box left over to pass for the menu.
        XDo(display, {"mousemove", "0", "0"});
        std::vector<std::string> shown;
        if (!testfiles::WaitFor([&] { return testfiles::VisibleWindows(display, "", converter.pid).size() == 1; }, 20))
            return testing::AssertionFailure() << "another window of the converter stays open";
        const std::string main = testfiles::VisibleWindows(display, "", converter.pid).front();
        if (!Open()) return testing::AssertionFailure() << "the click did not reach the window";
        if (!testfiles::WaitFor(
                [&] {
                    shown = testfiles::VisibleWindows(display, "", converter.pid);
                    return shown.size() > 1;
                },
                20))
            return testing::AssertionFailure() << "no menu opened";
        const std::string popup = shown.front() == main ? shown.back() : shown.front();
        if (!Pick(popup)) return testing::AssertionFailure() << "the item could not be chosen";
        return testing::AssertionSuccess();
    }

    // Presses the item's key.
    std::function<bool(const std::string&)> Key(const std::string& key) {
        return [this, key](const std::string&) { return XDo(display, {"key", key}); };
    }

    // Clicks the menu's last item. A key goes wherever the keyboard is at
    // that moment, which on a busy machine need not be the menu yet; a
    // click is delivered where it lands, on the item itself.
    std::function<bool(const std::string&)> LastItem() {
        return [this](const std::string& popup) {
            std::map<std::string, int> g = testfiles::WindowGeometry(display, popup);
            if (g["WIDTH"] <= 0 || g["HEIGHT"] <= 12) return false;
            return XDo(display, {"mousemove", "--window", popup, std::to_string(g["WIDTH"] / 2),
                                 std::to_string(g["HEIGHT"] - 10), "click", "1"});
        };
    }

    // The captions of the converter's visible windows.
    std::string Captions() {
        std::string out;
        for (const std::string& w : testfiles::VisibleWindows(display, "", converter.pid))
            out += "\"" + testfiles::RunForOutput({"xdotool", "getwindowname", w}) + "\" ";
        return out;
    }

    std::string t, root, display;
    TConverter converter;
};

TEST_F(MainJobEndToEnd, APrintedDocumentBecomesWebPagesThroughTheConvertersWindow) {
    const std::string missing = testfiles::MissingDesktopPeers({"Xvfb", "xdotool", "chromium"});
    if (!missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(testfiles::HavePeer("/usr/bin/gs"));
    testfiles::TWatchdog watchdog("the main job under Xvfb", std::chrono::seconds(280));
    testfiles::TXvfb x(24, 30, 39);
    ASSERT_FALSE(x.Display().empty());
    display = x.Display();
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    testfiles::TBackgroundProgram print(
        {root + "paperlark-print", std::string(PAPERLARK_SOURCE_DIR) + "/data/sample/Sample.ps"});
    ASSERT_TRUE(print.Started());
    ASSERT_EQ(print.Finish([] { usleep(20000); }), 0) << print.Errors();

    const std::string window = testfiles::FindWindow(display, "^Paperlark", 60);
    ASSERT_FALSE(window.empty()) << "the converter's window did not open";
    converter.pid = testfiles::WindowPid(display, window);
    ASSERT_GT(converter.pid, 0);
    std::map<std::string, int> g = testfiles::WindowGeometry(display, window);
    ASSERT_GT(g["WIDTH"], 0);

    // The Convert button sits at the bottom right of the settings side.
    const int w = g["WIDTH"], h = g["HEIGHT"];
    ASSERT_TRUE(Menu(
        [&] {
            return XDo(display,
                       {"mousemove", "--window", window, std::to_string(w - 70), std::to_string(h - 33), "click", "1"});
        },
        Key("c")));
    const std::string box = testfiles::FindWindow(display, "^Confirm filename:", 30);
    ASSERT_FALSE(box.empty()) << "no file-name box";
    ASSERT_TRUE(XDo(display, {"type", "--window", box, std::string(kName) + ".htm"}));
    // xdotool fails here once the key has closed the box under it: what the
    // key did is seen below.
    XDo(display, {"key", "--window", box, "Return"});

    // The stock images are copied once every page is written; the browser
    // is asked for last.
    const std::string out = root + "Output/";
    ASSERT_TRUE(testfiles::WaitFor([&] { return testfiles::Exists(t + "opened"); }, 120)) << "the run did not end";
    EXPECT_EQ(testfiles::ReadText(t + "opened"), "file://" + out + "Sample%20Doc1.htm\n");
    std::vector<std::string> pages;
    for (int k = 1; k <= 3; ++k) pages.push_back(std::string(kName) + std::to_string(k) + ".htm");
    for (const std::string& p : pages) EXPECT_TRUE(testfiles::Exists(out + p)) << p;

    const testfiles::TPageReport report = testfiles::LoadInChromium(out, pages);
    ASSERT_TRUE(report.Failure.empty()) << report.Failure;
    std::map<std::string, int> pictures;
    for (const auto& img : report.Images) {
        ++pictures[img.Page];
        EXPECT_TRUE(img.Complete && img.NaturalWidth > 0) << img.Page << ": " << img.Src;
    }
    for (int k = 1; k <= 3; ++k) {
        const std::string image = "./Images/" + std::string(kName) + "_" + std::to_string(k) + ".gif";
        bool shown = false;
        for (const auto& img : report.Images)
            shown |= img.Page == pages[k - 1] && testfiles::UrlDecoded(img.Src) == image;
        EXPECT_TRUE(shown) << pages[k - 1] << " shows " << image;
    }
    EXPECT_EQ(pictures.size(), 3u);

    // File > Exit, with the page list and the pages it names still in Temporary/.
    const std::vector<std::string> pageFiles = PageList(root + "Temporary/");
    EXPECT_EQ(pageFiles.size(), 3u);
    for (const std::string& f : pageFiles) {
        EXPECT_EQ(fs::path(f).parent_path(), fs::path(root + "Temporary")) << f;
        EXPECT_EQ(testfiles::ReadText(f).substr(0, 2), "BM") << f;
    }
    ASSERT_TRUE(Menu(
        [&] {
            return XDo(display, {"mousemove", "--window", window, "20", "8", "click", "1"});
        },
        LastItem()));
    // A converter that did not end says where it waits and which of its
    // windows are open (a box the scripted input left open, say).
    ASSERT_TRUE(testfiles::WaitFor([&] { return Gone(converter.pid); }, 60))
        << "the converter did not end: " << WhatItDoes(converter.pid) << "; windows open: " << Captions();
    EXPECT_NE(testfiles::ReadText(root + "Configuration/Settings").find(std::string(kName) + ".htm"), std::string::npos)
        << "the settings saved at exit hold the file name used";
    EXPECT_TRUE(Files(root + "Temporary").empty()) << testing::PrintToString(Files(root + "Temporary"));
}

}  // namespace
