// The installer program as a user runs it: the real "install" from an
// install tree of the test's own, with stand-ins for the CUPS tools first on
// PATH that note each call and hold the printer step until the test lets it
// go. Under an X server of the test's own the status window is looked at
// while that step is held.
#include "Unit1.h"

#include "InstallerMessages.h"

#include <QApplication>
#include <QPaintEvent>
#include <QShowEvent>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "Desktop.h"
#include "Xvfb.h"
#include "TestFiles.h"
#include "Watchdog.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testfiles::Exists;

class InstallerProgramTest : public testing::Test {
protected:
    void SetUp() override {
        t = testfiles::TempDir("pl-installer");
        root = t + "Paper lark/";
        const std::string stage = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/";
        fs::create_directories(root + "Driver");
        fs::copy_file(stage + "install", root + "install");
        for (const auto& f : fs::directory_iterator(stage + "Driver"))
            fs::copy_file(f.path(), root + "Driver/" + f.path().filename().string());
        for (const char* d : {"bin", "config", "data", "run"}) mkdir((t + d).c_str(), 0700);
        // lpstat knows no printer; it is held until the test makes "go".
        Script("lpstat", "echo \"lpstat $*\" >> '" + t + "calls'\ntouch '" + t +
                             "held'\n"
                             "i=0; while [ ! -e '" +
                             t +
                             "go' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                             "echo 'lpstat: Invalid destination name in list \"Paperlark_Printer\".' >&2\nexit 1\n");
        Script("lpadmin", "echo \"lpadmin $*\" >> '" + t + "calls'\n");
        setenv("PATH", (t + "bin:/usr/bin:/bin").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (t + "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (t + "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (t + "run").c_str(), 1);
    }
    void Script(const std::string& name, const std::string& body) {
        testfiles::WriteText(t + "bin/" + name, "#!/bin/sh\n" + body);
        chmod((t + "bin/" + name).c_str(), 0700);
    }
    std::vector<std::string> Install(const std::vector<std::string>& words) {
        std::vector<std::string> argv = {root + "install"};
        argv.insert(argv.end(), words.begin(), words.end());
        return argv;
    }
    std::string Calls() { return testfiles::ReadText(t + "calls"); }
    static void Nap() { usleep(20000); }

    std::string t, root;
};

// Qt's own options are words like any other: the program sees the line as
// typed, and two words do nothing.
TEST_F(InstallerProgramTest, QtsOptionsAreWordsOfTheCommandLine) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testfiles::TWatchdog watchdog("the installer's command lines", std::chrono::seconds(120));
    testfiles::WriteText(t + "go", "");
    struct Case {
        std::vector<std::string> words;
        std::string calls;
    } cases[] = {
        {{"-reverse", "REMOVE"}, ""},
        {{"-style", "fusion", "remove"}, ""},
        {{"-platform", "offscreen", "ADD"}, ""},
        {{"Remove"}, "lpstat -p Paperlark_Printer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        std::remove((t + "calls").c_str());
        testfiles::TBackgroundProgram install(Install(c.words));
        ASSERT_TRUE(install.Started());
        EXPECT_EQ(install.Finish(Nap), 0) << install.Errors();
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_FALSE(Exists(root + "Temporary"));
    }
}

// Pixel by pixel: an image read from a file carries a colour space that one
// grabbed from the screen does not, and QImage's own comparison counts it.
bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) return false;
    return true;
}

// The status window as it draws itself, without the action its show starts.
class TReferenceForm : public TStatusForm {
protected:
    void showEvent(QShowEvent* Event) override { QWidget::showEvent(Event); }
    void paintEvent(QPaintEvent* Event) override { QWidget::paintEvent(Event); }
};

QApplication& App(const std::string& display) {
    static int argc = 1;
    static char name[] = "installer_program_test";
    static char* argv[] = {name, nullptr};
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static QApplication app(argc, argv);
    return app;
}

// The status window as the screen shows it while the printer step runs:
// the same pixels as a status window of our own showing that step's text on
// the same display, under the window's own caption.
TEST_F(InstallerProgramTest, TheStatusIsOnTheScreenWhileItsStepRuns) {
    const std::string missing = testfiles::MissingDesktopPeers({"Xvfb", "xdotool", "import"});
    if (!missing.empty()) GTEST_SKIP() << missing;
    testfiles::TWatchdog watchdog("the status window under Xvfb", std::chrono::seconds(240));
    // One server for the whole program: the status window of our own below
    // needs the one application, on one display.
    static testfiles::TXvfb x(24, 30, 39);
    ASSERT_FALSE(x.Display().empty());
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    testfiles::TBackgroundProgram install(Install({"ADD"}));
    ASSERT_TRUE(install.Started());
    ASSERT_TRUE(testfiles::WaitFor([&] { return Exists(t + "held"); }, 60)) << install.Errors();
    const std::string window = testfiles::FindWindow(x.Display(), "^Installing Paperlark", 30);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(testfiles::WindowName(x.Display(), window), StatusFormCaption);
    const std::string held = t + "held.png";
    ASSERT_TRUE(testfiles::Screenshot(x.Display(), window, held));
    testfiles::WriteText(t + "go", "");
    EXPECT_EQ(install.Finish(Nap), 0) << install.Errors();
    EXPECT_NE(Calls().find("lpadmin -p Paperlark_Printer"), std::string::npos) << Calls();

    App(x.Display());
    TReferenceForm form;
    form.show();
    form.SetStatus(StatusPrinter);
    const QImage shown = QImage(QString::fromStdString(held));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(258, 94));
    // Our window as the X server holds it, once it has been drawn there.
    QImage want;
    testfiles::WaitFor(
        [&] {
            QApplication::processEvents();
            if (!form.windowHandle() || !form.windowHandle()->isExposed()) return false;
            want = form.screen()->grabWindow(form.winId()).toImage();
            return SamePixels(want, shown);
        },
        10);
    want.save(QString::fromStdString(t + "expected.png"));
    EXPECT_TRUE(SamePixels(want, shown)) << "the held window, " << held << ", differs from " << t << "expected.png";
}

}  // namespace
