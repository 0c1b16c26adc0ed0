// The print host's boxes on a real desktop: paperlark-print run in a session
// with a display (a virtual X server of the test's own) shows every failure
// of a document in a modal box, found here by its caption as a real window,
// and waits until it is closed.
#include "unidrv/PrintHost.h"

#include "win32/Spawn.h"

#include <gtest/gtest.h>

#include "PrintJob.h"
#include "TestFiles.h"
#include "Desktop.h"
#include "Watchdog.h"
#include "Xvfb.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class HostBox : public printjob::PrintJobTest {
protected:
    void SetUp() override {
        PrintJobTest::SetUp();
        ASSERT_EQ(testfiles::MissingDesktopPeers({"Xvfb", "xdotool", "import"}), "");
        ASSERT_FALSE(x.Display().empty());
        setenv("DISPLAY", x.Display().c_str(), 1);
        // The test's own Qt platform has no screen: the host's boxes use the display.
        unsetenv("QT_QPA_PLATFORM");
        testfiles::WriteText(root + "page.ps", "%!PS-Adobe-3.0\n72 72 moveto (page) show showpage\n");
        testfiles::WriteText(root + "notes.txt", "plain text, no PostScript\n");
        // The print job tests' stand-in converter, which holds the
        // converter's lock once told to go, until told to quit.
        testfiles::RemoveTree(install + "convert");
        std::filesystem::copy_file(PAPERLARK_STUB_CONVERTER, install + "convert");
        mkdir(Stub().c_str(), 0700);
        setenv("PAPERLARK_STUB_DIR", Stub().c_str(), 1);
        setenv("PAPERLARK_STUB_MODE", "hold", 1);
        testfiles::WriteText(Stub() + "go", "");
    }
    void TearDown() override {
        testfiles::WriteText(Stub() + "quit", "");
        PrintJobTest::TearDown();
    }
    std::string Stub() const { return root + "stub/"; }
    // A first document printed: its converter is open.
    void OpenAConverter() {
        // Should it fail, its reason goes to standard error, not to a box.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const printjob::RunResult first = printjob::RunJob({Printer(), root + "page.ps"});
        unsetenv("QT_QPA_PLATFORM");
        ASSERT_EQ(first.status, 0) << first.errors;
        ASSERT_TRUE(testfiles::WaitFor([&] { return testfiles::Exists(Stub() + "locked-1"); }, 60));
    }
    testfiles::TXvfb x{24, 20, 29};
};

TEST_F(HostBox, EveryFailureOfADocumentIsShownInABoxOnTheDesktop) {
    // A host that never ends (a box that cannot be closed) ends the test.
    testfiles::TWatchdog guard("the print host's boxes", std::chrono::seconds(300));
    std::function<void()> cleanup;  // what a case's preparation leaves to undo
    struct Case {
        const char* name;
        const char* document;
        std::function<void()> prepare;
        std::vector<std::string> captions;  // the boxes, in the order they appear
        std::string says;                   // on standard error as well
    } cases[] = {
        {"not PDF or PostScript", "notes.txt", [] {}, {"Paperlark"}, "is neither a PDF nor a PostScript document"},
        {"no install folder",
         "page.ps",
         [&] { unlink((root + "cfg/paperlark/paperlrk.dat").c_str()); },
         {"Path:", "Paperlark"},
         "An error has occured and you will need to reinstall Paperlark!"},
        {"page cannot be written",
         "page.ps",
         [&] {
             mkdir(Temp("f_1.bmp").c_str(), 0700);
             cleanup = [&] { rmdir(Temp("f_1.bmp").c_str()); };
         },
         {"Paperlark"},
         "Page 1 could not be written"},
        // Last: the converter stays open until the test ends.
        {"a converter is open", "page.ps", [&] { OpenAConverter(); }, {"Paperlark"}, printhost::kInstanceMessage},
    };
    int shot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        if (HasFatalFailure()) return;
        const std::string errors = root + "errors-" + std::to_string(shot);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        win32::SpawnOptions o;
        o.stderrFd = err;
        const pid_t host = win32::SpawnProcess({Printer(), root + c.document}, o);
        close(err);
        ASSERT_GT(host, 0);
        for (const std::string& caption : c.captions) {
            const std::string box = testfiles::FindWindow(x.Display(), "^" + caption + "$", 60);
            ASSERT_FALSE(box.empty()) << caption << ": " << testfiles::ReadText(errors);
            EXPECT_TRUE(testfiles::Screenshot(x.Display(), "root", root + "box-" + std::to_string(shot++) + ".png"));
            int status = 0;
            EXPECT_EQ(waitpid(host, &status, WNOHANG), 0) << "the host waits until the box is closed";
            ASSERT_TRUE(testfiles::XDo(x.Display(), {"windowfocus", "--sync", box}));
            ASSERT_TRUE(testfiles::XDo(x.Display(), {"key", "Return"}));
            ASSERT_TRUE(testfiles::WaitFor(
                [&] { return testfiles::FindWindow(x.Display(), "^" + caption + "$", 0) != box; }, 60));
        }
        EXPECT_EQ(WEXITSTATUS(win32::WaitProcess(host)), 1);
        EXPECT_NE(testfiles::ReadText(errors).find(c.says), std::string::npos) << testfiles::ReadText(errors);
        EXPECT_EQ(testfiles::FindWindow(x.Display(), "^(Paperlark|Path:)$", 0), "") << "one box a reason";
        testfiles::WriteText(root + "cfg/paperlark/paperlrk.dat", install + "\r\n");
        if (cleanup) cleanup();
        cleanup = nullptr;
    }
}

}  // namespace
