// The CUPS backend's own steps: whom a job belongs to, and how its document
// reaches that user's spool folder; and the program as CUPS runs it.
#include "spooler/Backend.h"

#include "spooler/SpoolFolder.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "TestProcess.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Backend() { return std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/backend/paperlark"; }

// The text goes to a file named "doc" directly in dir, outside the spool folder, so it never
// counts among the spooled names. The caller closes the descriptor.
int OpenText(const std::string& dir, const std::string& text) {
    testfiles::WriteText(dir + "doc", text);
    return open((dir + "doc").c_str(), O_RDONLY | O_CLOEXEC);
}

// Dot files are listed too, so a leftover temporary would show up. With the error code given, a
// folder that does not exist yields an empty list instead of an exception.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    return out;
}

// The administrator and system accounts (whose home is the system's, or
// none) are no job's user either.
TEST(BackendUser, OnlyANameThatResolvesToAUserWithAHomeOfItsOwnIsTheJobsUser) {
    spooler::TJobUser user;
    std::string why;
    // An empty name, an unknown one, one shaped like a path, one of 300 characters, then accounts
    // that do exist but are not a person's.
    for (const std::string& bad :
         {std::string(), std::string("no-such-user-paperlark"), std::string("../root"), std::string(300, 'a'),
          std::string("root"), std::string("daemon"), std::string("nobody")}) {
        EXPECT_FALSE(spooler::ResolveJobUser(bad, &user, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

TEST(BackendPlace, TheDocumentArrivesWholeUnderItsFinalName) {
    testfiles::TTempFolder home("backend");
    const int in = OpenText(home.Path(), "%PDF-1.4\nthree pages\n");
    std::string placed, why;
    ASSERT_TRUE(spooler::PlaceDocument(in, home.Path(), "17", 1 << 20, &placed, &why)) << why;
    close(in);
    const std::string spool = spooler::SpoolFolderOf(home.Path());
    EXPECT_EQ(placed.rfind(spool + "job-", 0), 0u) << placed;
    // The job id passed in ends the name: "-17.pdf" is the last 7 characters.
    EXPECT_EQ(placed.substr(placed.size() - 7), "-17.pdf");
    EXPECT_EQ(testfiles::ReadText(placed), "%PDF-1.4\nthree pages\n");
    EXPECT_EQ(Names(spool).size(), 1u) << "no temporary file is left";
    struct stat st;
    ASSERT_EQ(stat(spool.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(BackendPlace, RefusesWhatItMustNotWrite) {
    struct Case {
        const char* name;
        const char* jobId;
        int64_t maxBytes;
        const char* spoolIs;  // "": made by the backend; "link", "open": prepared so
    } cases[] = {
        {"too large", "5", 8, ""},
        {"job id not a number", "5;x", 1 << 20, ""},
        {"spool folder is a link", "5", 1 << 20, "link"},
        {"spool folder open to others", "5", 1 << 20, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfiles::TTempFolder home("backend");
        const std::string spool = spooler::SpoolFolderOf(home.Path());
        // The spool path ends in a slash, so the search starts at the character before it:
        // "x/spool/" gives the parent "x". Only the parent is made here, which leaves the spool
        // folder itself to the case or to the backend.
        const std::string parent = spool.substr(0, spool.rfind('/', spool.size() - 2));
        std::filesystem::create_directories(parent);
        const std::string elsewhere = home.Path() + "elsewhere";
        // The link's target is a private, empty folder, so nothing but the link can be the reason
        // for refusal, and anything written through it would show up here.
        mkdir(elsewhere.c_str(), 0700);
        if (std::string(c.spoolIs) == "link") symlink(elsewhere.c_str(), (parent + "/spool").c_str());
        if (std::string(c.spoolIs) == "open") {
            mkdir((parent + "/spool").c_str(), 0700);
            // A umask would strip the write bits from mkdir's mode, so chmod sets 0777 outright.
            chmod((parent + "/spool").c_str(), 0777);
        }
        // The text is 24 bytes, over the first case's limit of 8 and far below the 1 << 20 of the
        // others.
        const int in = OpenText(home.Path(), "%!PS-Adobe-3.0\nshowpage\n");
        std::string placed, why;
        EXPECT_FALSE(spooler::PlaceDocument(in, home.Path(), c.jobId, c.maxBytes, &placed, &why));
        close(in);
        EXPECT_FALSE(why.empty());
        EXPECT_TRUE(Names(elsewhere).empty());
        // Where the case prepared nothing, the spool folder may be absent or made and empty; Names
        // gives an empty list for both.
        if (std::string(c.spoolIs).empty()) {
            EXPECT_TRUE(Names(spool).empty());
        }
    }
}

TEST(BackendProgram, ListsItsDeviceAndRefusesAUserThatDoesNotResolve) {
    // CUPS runs a backend without arguments to ask which devices it offers, and reads one line for
    // each: class, URI, make and model, description.
    testfiles::TRunResult r = testfiles::RunProgram({Backend()});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Output, "direct paperlark:/ \"Paperlark Printer\" \"Paperlark Printer\"\n");
    // The job is cancelled; CUPS_BACKEND_FAILED would stop the queue for everyone.
    r = testfiles::RunProgram({Backend(), "3", "no-such-user-paperlark", "title", "1", ""}, std::string("%PDF-1.4\n"));
    EXPECT_EQ(r.ExitCode, spooler::kBackendCancel);
    EXPECT_NE(r.Errors.find("ERROR: the job's user \"no-such-user-paperlark\" is not a user"), std::string::npos)
        << r.Errors;
    // A job comes with at least five arguments: id, user, title, copies and options. Two are too
    // few, and the program exits with 1.
    r = testfiles::RunProgram({Backend(), "3", "root"});
    EXPECT_EQ(r.ExitCode, 1);
}

}  // namespace
