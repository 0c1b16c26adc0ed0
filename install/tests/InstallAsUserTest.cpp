// The printer step as a user in CUPS's administrators' group runs it, and as
// one outside it: a private cupsd whose SystemGroup is a group of the
// test's own, two test users, and each user's install run in a child
// process under that user's ids, with a user's PATH (no sbin folder) and
// the scripted dialogs. The users and their group go when the test ends,
// also when it fails.
#include "InstallSteps.h"

#include "InstallerMessages.h"

#include <gtest/gtest.h>

#include "Desktop.h"
#include "PrivateCups.h"
#include "Xvfb.h"
#include "TestAccounts.h"
#include "TestDialogs.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Watchdog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kAccounts = "plinstaller";  // the prefix of the test's users and group
constexpr const char* kUserPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";

struct TUsers {
    std::vector<std::string> names;
    std::string group;
    ~TUsers() {
        for (const std::string& n : names) testfiles::RunProgram({"userdel", "-r", n});
        if (!group.empty()) testfiles::RunProgram({"groupdel", group});
    }
};

// The printer step as Name, in a child under Name's ids with Name's own
// places: what it returned, and the messages it showed, one a line.
std::string InstallPrinterAs(const std::string& name, const std::string& root, const std::string& server) {
    const struct passwd* pw = getpwnam(name.c_str());
    if (!pw) return "no user " + name;
    const std::string home = pw->pw_dir;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    const std::string result = home + "/result";
    const pid_t pid = fork();
    if (pid == 0) {
        if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        clearenv();
        setenv("HOME", home.c_str(), 1);
        setenv("USER", name.c_str(), 1);
        setenv("PATH", kUserPath, 1);
        setenv("CUPS_SERVER", server.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        SetInstallFolder(root);
        std::string out;
        {
            testfiles::TRecorder shown;
            out = InstallPrinter() ? "true\n" : "false\n";
            for (const std::string& m : shown.dialogs.Messages) out += m + "\n";
        }
        std::ofstream(result) << out;
        // Not exit(): the test program's own clean-up is not the child's.
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child as " + name + " failed";
    return testfiles::ReadText(result);
}

TEST(InstallAsUser, AnAdministratorAddsTheQueueAndAnotherUserSeesCupsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "the test users are made with useradd, which needs root";
    for (const char* peer : {"cupsd", "lpstat", "lp", "useradd"}) ASSERT_TRUE(testfiles::HavePeer(peer));
    testfiles::TWatchdog watchdog("the install as a test user", std::chrono::seconds(240));
    const std::string t = testfiles::TempDir("pl-asuser");
    // Every user reaches the socket, the install tree and a home below.
    chmod(t.c_str(), 0755);
    const std::string stage = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/";
    const std::string root = t + "Paper lark/";
    fs::create_directories(root + "Driver");
    for (const auto& f : fs::directory_iterator(stage + "Driver"))
        fs::copy_file(f.path(), root + "Driver/" + f.path().filename().string());
    for (const std::string& d : {t + "home", root, root + "Driver"}) chmod(d.c_str(), 0755);

    // A run that was killed could not remove its users and group.
    testfiles::RemoveStaleTestAccounts(kAccounts);
    const std::string admin = testfiles::TestAccountName(kAccounts, 'a');
    const std::string other = testfiles::TestAccountName(kAccounts, 'b');
    const std::string adminGroup = testfiles::TestAccountName(kAccounts, 'g');
    TUsers users;
    ASSERT_TRUE(testfiles::Run({"groupadd", adminGroup})) << "groupadd " << adminGroup;
    users.group = adminGroup;
    for (const auto& [name, groups] :
         {std::pair<std::string, std::string>{admin, adminGroup}, std::pair<std::string, std::string>{other, ""}}) {
        std::vector<std::string> add = {"useradd", "-m", "-d", t + "home/" + name};
        if (!groups.empty()) add.insert(add.end(), {"-G", groups});
        add.push_back(name);
        ASSERT_TRUE(testfiles::Run(add)) << "useradd " << name;
        users.names.push_back(name);
    }

    testfiles::TPrivateCups cups{t + "cups/"};
    ASSERT_TRUE(cups.Start(stage + "backend/paperlark", adminGroup));
    const std::string server = cups.Socket();

    // The administrator's driver folder holds a damaged PPD from before,
    // one that would fail every job: the install makes it again.
    const std::string driver = t + "home/" + admin + "/.local/share/paperlark/driver/";
    fs::create_directories(driver);
    std::string damaged = testfiles::ReadText(root + "Driver/paperlrk.ppd");
    for (size_t at; (at = damaged.find(" 0 -\"")) != std::string::npos;)
        damaged.replace(at, 4, " 0 paperlark-no-such-filter");
    testfiles::WriteText(driver + "Paperlark_Driver.ppd", damaged);
    ASSERT_TRUE(testfiles::Run({"chown", "-R", admin + ":", t + "home/" + admin + "/.local"}));

    struct Case {
        std::string user;
        std::string said;
        bool queue;
    } cases[] = {
        {other,
         "false\nThe print spooler (CUPS) refused the request.\nlpadmin: Forbidden\n" + std::string(ManualInstallHint) +
             "\n",
         false},
        {admin, "true\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(InstallPrinterAs(c.user, root, server), c.said);
        EXPECT_EQ(testfiles::Run({"lpstat", "-p", "Paperlark_Printer"}), c.queue);
    }
    EXPECT_EQ(testfiles::ReadText(cups.Folder + "etc/ppd/Paperlark_Printer.ppd"),
              testfiles::ReadText(root + "Driver/paperlrk.ppd"));

    // A job reaches the user's spool folder instead of failing in a filter.
    testfiles::WriteText(t + "page.ps",
                         "%!PS\n72 72 moveto /Helvetica findfont 24 scalefont setfont (Page) show showpage\n");
    chmod((t + "page.ps").c_str(), 0644);
    testfiles::TRunResult lp =
        testfiles::RunProgram({"runuser", "-u", admin, "--", "env", "PATH=" + std::string(kUserPath),
                               "CUPS_SERVER=" + server, "lp", "-d", "Paperlark_Printer", t + "page.ps"});
    ASSERT_EQ(lp.ExitCode, 0) << lp.Output << lp.Errors;
    const std::string spool = t + "home/" + admin + "/.local/share/paperlark/spool";
    EXPECT_TRUE(testfiles::WaitFor([&] { return fs::exists(spool) && !fs::is_empty(spool); }, 60))
        << testfiles::RunForOutput({"lpstat", "-l", "-p", "Paperlark_Printer"}) << cups.ErrorLog();
}

}  // namespace
