// The session agent in the queue: a user's documents printed with lp
// through a real CUPS of the test's own, the agent running as that user
// with the staged print host and a stand-in converter that holds its lock
// until told to quit (the one of the print job tests). What the agent does
// with a document whose print did not happen now: it keeps it.
#include "QueueFixture.h"
#include "Desktop.h"
#include "Xvfb.h"

#include <sys/file.h>
#include <sys/wait.h>

#include <fcntl.h>

namespace {

using queuetest::Queue;
using queuetest::Spooled;
using testfiles::WaitFor;

bool Has(const std::string& file) { return testfiles::Exists(file); }

class AgentQueue : public Queue {
protected:
    void SetUp() override {
        Queue::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        s = MakeSession(*ann, PAPERLARK_STUB_CONVERTER);
    }
    pid_t Agent() { return StartAgent(*ann, s, {"PAPERLARK_STUB_MODE=hold"}); }
    std::string Log() { return testfiles::ReadText(s.Log) + cups.ErrorLog(); }
    // The first document printed: its converter is open, holding its lock.
    void FirstDocumentsConverterOpen() {
        ASSERT_EQ(Lp(ann.get(), {Document("pdf-first", "first")}).ExitCode, 0);
        ASSERT_TRUE(WaitFor([&] { return Has(s.Stub + "/start-1"); }, 60)) << Log();
        testfiles::WriteText(s.Stub + "/go", "");
        ASSERT_TRUE(WaitFor([&] { return Has(s.Stub + "/locked-1"); }, 60)) << Log();
        ASSERT_TRUE(WaitFor([&] { return Spooled(*ann).empty(); }, 60)) << "the printed document is deleted";
    }
    TSession s;
    testfiles::TStarted started;
};

TEST_F(AgentQueue, ADocumentRefusedWhileAConverterIsOpenPrintsOnceItHasClosed) {
    started.Pids.push_back(Agent());
    FirstDocumentsConverterOpen();
    ASSERT_EQ(Lp(ann.get(), {Document("pdf-second", "second")}).ExitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Log().find("a converter is open") != std::string::npos; }, 60)) << Log();
    EXPECT_EQ(Spooled(*ann).size(), 1u) << "the refused document waits";
    EXPECT_FALSE(Has(s.Stub + "/start-2"));
    EXPECT_EQ(Log().find("You must close all other instances"), std::string::npos) << "nothing to reprint: no message";
    testfiles::WriteText(s.Stub + "/quit", "");
    ASSERT_TRUE(WaitFor([&] { return Has(s.Stub + "/start-2"); }, 60)) << Log();
    EXPECT_TRUE(WaitFor([&] { return Spooled(*ann).empty(); }, 60));
    EXPECT_EQ(testfiles::ReadText(s.Stub + "/seen-2/docfiles.dat"), s.Install + "Temporary/f_1.bmp\r\n");
}

TEST_F(AgentQueue, ADocumentWhosePrintWasStoppedPrintsAtTheAgentsNextStart) {
    const pid_t agent = Agent();
    started.Pids.push_back(agent);
    FirstDocumentsConverterOpen();
    // The second print waits for the first one's converter to close.
    ASSERT_EQ(Lp(ann.get(), {Document("pdf-second", "second")}).ExitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Log().find("a converter is open") != std::string::npos; }, 60)) << Log();
    started.Pids.clear();
    const int status = testfiles::TStarted::Stop(agent);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(Spooled(*ann).size(), 1u) << "the document stays for the next start";
    const std::string kept = Spooled(*ann)[0];

    // Leftovers of a backend that was killed go; a copy still being written stays.
    const std::string spool = spooler::SpoolFolderOf(ann->Home);
    // One killed before it could lock and rename its new temporary left that.
    for (const char* temp :
         {".job-00000000000000000001-8", ".job-00000000000000000002-9", ".new-00000000000000000003-7"}) {
        testfiles::WriteText(spool + temp, "%PDF-1.4\n");
        ASSERT_EQ(chown((spool + temp).c_str(), ann->Uid, ann->Gid), 0);
        const timespec minutesAgo[2]{{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (spool + temp).c_str(), minutesAgo, 0), 0);
    }
    const int writing = open((spool + ".job-00000000000000000002-9").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(writing, LOCK_EX), 0);
    testfiles::WriteText(s.Stub + "/quit", "");
    ASSERT_TRUE(WaitFor([&] { return Has(s.Stub + "/ended-1"); }, 60));

    started.Pids.push_back(Agent());
    ASSERT_TRUE(WaitFor([&] { return Has(s.Stub + "/start-2"); }, 60)) << Log();
    EXPECT_TRUE(WaitFor([&] { return Spooled(*ann) == std::vector<std::string>{".job-00000000000000000002-9"}; }, 60))
        << testing::PrintToString(Spooled(*ann)) << " (kept " << kept << ")";
    close(writing);
}

// A document the print host cannot print, in a session with a display: the
// reason appears on the user's desktop, and the document is deleted only
// once the user has closed the box.
TEST_F(AgentQueue, AFailedDocumentIsShownOnTheUsersDesktopAndDeletedOnceTheBoxIsClosed) {
    if (!Has(queuetest::Stage() + "paperlark-message")) GTEST_SKIP() << "the headless build shows no boxes";
    ASSERT_EQ(testfiles::MissingDesktopPeers({"Xvfb", "xdotool", "import"}), "");
    testfiles::TXvfb x{24, 20, 29};
    ASSERT_FALSE(x.Display().empty());
    started.Pids.push_back(StartAgent(*ann, s, {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"}));
    const std::string broken = t + "docs/broken.pdf";
    testfiles::WriteText(broken, "%PDF-1.4\n% no objects, no pages\n%%EOF\n");
    chmod(broken.c_str(), 0644);
    ASSERT_EQ(Lp(ann.get(), {broken}).ExitCode, 0);
    const std::string box = testfiles::FindWindow(x.Display(), "^Paperlark$", 60);
    ASSERT_FALSE(box.empty()) << Log();
    EXPECT_EQ(Spooled(*ann).size(), 1u) << "kept while the box is open";
    ASSERT_TRUE(testfiles::XDo(x.Display(), {"windowfocus", "--sync", box}));
    ASSERT_TRUE(testfiles::XDo(x.Display(), {"key", "Return"}));
    EXPECT_TRUE(WaitFor([&] { return Spooled(*ann).empty(); }, 60)) << Log();
    EXPECT_FALSE(Has(s.Stub + "/start-1"));
}

// A failure no box could show went only to the agent's log, which no one
// reads: the document stays, and is tried again at the agent's next start.
TEST_F(AgentQueue, AFailureNoBoxCouldShowKeepsTheDocumentForTheNextStart) {
    const std::string broken = t + "docs/broken.pdf";
    testfiles::WriteText(broken, "%PDF-1.4\n% no objects, no pages\n%%EOF\n");
    chmod(broken.c_str(), 0644);
    ASSERT_EQ(Lp(ann.get(), {broken}).ExitCode, 0);
    const std::vector<std::vector<std::string>> sessions{
        {},  // no display at all
        {"DISPLAY=:0", "QT_QPA_PLATFORM=offscreen"},
    };
    const std::string kept = "no box could show why: it is kept for the next start";
    size_t starts = 0;
    for (const auto& env : sessions) {
        SCOPED_TRACE(testing::PrintToString(env));
        const pid_t agent = StartAgent(*ann, s, env);
        started.Pids.push_back(agent);
        ++starts;
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string log = Log();
                size_t n = 0;
                for (size_t at = log.find(kept); at != std::string::npos; at = log.find(kept, at + 1)) ++n;
                return n == starts;
            },
            60))
            << Log();
        EXPECT_EQ(Spooled(*ann).size(), 1u) << Log();
        started.Pids.clear();
        testfiles::TStarted::Stop(agent);
    }
    EXPECT_NE(Log().find("the document has no pages"), std::string::npos) << Log();
    EXPECT_FALSE(Has(s.Stub + "/start-1"));
}

}  // namespace
