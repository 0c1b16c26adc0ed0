#include "Desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TestProcess.h"

extern char** environ;

namespace testfiles {

namespace {

// posix_spawnp of Argv with stdin from the null device and stdout and
// stderr appended to Log; KeepFd (when >= 0) stays open in the child as 3.
pid_t Spawn(const std::vector<std::string>& Argv, const std::string& Log, int KeepFd, int* Error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const char* log = Log.empty() ? "/dev/null" : Log.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (KeepFd >= 0) posix_spawn_file_actions_adddup2(&actions, KeepFd, 3);
    // Its own process group: a signal meant for it never reaches the test.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    *Error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return *Error == 0 ? pid : -1;
}

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::vector<std::string> OnDisplay(const std::string& Display, const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + Display};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return argv;
}

}  // namespace

bool WaitFor(const std::function<bool()>& Done, int Seconds) {
    for (int i = 0; i < Seconds * 20; ++i) {
        if (Done()) return true;
        usleep(50000);
    }
    return Done();
}

TBackground::TBackground(const std::vector<std::string>& Argv, const std::string& Log) {
    EXPECT_TRUE(Start(Argv, Log));
}

testing::AssertionResult TBackground::Start(const std::vector<std::string>& Argv, const std::string& Log, int KeepFd) {
    Stop();
    int error = 0;
    FPid = Spawn(Argv, Log, KeepFd, &error);
    FStatus = -1;
    if (FPid > 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << Argv[0] << " could not be started: " << std::strerror(error);
}

bool TBackground::Running() {
    if (FPid <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(FPid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == FPid) FStatus = ExitCode(status);
    FPid = -1;
    return false;
}

bool TBackground::WaitEnd(int Seconds, int* Code) {
    const bool ended = WaitFor([this] { return !Running(); }, Seconds);
    if (ended && Code) *Code = FStatus;
    return ended;
}

void TBackground::Stop() {
    if (!Running()) return;
    kill(FPid, SIGTERM);
    if (WaitEnd(5)) return;
    kill(FPid, SIGKILL);
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {}
    FStatus = ExitCode(status);
    FPid = -1;
}

std::string MissingDesktopPeers(const std::vector<std::string>& Programs) {
    std::string missing;
    for (const std::string& p : Programs)
        if (testing::AssertionResult have = HavePeer(p); !have)
            missing += (missing.empty() ? "" : "; ") + std::string(have.message());
    return missing;
}

TXvfb::TXvfb() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        FFailure = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    // The server names the display it found free on descriptor 3.
    const testing::AssertionResult started =
        FServer.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, fds[1]);
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (started && number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (!started)
        FFailure = started.message();
    else if (number.find('\n') == std::string::npos)
        FFailure = "Xvfb named no display";
    else
        FDisplay = ":" + number.substr(0, number.find('\n'));
}

std::string FindWindow(const std::string& Display, const std::string& Pattern, int Seconds) {
    std::string id;
    WaitFor(
        [&] {
            const std::string out =
                RunForOutput(OnDisplay(Display, {"xdotool", "search", "--onlyvisible", "--name", Pattern}));
            id = out.substr(0, out.find('\n'));
            return !id.empty();
        },
        Seconds);
    return id;
}

std::string WindowName(const std::string& Display, const std::string& Window) {
    const std::string out = RunForOutput(OnDisplay(Display, {"xdotool", "getwindowname", Window}));
    return out.substr(0, out.find('\n'));
}

bool XDo(const std::string& Display, const std::vector<std::string>& Args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return Run(OnDisplay(Display, argv));
}

bool Screenshot(const std::string& Display, const std::string& Window, const std::string& Png) {
    return Run(OnDisplay(Display, {"import", "-window", Window, Png}));
}

}  // namespace testfiles
