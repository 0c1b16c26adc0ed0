// The printer queue end to end, against a real CUPS of the test's own: a
// cupsd in the foreground with its own folders and socket, our backend in
// its ServerBin; "install ADD" from a staged install tree adds the queue,
// the session agent runs for a temporary session, "lp" prints a three-page
// PDF, and the driver starts the (stand-in) converter once on three pages;
// "install REMOVE" takes the queue away. The machine's own CUPS is never
// asked: every client is pointed at the private socket. The backend leaves
// documents below the job user's home from the password database, so the
// test runs in a mount namespace of its own with a temporary folder over
// that home.
#include "win32/Spawn.h"

#include <gtest/gtest.h>

#include "TempHome.h"
#include "TestFiles.h"
#include "TestProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* kThreePages = R"(%!PS-Adobe-3.0
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 48 scalefont setfont
1 1 3 { 0.2 0.3 0.8 setrgbcolor 72 600 moveto (Page ) show 3 string cvs show showpage } for
)";

bool Put(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A namespace of our own where the job user's home is a temporary folder
// (as root, or as root of a user namespace when not).
constexpr const char* kNoPrivateRoot = "the root folder is not a mount point (a chroot?)";

testing::AssertionResult PrivateHome(const std::string& folder) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return testing::AssertionFailure() << "cannot make a mount namespace: " << std::strerror(errno);
        Put("/proc/self/setgroups", "deny");
        if (!Put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !Put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return testing::AssertionFailure() << "cannot map the user into its namespace";
    }
    struct passwd* pw = getpwuid(getuid());
    if (!pw || !pw->pw_dir) return testing::AssertionFailure() << "the user has no home folder";
    // Inside a chroot "/" is no mount point and cannot be made private; a
    // home bound over without that would show through to the machine.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 && errno == EINVAL)
        return testing::AssertionFailure() << kNoPrivateRoot;
    if (mount(folder.c_str(), pw->pw_dir, nullptr, MS_BIND, nullptr) != 0)
        return testing::AssertionFailure()
               << "cannot bind a folder over " << pw->pw_dir << ": " << std::strerror(errno);
    return testing::AssertionSuccess();
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        usleep(50000);
    }
    return done();
}

// Programs the test started, stopped by their ids when it ends.
struct TStarted {
    std::vector<pid_t> pids;
    ~TStarted() {
        for (pid_t p : pids) {
            kill(p, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(p, &status, WNOHANG) == 0; ++i) usleep(50000);
            if (waitpid(p, &status, WNOHANG) == 0) {
                kill(p, SIGKILL);
                win32::WaitProcess(p);
            }
        }
    }
};

pid_t Start(const std::vector<std::string>& argv, const std::string& log) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    win32::SpawnOptions o;
    o.stdoutFd = fd;
    o.stderrFd = fd;
    const pid_t pid = win32::SpawnProcess(argv, o);
    close(fd);
    return pid;
}

void Copy(const std::string& from, const std::string& to, fs::perms mode) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, mode);
}

// The private CUPS: folders, configuration and a ServerBin holding our
// backend (root-owned, 0700: CUPS runs it as root) beside the system's.
void WriteCupsConfig(const std::string& t, const std::string& backend) {
    for (const char* d : {"etc", "spool", "spool/tmp", "cache", "run", "log", "bin", "bin/backend", "bin/filter"})
        fs::create_directories(t + d);
    for (const auto& e : fs::directory_iterator("/usr/lib/cups")) {
        const std::string name = e.path().filename();
        if (name == "backend" || name == "filter") {
            for (const auto& f : fs::directory_iterator(e.path()))
                fs::create_symlink(f.path(), t + "bin/" + name + "/" + f.path().filename().string());
        } else {
            fs::create_symlink(e.path(), t + "bin/" + name);
        }
    }
    Copy(backend, t + "bin/backend/paperlark", fs::perms::owner_all);
    testfiles::WriteText(t + "etc/cups-files.conf", "ServerRoot " + t + "etc\nServerBin " + t + "bin\nRequestRoot " +
                                                        t + "spool\nCacheDir " + t + "cache\nStateDir " + t +
                                                        "run\nErrorLog " + t + "log/error_log\nAccessLog " + t +
                                                        "log/access_log\nPageLog " + t + "log/page_log\nTempDir " + t +
                                                        "spool/tmp\nPrintcap " + t + "run/printcap\n");
    testfiles::WriteText(t + "etc/cupsd.conf", "Listen " + t +
                                                   "run/cups.sock\nLogLevel info\nBrowsing Off\n"
                                                   "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                                   "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n");
}

TEST(QueueEndToEnd, PrintingToTheQueueOpensTheConverterOnThePages) {
    for (const char* peer : {"cupsd", "lpadmin", "lpstat", "lp", "/usr/bin/gs"}) ASSERT_TRUE(testfiles::HavePeer(peer));
    const std::string t = testfiles::TempDir("queue");
    mkdir((t + "home").c_str(), 0700);
    const testing::AssertionResult home = PrivateHome(t + "home");
    if (!home && std::string(home.message()) == kNoPrivateRoot) GTEST_SKIP() << kNoPrivateRoot;
    ASSERT_TRUE(home);
    testfiles::TTempHome session;
    const std::string stage = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/";

    // The install tree, with the stand-in converter as "convert".
    const std::string root = t + "Paper lark/";
    fs::create_directories(root + "Driver");
    for (const char* p : {"install", "paperlark-print", "paperlark-agent"})
        Copy(stage + p, root + p, fs::perms::owner_all);
    for (const auto& f : fs::directory_iterator(stage + "Driver"))
        Copy(f.path(), root + "Driver/" + f.path().filename().string(), fs::perms::owner_all);
    Copy(PAPERLARK_STUB_CONVERTER, root + "convert", fs::perms::owner_all);
    const std::string stub = t + "stub";
    mkdir(stub.c_str(), 0700);
    setenv("PAPERLARK_STUB_DIR", stub.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    WriteCupsConfig(t, stage + "backend/paperlark");
    const std::string conf = t + "etc/cupsd.conf", files = t + "etc/cups-files.conf";
    testfiles::TRunResult check = testfiles::RunProgram({"cupsd", "-t", "-c", conf, "-s", files});
    ASSERT_EQ(check.ExitCode, 0) << check.Output << check.Errors;
    setenv("CUPS_SERVER", (t + "run/cups.sock").c_str(), 1);
    TStarted started;
    started.pids.push_back(Start({"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files}, t + "log/cupsd.out"));
    ASSERT_TRUE(WaitFor(
        [] {
            return testfiles::RunForOutput({"lpstat", "-r"}).find("is running") != std::string::npos;
        },
        30))
        << testfiles::ReadText(t + "log/error_log");

    testfiles::TRunResult add = testfiles::RunProgram({root + "install", "ADD"});
    ASSERT_EQ(add.ExitCode, 0) << add.Errors;
    EXPECT_TRUE(testfiles::Run({"lpstat", "-p", "Paperlark_Printer"}));
    EXPECT_EQ(testfiles::RunForOutput({"lpstat", "-v", "Paperlark_Printer"}),
              "device for Paperlark_Printer: paperlark:/\n");
    EXPECT_EQ(testfiles::ReadText(t + "etc/ppd/Paperlark_Printer.ppd"),
              testfiles::ReadText(root + "Driver/paperlrk.ppd"));

    started.pids.push_back(Start({root + "paperlark-agent"}, t + "log/agent.out"));
    testfiles::WriteText(t + "three.ps", kThreePages);
    ASSERT_TRUE(testfiles::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + t + "three.pdf", t + "three.ps"}));
    testfiles::TRunResult lp = testfiles::RunProgram({"lp", "-d", "Paperlark_Printer", t + "three.pdf"});
    ASSERT_EQ(lp.ExitCode, 0) << lp.Errors;

    ASSERT_TRUE(WaitFor([&] { return testfiles::Exists(stub + "/start-1"); }, 60))
        << testfiles::ReadText(t + "log/error_log") << testfiles::ReadText(t + "log/agent.out");
    const std::string seen = stub + "/seen-1/";
    const std::string temp = root + "Temporary/";
    EXPECT_EQ(testfiles::ReadText(seen + "docfiles.dat"),
              temp + "f_1.bmp\r\n" + temp + "f_2.bmp\r\n" + temp + "f_3.bmp\r\n");
    for (const char* page : {"f_1.bmp", "f_2.bmp", "f_3.bmp"})
        EXPECT_EQ(testfiles::ReadBytes(seen + page).size(), 54u + 828u * 3 / 4 * 4 * 1169u - 54u) << page;
    testfiles::WriteText(stub + "/go", "");
    ASSERT_TRUE(WaitFor([&] { return testfiles::Exists(stub + "/ended-1"); }, 30));
    // The document is gone from the spool folder once printed, and the
    // converter was started once.
    ASSERT_TRUE(WaitFor([&] { return fs::is_empty(t + "home/.local/share/paperlark/spool"); }, 30));
    EXPECT_FALSE(testfiles::Exists(stub + "/claim-2"));

    testfiles::TRunResult remove = testfiles::RunProgram({root + "install", "REMOVE"});
    EXPECT_EQ(remove.ExitCode, 0) << remove.Errors;
    EXPECT_FALSE(testfiles::Run({"lpstat", "-p", "Paperlark_Printer"}));
}

}  // namespace
