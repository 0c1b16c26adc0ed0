// Print jobs as the system runs them: two at once, a converter left open,
// a broken install or lock folder, the host's output read through a pipe.
// Real documents go through paperlark-print, Ghostscript and the driver
// module into a temporary install folder whose "convert" is the stand-in of
// StubConverter.cpp, which reports how it was started and what it found.
#include "win32/Mutex.h"
#include "unidrv/PrintHost.h"

#include "paperlark/PrintStatus.h"
#include "win32/Spawn.h"

#include <gtest/gtest.h>

#include "MountNamespace.h"
#include "TestFiles.h"
#include "TestProcess.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Two pages, letter and legal; and one A4 page: their page files differ in
// number and in size, so a mix of the two jobs shows.
const char* kTwoPages = R"(%!PS-Adobe-3.0
<< /PageSize [612 792] >> setpagedevice
0.9 0.2 0.1 setrgbcolor 72 600 200 120 rectfill
0 setgray /Helvetica findfont 36 scalefont setfont 72 700 moveto (Job one, page one) show
showpage
<< /PageSize [612 1008] >> setpagedevice
0.2 0.7 0.3 setrgbcolor 50 50 moveto 545 950 lineto 8 setlinewidth stroke
showpage
)";
const char* kOnePage = R"(%!PS-Adobe-3.0
<< /PageSize [595 842] >> setpagedevice
0 0 0.6 setrgbcolor /Times-Roman findfont 48 scalefont setfont 80 400 moveto (Job two) show
showpage
)";

// Every wait is bounded, so that a fault shows as a failure, never a hang.
bool WaitFor(const std::string& path) {
    for (int i = 0; i < 6000 && !testfiles::Exists(path); ++i) usleep(10000);
    return testfiles::Exists(path);
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The status of a child that ends within a minute, else -1 (it is killed).
int WaitExit(pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return ExitCode(status);
        usleep(10000);
    }
    kill(pid, SIGKILL);
    win32::WaitProcess(pid);
    return -1;
}

bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// A folder's files, each with its size and a digest of its bytes, for
// comparing what two moments left (short enough to show when they differ).
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string bytes = testfiles::ReadText(e.path());
        out[e.path().filename()] = std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

struct Start {
    long pid = 0, sid = 0, pgid = 0;
    std::string stdio, lock;
};

class PrintJob : public testing::Test {
protected:
    void SetUp() override {
        root = testfiles::TempDir("printjob");
        for (const char* d : {"cfg", "cfg/paperlark", "data", "run", "inst", "inst/Temporary", "stub", "cwd"})
            mkdir((root + d).c_str(), 0700);
        install = root + "inst/";
        stub = root + "stub/";
        setenv("XDG_CONFIG_HOME", (root + "cfg").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
        setenv("PAPERLARK_STUB_DIR", stub.c_str(), 1);
        setenv("PAPERLARK_STUB_MODE", "exit", 1);
        testfiles::WriteText(root + "cfg/paperlark/paperlrk.dat", install + "\r\n");
        ASSERT_EQ(symlink(PAPERLARK_STUB_CONVERTER, (install + "convert").c_str()), 0);
        testfiles::WriteText(root + "two.ps", kTwoPages);
        testfiles::WriteText(root + "one.ps", kOnePage);
    }
    void TearDown() override {
        // A stand-in still waiting ends now.
        testfiles::WriteText(stub + "go", "");
        testfiles::WriteText(stub + "quit", "");
    }
    static std::string Printer() { return std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/paperlark-print"; }
    std::string Temp(const std::string& name = "") const { return install + "Temporary/" + name; }

    // paperlark-print on a document, its standard error kept in errors-<tag>.
    pid_t StartJob(const std::string& doc, const std::string& tag, int outFd = -1) {
        int err = outFd;
        if (err < 0) err = open((root + "errors-" + tag).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        win32::SpawnOptions o;
        o.stdoutFd = outFd;
        o.stderrFd = err;
        pid_t pid = win32::SpawnProcess({Printer(), doc}, o);
        if (outFd < 0) close(err);
        EXPECT_GT(pid, 0);
        return pid;
    }
    int RunJob(const std::string& doc, const std::string& tag) { return WaitExit(StartJob(doc, tag)); }
    std::string Errors(const std::string& tag) const { return testfiles::ReadText(root + "errors-" + tag); }

    Start StartOf(int n) const {
        Start s;
        std::istringstream(testfiles::ReadText(stub + "start-" + std::to_string(n))) >> s.pid >> s.sid >> s.pgid >>
            s.stdio >> s.lock;
        return s;
    }
    std::map<std::string, std::string> Seen(int n) const { return Files(stub + "seen-" + std::to_string(n)); }

    // What the stand-in finds after a document printed on its own.
    std::map<std::string, std::string> Alone(const std::string& doc) {
        fs::remove_all(stub);
        fs::remove_all(Temp());
        mkdir(stub.c_str(), 0700);
        mkdir(Temp().c_str(), 0700);
        testfiles::WriteText(stub + "go", "");
        EXPECT_EQ(RunJob(doc, "alone"), 0) << Errors("alone");
        EXPECT_TRUE(WaitFor(stub + "ended-1"));
        std::map<std::string, std::string> seen = Seen(1);
        fs::remove_all(stub);
        fs::remove_all(Temp());
        mkdir(stub.c_str(), 0700);
        mkdir(Temp().c_str(), 0700);
        return seen;
    }

    std::string root, install, stub;
};

TEST_F(PrintJob, TwoJobsAtOnceTakeTurnsAndNeitherTouchesTheOthersPages) {
    const std::map<std::string, std::string> two = Alone(root + "two.ps"), one = Alone(root + "one.ps");
    ASSERT_EQ(two.size(), 3u);  // the list and two pages
    ASSERT_EQ(one.size(), 2u);
    struct Case {
        const char* mode;  // how the first job's converter behaves
        bool secondPrints;
    } cases[] = {
        // Still open: it shows the first job's pages, so the second job is
        // refused as soon as its turn comes.
        {"hold", false},
        // Ended before taking its lock (closed at once, or crashed): the
        // second job prints once the first converter is gone.
        {"exit", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(stub);
        fs::remove_all(Temp());
        mkdir(stub.c_str(), 0700);
        mkdir(Temp().c_str(), 0700);
        setenv("PAPERLARK_STUB_MODE", c.mode, 1);
        const pid_t a = StartJob(root + "two.ps", "two");
        const pid_t b = StartJob(root + "one.ps", "one");
        ASSERT_TRUE(WaitFor(stub + "start-1"));
        const std::map<std::string, std::string> first = Seen(1);
        const bool twoFirst = first.size() == 3;
        EXPECT_EQ(first, twoFirst ? two : one);
        const pid_t firstJob = twoFirst ? a : b, secondJob = twoFirst ? b : a;
        const std::string secondTag = twoFirst ? "one" : "two";
        EXPECT_EQ(WaitExit(firstJob), 0) << Errors(twoFirst ? "two" : "one");

        // The first job has ended, its converter has not taken its own lock
        // yet: the job lock is still held, by the converter, and the second
        // job waits without touching Temporary/.
        EXPECT_EQ(StartOf(1).lock, "held");
        win32::TNamedMutex probe(win32::kJobLock, install);
        EXPECT_FALSE(probe.TryAcquire());
        EXPECT_EQ(probe.Failure(), "");
        usleep(300000);
        EXPECT_TRUE(Running(secondJob));
        EXPECT_NE(Errors(secondTag).find("INFO: waiting for the print job before this one to end"), std::string::npos);
        std::map<std::string, std::string> now = Files(Temp());
        EXPECT_EQ(now, first);

        testfiles::WriteText(stub + "go", "");
        const int second = WaitExit(secondJob);
        if (c.secondPrints) {
            EXPECT_EQ(second, 0) << Errors(secondTag);
            ASSERT_TRUE(WaitFor(stub + "ended-2"));
            EXPECT_EQ(Seen(2), twoFirst ? one : two);
        } else {
            EXPECT_NE(second, 0);
            EXPECT_NE(Errors(secondTag).find(printhost::kInstanceMessage), std::string::npos) << Errors(secondTag);
            EXPECT_EQ(testfiles::ReadText(stub + "locked-1"), "taken");
            EXPECT_FALSE(testfiles::Exists(stub + "start-2"));
            EXPECT_EQ(Files(Temp()), first);
            testfiles::WriteText(stub + "quit", "");
        }
        EXPECT_TRUE(WaitFor(stub + "ended-1"));
        unlink((stub + "quit").c_str());
    }
}

// The locks guard the install folder, so a job meets them whatever its
// environment: while the converter of one job is open, a job started from
// cron, sudo or a session-less ssh is refused like any other, and leaves
// the pages on show alone.
TEST_F(PrintJob, JobsOfOneInstallFolderMeetTheSameLocksWhateverTheirEnvironment) {
    setenv("PAPERLARK_STUB_MODE", "hold", 1);
    testfiles::WriteText(stub + "go", "");
    ASSERT_EQ(RunJob(root + "one.ps", "first"), 0) << Errors("first");
    ASSERT_TRUE(WaitFor(stub + "locked-1"));
    ASSERT_EQ(testfiles::ReadText(stub + "locked-1"), "taken");
    const std::map<std::string, std::string> shown = Files(Temp());
    // Another user's runtime folder, as sudo keeps it: not this user's, so
    // no place for locks of this user's own.
    const std::string others = root + "others-run";
    mkdir(others.c_str(), 0700);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    }
    mkdir((root + "run2").c_str(), 0700);
    struct Case {
        const char* name;
        std::vector<std::string> env;  // for /usr/bin/env
    } cases[] = {
        {"another runtime folder", {"XDG_RUNTIME_DIR=" + root + "run2"}},
        {"no runtime folder", {"-u", "XDG_RUNTIME_DIR"}},
        {"another user's runtime folder", {"XDG_RUNTIME_DIR=" + others}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"/usr/bin/env"};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), {Printer(), root + "two.ps"});
        const int err = open((root + "errors-other").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        win32::SpawnOptions o;
        o.stderrFd = err;
        const pid_t job = win32::SpawnProcess(argv, o);
        close(err);
        ASSERT_GT(job, 0);
        EXPECT_EQ(WaitExit(job), 1) << Errors("other");
        EXPECT_NE(Errors("other").find(printhost::kInstanceMessage), std::string::npos) << Errors("other");
        EXPECT_EQ(Files(Temp()), shown);
        EXPECT_FALSE(testfiles::Exists(stub + "start-2"));
    }
    testfiles::WriteText(stub + "quit", "");
    EXPECT_TRUE(WaitFor(stub + "ended-1"));
}

TEST_F(PrintJob, AJobCancelledWhileWaitingForItsTurnEndsAtOnce) {
    win32::TNamedMutex earlier(win32::kJobLock, install);
    ASSERT_TRUE(earlier.TryAcquire());
    const pid_t job = StartJob(root + "two.ps", "cancelled");
    for (int i = 0; i < 6000 && Errors("cancelled").find("INFO: waiting") == std::string::npos; ++i) usleep(10000);
    ASSERT_NE(Errors("cancelled").find("INFO: waiting for the print job before this one to end"), std::string::npos);
    kill(job, SIGTERM);
    // Told apart from a failure: the session agent keeps such a document.
    EXPECT_EQ(WaitExit(job), paperlark::kPrintCancelled);
    EXPECT_NE(Errors("cancelled").find("ERROR: the job was cancelled"), std::string::npos) << Errors("cancelled");
    EXPECT_TRUE(Files(Temp()).empty());
    EXPECT_FALSE(testfiles::Exists(stub + "claim-1"));
}

TEST_F(PrintJob, TheConverterLeavesTheJobsOutputAndSession) {
    setenv("PAPERLARK_STUB_MODE", "hold", 1);
    testfiles::WriteText(stub + "go", "");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t job = StartJob(root + "one.ps", "piped", fds[1]);
    close(fds[1]);
    // Whoever reads the job's output sees its end once the job has ended,
    // though the converter it started is still open.
    bool ended = false;
    std::string out;
    for (int i = 0; i < 600 && !ended; ++i) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) out.append(buf, size_t(n));
        ended = n == 0;
    }
    close(fds[0]);
    EXPECT_TRUE(ended) << "the pipe stayed open: " << out;
    EXPECT_EQ(WaitExit(job), 0) << out;
    ASSERT_TRUE(WaitFor(stub + "locked-1"));
    EXPECT_FALSE(testfiles::Exists(stub + "ended-1"));
    const Start s = StartOf(1);
    EXPECT_EQ(s.stdio, "null");
    EXPECT_EQ(s.sid, s.pid);
    EXPECT_NE(s.sid, long{getsid(0)});
    EXPECT_EQ(s.pgid, s.pid);
    EXPECT_EQ(s.lock, "held");
}

// A descriptor the job's caller left open (here a pipe, inherited without
// close-on-exec) stays with the job: the converter it starts gets only the
// null device on 0 to 2 and the job lock.
TEST_F(PrintJob, TheConverterGetsNoDescriptorOfTheJobsCallerButTheJobLock) {
    setenv("PAPERLARK_STUB_MODE", "hold", 1);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int err = open((root + "errors-inherited").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    win32::SpawnOptions o;
    o.stderrFd = err;
    o.keepFd = fds[1];
    const pid_t job = win32::SpawnProcess({Printer(), root + "one.ps"}, o);
    close(err);
    close(fds[1]);
    ASSERT_GT(job, 0);
    EXPECT_EQ(WaitExit(job), 0) << Errors("inherited");
    ASSERT_TRUE(WaitFor(stub + "start-1"));
    // The job has ended and its converter is still open: the pipe's only
    // writer was the job.
    pollfd p{fds[0], POLLIN, 0};
    const int ended = poll(&p, 1, 10000);
    EXPECT_EQ(ended, 1) << "the converter holds the caller's pipe";
    char c;
    if (ended == 1) {
        EXPECT_EQ(read(fds[0], &c, 1), 0);
    }
    close(fds[0]);
    EXPECT_FALSE(testfiles::Exists(stub + "ended-1"));
    EXPECT_EQ(StartOf(1).lock, "held");
    const std::string started = testfiles::ReadText(stub + "fds-1");
    EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), 1) << started;
    EXPECT_NE(started.find("paperlrk-job.lock"), std::string::npos) << started;
    testfiles::WriteText(stub + "go", "");
}

TEST_F(PrintJob, ABrokenInstallPathFailsTheJobAndWritesNothingElsewhere) {
    struct Case {
        const char* name;
        std::string pathFile;  // "" : no path file at all
        std::string message;
    } cases[] = {
        {"no path file", "", "f_1.bmp (no install folder is recorded)"},
        {"relative", "inst/\r\n", "the install folder \"inst/\" (not an absolute folder path ending in \"/\")"},
        {"no final slash", install.substr(0, install.size() - 1) + "\r\n",
         "the install folder \"" + install.substr(0, install.size() - 1) +
             "\" (not an absolute folder path ending in \"/\")"},
        {"too long", "/" + std::string(120, 'd') + "/\r\n",
         "/" + std::string(120, 'd') + "/Temporary/f_1.bmp (File name too long: at most 127 characters)"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((root + "cwd").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((root + "cfg/paperlark/paperlrk.dat").c_str());
        if (!c.pathFile.empty()) testfiles::WriteText(root + "cfg/paperlark/paperlrk.dat", c.pathFile);
        EXPECT_NE(RunJob(root + "two.ps", "path"), 0);
        const std::string errors = Errors("path");
        EXPECT_NE(errors.find("An error has occured and you will need to reinstall Paperlark!"), std::string::npos)
            << errors;
        EXPECT_NE(errors.find("Page 1 could not be written to " + c.message), std::string::npos) << errors;
        EXPECT_TRUE(Files(root + "cwd").empty());
        EXPECT_FALSE(testfiles::Exists(Temp("f_1.bmp")));
        EXPECT_FALSE(testfiles::Exists(stub + "claim-1"));
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(PrintJob, APageFolderThatCannotBeWrittenIsNamedWithTheReason) {
    // A Temporary folder that is missing or is a file stops the document at
    // its start, where the page list cannot be made; a page file that cannot
    // be made stops it at that page.
    struct Case {
        const char* name;
        int make;  // 0 no folder, 1 a file in its place, 2 a folder where the first page file goes
        std::string message;
    } cases[] = {
        {"missing", 0,
         "The page list " + Temp("docfiles.dat") + " could not be started anew (No such file or directory)"},
        {"a file in its place", 1,
         "The page list " + Temp("docfiles.dat") + " could not be started anew (Not a directory)"},
        {"a folder for the page file", 2, "Page 1 could not be written to " + Temp("f_1.bmp") + " (Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install + "Temporary");
        if (c.make == 1) testfiles::WriteText(install + "Temporary", "not a folder");
        if (c.make == 2) fs::create_directories(install + "Temporary/f_1.bmp");
        EXPECT_NE(RunJob(root + "two.ps", "folder"), 0);
        const std::string errors = Errors("folder");
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(testfiles::Exists(stub + "claim-1"));
        fs::remove_all(install + "Temporary");
    }
    fs::create_directories(install + "Temporary");
}

// Fills the file system of dir until nothing more fits, then frees `keep`
// bytes (whole pages of tmpfs) again.
bool FillUp(const std::string& dir, off_t keep) {
    const int fd = open((dir + "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {}
    while (write(fd, "f", 1) > 0) {}
    const off_t size = lseek(fd, 0, SEEK_END);
    const bool ok = errno == ENOSPC && size > keep && ftruncate(fd, size - keep) == 0;
    close(fd);
    return ok;
}

// A page list line that cannot be written fails the document like any
// other write: the list keeps only whole lines, and no converter starts on
// a list short of pages. Temporary/ is a small tmpfs that the document's
// page files fill exactly (they were made once before at their size), with
// room for no line at all, or for one page of lines that a long document
// outgrows.
TEST_F(PrintJob, APageListLineThatCannotBeWrittenFailsTheDocument) {
    std::string many = "%!PS-Adobe-3.0\n";
    for (int p = 0; p < 120; ++p)
        many += "<< /PageSize [36 36] >> setpagedevice 0 0 1 setrgbcolor 4 4 " + std::to_string(p % 28 + 1) +
                " 10 rectfill showpage\n";
    testfiles::WriteText(root + "many.ps", many);
    const std::string line = Temp("f_10.bmp") + "\r\n";
    struct Case {
        const char* doc;
        off_t room;     // bytes left for the list
        size_t listed;  // whole lines the list keeps
    } cases[] = {
        {"one.ps", 0, 0},
        {"many.ps", 4096, 4096 / line.size()},
    };
    testfiles::WriteText(stub + "go", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        fs::remove_all(stub);
        mkdir(stub.c_str(), 0700);
        testfiles::WriteText(stub + "go", "");
        const std::string result = testfiles::InOwnMountNamespace(
            [&] {
                if (RunJob(root + c.doc, "before") != 0) return "the first print failed: " + Errors("before");
                fs::remove(Temp("docfiles.dat"));
                for (int i = 0; i < 6000 && !testfiles::Exists(stub + "ended-1"); ++i) usleep(10000);
                fs::remove_all(stub);
                mkdir(stub.c_str(), 0700);
                testfiles::WriteText(stub + "go", "");
                if (!FillUp(Temp(), c.room)) return std::string("the tmpfs could not be filled");
                const int status = RunJob(root + c.doc, "full");
                testfiles::WriteText(root + "list-after", testfiles::ReadText(Temp("docfiles.dat")));
                return std::to_string(status);
            },
            Temp(), "size=4m,mode=0700");
        if (result == "skip") GTEST_SKIP() << "no mount namespace or tmpfs of our own here";
        EXPECT_EQ(result, "1");
        const std::string errors = Errors("full");
        EXPECT_NE(errors.find("Page " + std::to_string(c.listed + 1) + " could not be added to the page list " +
                              Temp("docfiles.dat") + " (No space left on device). The document has been cancelled."),
                  std::string::npos)
            << errors;
        std::string list;
        for (size_t p = 1; p <= c.listed; ++p) list += Temp("f_" + std::to_string(p) + ".bmp") + "\r\n";
        EXPECT_EQ(testfiles::ReadText(root + "list-after"), list);
        EXPECT_FALSE(testfiles::Exists(stub + "claim-1"));
    }
}

// Lock files that cannot be used: the job says so, and which file, instead
// of blaming another instance.
TEST_F(PrintJob, AnUnusableLockFileIsNamedWithTheReason) {
    struct Case {
        const char* lock;
        bool link;
        std::string message;
    } cases[] = {
        {"paperlrk-job.lock", false,
         "cannot take the print job lock: cannot open the lock file " + install +
             ".locks/paperlrk-job.lock (Is a directory)"},
        {"paperlrk.lock", true,
         "cannot tell whether a converter is open: cannot open the lock file " + install +
             ".locks/paperlrk.lock (Too many levels of symbolic links)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        mkdir((install + ".locks").c_str(), 0700);
        const std::string path = install + ".locks/" + c.lock;
        if (c.link)
            ASSERT_EQ(symlink((root + "elsewhere").c_str(), path.c_str()), 0);
        else
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_NE(RunJob(root + "two.ps", "lock"), 0);
        const std::string errors = Errors("lock");
        EXPECT_NE(errors.find("ERROR: " + c.message), std::string::npos) << errors;
        EXPECT_EQ(errors.find(printhost::kInstanceMessage), std::string::npos) << errors;
        EXPECT_FALSE(testfiles::Exists(Temp("docfiles.dat")));
        fs::remove_all(path);
    }
}

// The install folder's lock folder must be this user's alone: one that
// someone else could change (replace a lock file, or hold one of theirs) is
// refused with what is wrong, and the job with it.
TEST_F(PrintJob, ALockFolderOthersCouldChangeIsRefused) {
    testfiles::WriteText(stub + "go", "");
    const std::string locks = install + ".locks";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"a link",
         [&] {
             mkdir((root + "elsewhere").c_str(), 0700);
             ASSERT_EQ(symlink((root + "elsewhere").c_str(), locks.c_str()), 0);
         },
         "it is a symbolic link"},
        {"open to others",
         [&] {
             mkdir(locks.c_str(), 0700);
             chmod(locks.c_str(), 0777);
         },
         "other users have access to it (mode 0777, not 0700)"},
        {"a file", [&] { testfiles::WriteText(locks, ""); }, "it is not a folder"},
        {"someone else's",
         [&] {
             mkdir(locks.c_str(), 0700);
             ASSERT_EQ(chown(locks.c_str(), 65534, 65534), 0);
         },
         "it belongs to user 65534, not to user 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "someone else's" && geteuid() != 0) continue;  // only root can make one
        c.make();
        EXPECT_EQ(RunJob(root + "two.ps", "locks"), 1);
        const std::string errors = Errors("locks");
        EXPECT_NE(errors.find("ERROR: cannot take the print job lock: the lock folder " + locks +
                              " is not a private folder of this user: " + c.message),
                  std::string::npos)
            << errors;
        EXPECT_FALSE(testfiles::Exists(Temp("docfiles.dat")));
        fs::remove_all(locks);
    }
}

// Root printing into a user's install folder (sudo) leaves the locks to the
// folder's owner, whose own jobs must take them next.
TEST_F(PrintJob, LocksRootMakesInAUsersInstallFolderAreTheUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "only root prints as another user";
    const uid_t user = 65534;
    ASSERT_EQ(chown(install.c_str(), user, user), 0);
    ASSERT_EQ(chmod(root.c_str(), 0711), 0);
    testfiles::WriteText(stub + "go", "");
    ASSERT_EQ(RunJob(root + "one.ps", "root"), 0) << Errors("root");
    for (const char* f : {".locks", ".locks/paperlrk-job.lock", ".locks/paperlrk.lock"}) {
        SCOPED_TRACE(f);
        struct stat st;
        ASSERT_EQ(lstat((install + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, user);
    }
    // The owner takes both locks, in a child that is that user.
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
        // The job's converter keeps the job lock until it ends (at once).
        static volatile sig_atomic_t never = 0;
        win32::TNamedMutex job(win32::kJobLock, install), converter("paperlrk", install);
        _exit(job.Wait(&never) && converter.TryAcquire() ? 0 : 1);
    }
    EXPECT_EQ(WaitExit(pid), 0);
}

// The /tmp folder that serves when there is no runtime folder is shared by
// all users: it is tried in a /tmp of a child's own (a mount namespace, in a
// user namespace when not root), so that nothing of the machine's /tmp is
// touched. The child takes the job lock as the host does and hands back
// what the lock says; the host prints that text (see the test above).
std::string LockFailureInPrivateTmp(const std::function<void()>& make, const char* runtime) {
    return testfiles::InOwnMountNamespace(
        [&] {
            make();
            if (*runtime)
                setenv("XDG_RUNTIME_DIR", runtime, 1);
            else
                unsetenv("XDG_RUNTIME_DIR");
            win32::TNamedMutex job(win32::kJobLock);
            return job.TryAcquire() ? std::string("acquired") : job.Failure();
        },
        "/tmp");
}

TEST(PrintJobLock, AnUnsafeLockFolderIsNamedWithWhatIsWrong) {
    // The child is root of its namespace (or root already), so its folder is paperlark-0.
    const std::string lock = "/tmp/paperlark-0";
    struct Case {
        const char* name;
        std::function<void()> make;  // makes /tmp/paperlark-<uid> in the private /tmp
        const char* runtime;         // XDG_RUNTIME_DIR: "" unset
        std::string message;
    } cases[] = {
        {"open to others",
         [] {
             mkdir("/tmp/paperlark-0", 0700);
             chmod("/tmp/paperlark-0", 0777);
         },
         "", "is not a private folder of this user: other users have access to it (mode 0777, not 0700)"},
        {"a link",
         [] {
             mkdir("/tmp/d", 0700);
             (void)!symlink("/tmp/d", "/tmp/paperlark-0");
         },
         "", "is not a private folder of this user: it is a symbolic link"},
        {"a file", [] { close(open("/tmp/paperlark-0", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)); }, "",
         "is not a private folder of this user: it is not a folder"},
        {"runtime open to all too",
         [] {
             mkdir("/tmp/paperlark-0", 0700);
             chmod("/tmp/paperlark-0", 0777);
             mkdir("/tmp/r", 0700);
             chmod("/tmp/r", 0777);
         },
         "/tmp/r", "XDG_RUNTIME_DIR (/tmp/r) does not serve either: other users may write to it (mode 0777)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = LockFailureInPrivateTmp(c.make, c.runtime);
        if (failure == "skip") GTEST_SKIP() << "no mount namespace of our own here";
        EXPECT_NE(failure.find("the lock folder " + lock), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    }
}

}  // namespace
