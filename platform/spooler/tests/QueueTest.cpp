// The printer queue against a real CUPS of the test's own, with two users of
// the test's own: the queue as AddPrinter adds it, jobs submitted with lp as
// each user, and our backend as CUPS runs it (as root, handing each document
// to its user). Where users cannot be made (not root), it says why and skips.
#include "QueueFixture.h"

#include "spooler/Backend.h"

#include "win32/Spawn.h"

#include <csignal>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using queuetest::kQueue;
using queuetest::Queue;
using queuetest::Spooled;
using queuetest::Stage;
using testfiles::TTestUser;

TEST_F(Queue, IsNotSharedAndTakesAJobOnlyFromTheUserItNames) {
    EXPECT_NE(testfiles::RunForOutput({"lpoptions", "-p", kQueue}).find("printer-is-shared=false"), std::string::npos);
    const std::string doc = Document("pdf-claim", "mine");
    for (const std::string& claimed : {bob->Name, std::string("root"), std::string("daemon")}) {
        SCOPED_TRACE(claimed);
        const testfiles::TRunResult lp = Lp(ann.get(), {"-U", claimed, doc});
        EXPECT_NE(lp.ExitCode, 0) << lp.Output;
        EXPECT_NE(lp.Output.find("Unauthorized"), std::string::npos) << lp.Output;
    }
    const testfiles::TRunResult own = Lp(ann.get(), {doc});
    ASSERT_EQ(own.ExitCode, 0) << own.Output;
    ASSERT_TRUE(testfiles::WaitFor([&] { return Spooled(*ann).size() == 1 && QueueEmpty(); }, 60)) << cups.ErrorLog();
    const std::string placed = spooler::SpoolFolderOf(ann->Home) + Spooled(*ann)[0];
    EXPECT_EQ(testfiles::ReadText(placed), testfiles::ReadText(doc));
    struct stat st;
    ASSERT_EQ(stat(placed.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ann->Uid);
    EXPECT_TRUE(Spooled(*bob).empty()) << "nothing reaches the other user";
}

// A queue an earlier build added, shared and under the default policy:
// adding the printer again closes it before answering that it exists.
TEST_F(Queue, AQueueThatExistsIsClosedToOtherUsersWhenThePrinterIsAddedAgain) {
    ASSERT_TRUE(
        testfiles::Run({"lpadmin", "-p", kQueue, "-o", "printer-is-shared=true", "-o", "printer-op-policy=default"}))
        << cups.ErrorLog();
    const std::string doc = Document("pdf-claim", "theirs");
    const testfiles::TRunResult open = Lp(ann.get(), {"-U", bob->Name, doc});
    ASSERT_EQ(open.ExitCode, 0) << "the default policy takes any claimed user: " << open.Output;
    ASSERT_TRUE(testfiles::WaitFor([&] { return QueueEmpty(); }, 60)) << cups.ErrorLog();

    EXPECT_EQ(spooler::AddPrinter({"Paperlark Printer", "LPT1:", "Paperlark Driver", "Winprint"}), nullptr);
    EXPECT_EQ(spooler::GetLastError(), spooler::ERROR_PRINTER_ALREADY_EXISTS) << spooler::LastErrorDetail();
    const std::string options = testfiles::RunForOutput({"lpoptions", "-p", kQueue});
    EXPECT_NE(options.find("printer-is-shared=false"), std::string::npos) << options;
    const testfiles::TRunResult closed = Lp(ann.get(), {"-U", bob->Name, doc});
    EXPECT_NE(closed.ExitCode, 0) << closed.Output;
    EXPECT_NE(closed.Output.find("Unauthorized"), std::string::npos) << closed.Output;
}

TEST_F(Queue, EveryFileOfAJobBecomesADocumentAndTheQueueGoesOn) {
    const std::vector<std::string> files{Document("pdf-one", "one"), Document("pdf-two", "two"),
                                         Document("ps-three", "three")};
    const testfiles::TRunResult lp = Lp(ann.get(), files);
    ASSERT_EQ(lp.ExitCode, 0) << lp.Output;
    ASSERT_TRUE(testfiles::WaitFor([&] { return Spooled(*ann).size() == 3 && QueueEmpty(); }, 60))
        << cups.ErrorLog() << testfiles::RunForOutput({"lpstat", "-o"});
    const std::vector<std::string> names = Spooled(*ann);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(testfiles::ReadText(spooler::SpoolFolderOf(ann->Home) + names[i]), testfiles::ReadText(files[i]))
            << names[i];
        EXPECT_EQ(fs::path(names[i]).extension(), fs::path(files[i]).extension()) << names[i];
    }
    // A later job of the other user is not held up behind it.
    ASSERT_EQ(Lp(bob.get(), {Document("pdf-later", "later")}).ExitCode, 0);
    EXPECT_TRUE(testfiles::WaitFor([&] { return Spooled(*bob).size() == 1 && QueueEmpty(); }, 60)) << cups.ErrorLog();
}

TEST_F(Queue, AJobTheBackendRefusesIsCancelledAndTheQueueGoesOn) {
    const std::string doc = Document("pdf-refused", "refused");
    // Jobs CUPS takes, from users the backend must not serve: the
    // administrator, and a system account (submitting as itself).
    for (const char* user : {"root", "daemon"}) {
        SCOPED_TRACE(user);
        const testfiles::TRunResult lp = testfiles::RunProgram(
            {"runuser", "-u", user, "--", "env", "CUPS_SERVER=" + cups.Socket(), "lp", "-d", kQueue, doc});
        ASSERT_EQ(lp.ExitCode, 0) << lp.Output << lp.Errors;
        ASSERT_TRUE(testfiles::WaitFor([&] { return QueueEmpty(); }, 60)) << cups.ErrorLog();
        const std::string state = testfiles::RunForOutput({"lpstat", "-p", kQueue});
        EXPECT_EQ(state.find("disabled"), std::string::npos) << state;
        EXPECT_NE(testfiles::RunForOutput({"lpstat", "-W", "completed", "-o", kQueue}).find(user), std::string::npos);
    }
    EXPECT_NE(cups.ErrorLog().find("is the system"), std::string::npos) << cups.ErrorLog();
    EXPECT_NE(cups.ErrorLog().find("has no home folder of its own"), std::string::npos) << cups.ErrorLog();
    ASSERT_EQ(Lp(ann.get(), {doc}).ExitCode, 0);
    EXPECT_TRUE(testfiles::WaitFor([&] { return Spooled(*ann).size() == 1 && QueueEmpty(); }, 60)) << cups.ErrorLog();
}

// A copy that cannot be finished: cut short by the SIGTERM with which CUPS
// cancels a job, or over the cap. Either way nothing is left behind, and
// the job alone is cancelled (no retry, no stopped queue).
TEST_F(Queue, ACopyThatCannotBeFinishedLeavesNothingBehindAndCancelsItsJob) {
    signal(SIGPIPE, SIG_IGN);
    for (const bool overCap : {false, true}) {
        SCOPED_TRACE(overCap ? "over the cap" : "cut short");
        int feed[2];
        ASSERT_EQ(pipe(feed), 0);
        const pid_t backend = testfiles::StartAs(
            ann.get(), {Stage() + "backend/paperlark", "7", ann->Name, "t", "1", ""}, t + "backend.log", {}, feed[0]);
        close(feed[0]);
        testfiles::TStarted started{{backend}};
        ASSERT_EQ(write(feed[1], "%PDF-1.4\n", 9), 9);
        // The copy under way, under its temporary name.
        ASSERT_TRUE(testfiles::WaitFor(
            [&] { return Spooled(*ann).size() == 1 && Spooled(*ann)[0].rfind(".job-", 0) == 0; }, 30))
            << testfiles::ReadText(t + "backend.log");
        int status = -1;
        if (overCap) {
            const std::vector<char> block(1 << 20, '%');
            for (int64_t sent = 9; sent <= spooler::kMaxDocumentBytes;) {
                const ssize_t n = write(feed[1], block.data(), block.size());
                if (n <= 0) break;  // the backend has stopped reading
                sent += n;
            }
            close(feed[1]);
            status = win32::WaitProcess(backend);
            EXPECT_NE(testfiles::ReadText(t + "backend.log").find("ERROR: the document is larger than"),
                      std::string::npos);
        } else {
            status = testfiles::TStarted::Stop(backend);
            close(feed[1]);
        }
        started.Pids.clear();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == spooler::kBackendCancel) << status;
        EXPECT_TRUE(Spooled(*ann).empty()) << testing::PrintToString(Spooled(*ann));
    }
}

}  // namespace
