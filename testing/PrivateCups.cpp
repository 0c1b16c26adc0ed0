/*
 * Creates throwaway Unix users, runs programs under their ids and brings up a cupsd whose
 * configuration, spool and logs lie in one folder. StartAs is the base: RunAs waits for what it
 * starts and reads the log back, and TPrivateCups starts its server with it and ends that server
 * through TStarted::Stop. Start changes the test's own environment, so CUPS clients started
 * afterwards reach the private socket. Cleanup hangs on destructors, so these objects must outlive
 * whatever depends on their user or server.
 */
#include "PrivateCups.h"

#include "TestFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testfiles {

namespace fs = std::filesystem;

std::string CannotMakeUsers() {
    if (geteuid() != 0) return "users of the test's own can be made only as root";
    if (access("/usr/sbin/useradd", X_OK) != 0) return "useradd is missing (Debian package passwd)";
    return {};
}

TTestUser::TTestUser(std::string UserName, const std::string& HomeParent) : Name(std::move(UserName)) {
    Home = HomeParent + (HomeParent.back() == '/' ? "" : "/") + Name;
    // An empty reason means users can be made. FWhy then stays empty unless useradd fails, and Uid
    // and Gid stay 0 until the account exists, so callers have to check Made() before running
    // anything as this user.
    FWhy = CannotMakeUsers();
    if (!FWhy.empty()) return;
    // A user left behind by a test that was killed goes first.
    RunProgram({"/usr/sbin/userdel", "-r", Name});
    const TRunResult r = RunProgram({"/usr/sbin/useradd", "-m", "-d", Home, "-s", "/bin/sh", Name});
    struct passwd* pw = getpwnam(Name.c_str());
    if (r.ExitCode != 0 || !pw) {
        FWhy = "useradd " + Name + " failed: " + r.Errors;
        return;
    }
    // The ids are read back from the passwd database because useradd picks them. FMade is set
    // last, so the destructor deletes only an account this object made.
    Uid = pw->pw_uid;
    Gid = pw->pw_gid;
    FMade = true;
}

TTestUser::~TTestUser() {
    if (FMade) RunProgram({"/usr/sbin/userdel", "-r", "-f", Name});
}

pid_t StartAs(const TTestUser* User, const std::vector<std::string>& Args, const std::string& Log,
              const std::vector<std::string>& Env, int StdinFd) {
    // Opened before the fork with the test's own rights, so the target user needs no write access
    // to the log. The descriptor is close-on-exec, but the copies dup2 makes on 1 and 2 are not
    // and survive into the program.
    const int out = open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // One value a name, the last given: everything is made before fork, so
    // the child only switches users and runs the program.
    std::vector<std::string> env;
    // The compared name includes the "=", so setting "HOME=/a" replaces an earlier "HOME=/b" but
    // leaves "HOMEPAGE=x" alone. The order of the calls below gives the precedence: the test's
    // environment, then the user's three variables, then Env.
    auto set = [&env](const std::string& v) {
        const std::string name = v.substr(0, v.find('=') + 1);
        std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(v);
    };
    for (char** e = environ; *e; ++e) set(*e);
    if (User)
        for (const std::string& v : {"HOME=" + User->Home, "USER=" + User->Name, "LOGNAME=" + User->Name}) set(v);
    for (const std::string& v : Env) set(v);
    // Both arrays only point into Args and env, which must not change until the child has called
    // exec.
    std::vector<char*> argv, envp;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = StdinFd >= 0 ? StdinFd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // A blocked signal mask is inherited through fork and exec. Clearing it lets the program
        // receive the SIGTERM that Stop sends, even when the test blocks that signal.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The user id goes last: once setuid has given up root, the groups could no longer be
        // changed. Any failure ends the child, so the program never runs with the wrong ids.
        if (User &&
            (initgroups(User->Name.c_str(), User->Gid) != 0 || setgid(User->Gid) != 0 || setuid(User->Uid) != 0))
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (out >= 0) close(out);
    return pid;
}

TRunResult RunAs(const TTestUser* User, const std::vector<std::string>& Args, const std::vector<std::string>& Env,
                 int StdinFd) {
    TRunResult r;
    const std::string log = TempDir("runas") + "log";
    const pid_t pid = StartAs(User, Args, log, Env, StdinFd);
    if (pid <= 0) return r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // 126 and 127 are the child's own codes for a failed switch of user and a failed exec, and any
    // exit status from 126 up counts as not started. Death by a signal counts as started: SIGTERM,
    // number 15, gives ExitCode 143.
    r.Started = !(WIFEXITED(status) && WEXITSTATUS(status) >= 126);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Standard output and error together: what CUPS's tools say is short.
    r.Output = r.Errors = ReadText(log);
    return r;
}

// Polls 200 times with 50 ms between, so a program has about ten seconds to end by itself before
// SIGKILL. The result is -1 when waitpid fails, as it does for a process that is no child of the
// test or was reaped before.
int TStarted::Stop(pid_t Pid) {
    kill(Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        const pid_t got = waitpid(Pid, &status, WNOHANG);
        if (got == Pid) return status;
        if (got < 0) return -1;
        usleep(50000);
    }
    kill(Pid, SIGKILL);
    waitpid(Pid, &status, 0);
    return status;
}

TStarted::~TStarted() {
    for (pid_t p : Pids) Stop(p);
}

namespace {

// CUPS's stock policies, as a stock Debian cupsd.conf holds them: a queue
// asks for "authenticated" by name.
const char* kPolicies = R"(<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy authenticated>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

}  // namespace

TPrivateCups::TPrivateCups(std::string TheFolder) : Folder(std::move(TheFolder)) {}

TPrivateCups::~TPrivateCups() {
    // FPid is -1 until Start has launched the server, and kill with -1 would signal every process
    // the test may reach.
    if (FPid > 0) TStarted::Stop(FPid);
}

std::string TPrivateCups::ErrorLog() const { return ReadText(Folder + "log/error_log"); }

testing::AssertionResult TPrivateCups::Start(const std::string& Backend, const std::string& AdminGroup) {
    for (const char* peer : {"cupsd", "lpadmin", "lpstat", "lp"})
        if (testing::AssertionResult have = HavePeer(peer); !have) return have;
    const std::string& t = Folder;
    for (const char* d : {"etc", "spool", "spool/tmp", "cache", "run", "log", "bin", "bin/backend", "bin/filter"})
        fs::create_directories(t + d);
    // Other users reach the socket through these.
    chmod(t.c_str(), 0755);
    chmod((t + "run").c_str(), 0755);
    // Builds a ServerBin out of links to the installed one. "backend" and "filter" become real
    // folders with links inside, so a backend can be added here without writing to the machine's
    // folder; the other entries are linked whole.
    for (const auto& e : fs::directory_iterator("/usr/lib/cups")) {
        const std::string name = e.path().filename();
        if (name == "backend" || name == "filter") {
            for (const auto& f : fs::directory_iterator(e.path()))
                fs::create_symlink(f.path(), t + "bin/" + name + "/" + f.path().filename().string());
        } else {
            fs::create_symlink(e.path(), t + "bin/" + name);
        }
    }
    fs::copy_file(Backend, t + "bin/backend/paperlark", fs::copy_options::overwrite_existing);
    fs::permissions(t + "bin/backend/paperlark", fs::perms::owner_all);
    WriteText(t + "etc/cups-files.conf",
              "ServerRoot " + t + "etc\nServerBin " + t + "bin\nRequestRoot " + t + "spool\nCacheDir " + t +
                  "cache\nStateDir " + t + "run\nErrorLog " + t + "log/error_log\nAccessLog " + t +
                  "log/access_log\nPageLog " + t + "log/page_log\nTempDir " + t + "spool/tmp\nPrintcap " + t +
                  "run/printcap\n" + (AdminGroup.empty() ? "" : "SystemGroup root " + AdminGroup + "\n"));
    WriteText(t + "etc/cupsd.conf", "Listen " + Socket() +
                                        "\nLogLevel info\nBrowsing Off\n"
                                        "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                        "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n" +
                                        std::string(kPolicies));
    const std::string conf = t + "etc/cupsd.conf", files = t + "etc/cups-files.conf";
    // A configuration error is reported here with cupsd's own message, rather than as a server
    // that never answers.
    const TRunResult check = RunProgram({"cupsd", "-t", "-c", conf, "-s", files});
    if (check.ExitCode != 0) return testing::AssertionFailure() << "cupsd -t: " << check.Output << check.Errors;
    // Has to come before the wait below, since lpstat finds the private socket through this
    // variable.
    setenv("CUPS_SERVER", Socket().c_str(), 1);
    FPid = StartAs(nullptr, {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files}, t + "log/cupsd.out");
    // RunForOutput gives an empty string while lpstat fails, so a server that is not up yet just
    // means another try.
    if (!WaitFor([] { return RunForOutput({"lpstat", "-r"}).find("is running") != std::string::npos; }, 30))
        return testing::AssertionFailure() << "cupsd does not answer: " << ErrorLog();
    return testing::AssertionSuccess();
}

}  // namespace testfiles
