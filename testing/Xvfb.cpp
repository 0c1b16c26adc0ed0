#include "Xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TestProcess.h"

extern char** environ;

namespace testfiles {

namespace {

int ExitCodeOf(int Status) {
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
}

void EndProcess(pid_t Pid) {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {}
}

std::vector<char*> Vector(const std::vector<std::string>& Items) {
    std::vector<char*> v;
    for (const std::string& s : Items) v.push_back(const_cast<char*>(s.c_str()));
    v.push_back(nullptr);
    return v;
}

// Starts one server on Display; true once it has said it is ready.
bool StartXvfb(int Display, int Depth, pid_t& Pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The server reports readiness by writing its display number to fd 3.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::vector<std::string> args = {"Xvfb",
                                           ":" + std::to_string(Display),
                                           "-screen",
                                           "0",
                                           "640x480x" + std::to_string(Depth),
                                           "-nolisten",
                                           "tcp",
                                           "-displayfd",
                                           "3"};
    std::vector<char*> argv = Vector(args);
    const int rc = posix_spawnp(&Pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        Pid = -1;
        return false;
    }
    // The number and a line break when ready; end of file when the server
    // gave up. The line break is its own write, and the server dies when it
    // finds the pipe closed before it: the whole line is read. A server that
    // neither says it is ready nor ends is given up on, not waited for.
    std::string line;
    char c = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) == 0) continue;
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    close(fds[0]);
    if (c == '\n' && !line.empty()) return true;
    EndProcess(Pid);
    Pid = -1;
    return false;
}

// A server told to report on a file descriptor takes no lock file of its
// own, and two servers on one display steal each other's sockets: the
// tests' own lock keeps them apart, and a display another server holds (by
// its lock file or its socket) is passed over.
int ClaimDisplay(int Display) {
    const std::string n = std::to_string(Display);
    const int fd = open(("/tmp/pl-xvfb-" + n + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || Exists("/tmp/.X" + n + "-lock") || Exists("/tmp/.X11-unix/X" + n)) {
        close(fd);
        return -1;
    }
    return fd;
}

// PAPERLARK_TEST_DISPLAYS ("110-119") keeps every test's servers in the
// displays of whoever runs the tests, where several share one machine.
void DisplayRange(int& First, int& Last) {
    const char* range = std::getenv("PAPERLARK_TEST_DISPLAYS");
    int first = 0, last = 0;
    if (range && std::sscanf(range, "%d-%d", &first, &last) == 2 && 0 <= first && first <= last) {
        First = first;
        Last = last;
    }
}

}  // namespace

TXvfb::TXvfb(int Depth, int First, int Last) {
    if (!HavePeer("Xvfb")) {
        ADD_FAILURE() << "Xvfb not found: install xvfb";
        return;
    }
    DisplayRange(First, Last);
    for (int d = First; d <= Last; ++d) {
        const int lock = ClaimDisplay(d);
        if (lock < 0) continue;
        if (StartXvfb(d, Depth, FPid)) {
            FLock = lock;
            FDisplay = ":" + std::to_string(d);
            return;
        }
        close(lock);
    }
    ADD_FAILURE() << "no free X display in :" << First << "..:" << Last;
}

TXvfb::~TXvfb() {
    EndProcess(FPid);
    if (FLock >= 0) close(FLock);
}

TBackgroundProgram::TBackgroundProgram(const std::vector<std::string>& Args, const std::vector<std::string>& Env) {
    if (Args.empty() || !HavePeer(Args[0])) {
        ADD_FAILURE() << (Args.empty() ? std::string("no program") : Args[0] + " not found");
        return;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& add : Env) {
        const std::string key = add.substr(0, add.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        env.push_back(add);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, FDir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, FDir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = Vector(Args), envp = Vector(env);
    const int rc = posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << Args[0] << " could not be started: " << std::strerror(rc);
        FPid = -1;
    }
}

TBackgroundProgram::~TBackgroundProgram() { Stop(); }

bool TBackgroundProgram::Running() {
    if (FPid <= 0) return false;
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FStatus = ExitCodeOf(status);
        FPid = -1;
        return false;
    }
    return true;
}

int TBackgroundProgram::Finish(const std::function<void()>& Pump) {
    if (!Pump && FPid > 0) {
        int status = 0;
        while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {}
        FStatus = ExitCodeOf(status);
        FPid = -1;
    }
    while (Running()) Pump();
    return FStatus;
}

int WaitForExit(pid_t Pid, int Seconds) {
    for (int i = 0; i <= Seconds * 20; ++i) {
        int status = 0;
        const pid_t r = waitpid(Pid, &status, WNOHANG);
        if (r == Pid) return ExitCodeOf(status);
        if (r < 0 && errno != EINTR) return -1;
        usleep(50000);
    }
    kill(Pid, SIGKILL);
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0 && errno == EINTR) {}
    return -1;
}

void TBackgroundProgram::Stop() {
    if (FPid <= 0) return;
    EndProcess(FPid);
    FPid = -1;
}

}  // namespace testfiles
