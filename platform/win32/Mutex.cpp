#include "win32/Mutex.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

std::string Octal(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// "" when dir is a folder of this user's own that no one else may enter.
std::string PrivateFolderProblem(const std::string& dir) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(geteuid());
    if ((st.st_mode & 077) != 0) return "other users have access to it (mode " + Octal(st.st_mode) + ", not 0700)";
    return {};
}

// "" when the runtime folder may hold the locks: the user's own and
// writable by no one else, as the XDG rules make it. Another user who can
// write there could hold our lock files or put theirs in their place.
std::string RuntimeFolderProblem(const char* runtime) {
    struct stat st;
    if (stat(runtime, &st) != 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (st.st_uid != geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(geteuid());
    if ((st.st_mode & 022) != 0) return "other users may write to it (mode " + Octal(st.st_mode) + ")";
    return {};
}

// An unusable runtime folder is treated as none at all: the private /tmp
// folder serves instead, as it does where the variable is not set.
std::string LockFolder(std::string* why) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string runtimeProblem;
    if (runtime && runtime[0] == '/') {
        runtimeProblem = RuntimeFolderProblem(runtime);
        if (runtimeProblem.empty()) return runtime;
    }
    std::string dir = "/tmp/paperlark-" + std::to_string(geteuid());
    std::string problem;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        problem = "the lock folder " + dir + " cannot be made (" + std::strerror(errno) + ")";
    else if (std::string p = PrivateFolderProblem(dir); !p.empty())
        problem = "the lock folder " + dir + " is not a private folder of this user: " + p;
    if (problem.empty()) return dir;
    if (!runtimeProblem.empty())
        problem += "; XDG_RUNTIME_DIR (" + std::string(runtime) + ") does not serve either: " + runtimeProblem;
    if (why) *why = problem;
    return {};
}

}  // namespace

TNamedMutex::TNamedMutex(std::string name) : name_(std::move(name)) {}

TNamedMutex::~TNamedMutex() { Release(); }

std::string TNamedMutex::LockPath(const std::string& name, std::string* why) {
    std::string dir = LockFolder(why);
    if (dir.empty()) return {};
    if (dir.back() != '/') dir += '/';
    return dir + name + ".lock";
}

bool TNamedMutex::Open() {
    std::string path = LockPath(name_, &failure_);
    if (path.empty()) return false;
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        failure_ = "cannot open the lock file " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

bool TNamedMutex::TryAcquire() {
    if (fd_ >= 0) return true;
    return Wait(nullptr);
}

bool TNamedMutex::Wait(const volatile sig_atomic_t* cancel) {
    if (fd_ >= 0) return true;
    failure_.clear();
    if (!Open()) return false;
    // Polled rather than blocking in flock, so that a cancel is seen at once
    // whatever the signal's SA_RESTART setting.
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
            failure_ = "cannot lock " + LockPath(name_) + " (" + std::strerror(err) + ")";
            break;
        }
        if (!cancel || *cancel) break;
        timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    close(fd_);
    fd_ = -1;
    return false;
}

void TNamedMutex::Release() {
    if (fd_ < 0) return;
    // Closing, not unlocking: an unlock would free the lock for a program the
    // descriptor was handed over to as well.
    close(fd_);
    fd_ = -1;
}

void OfferJobLock(const TNamedMutex& job) {
    if (job.Held()) setenv(kJobLockVariable, std::to_string(job.Descriptor()).c_str(), 1);
}

int HandedOverJobLock() {
    const char* value = std::getenv(kJobLockVariable);
    if (!value || !*value) return -1;
    long fd = 0;
    for (const char* p = value; *p; ++p) {
        if (*p < '0' || *p > '9' || p - value >= 9) return -1;
        fd = fd * 10 + (*p - '0');
    }
    if (fd > INT_MAX) return -1;
    struct stat held, file;
    if (fstat(static_cast<int>(fd), &held) != 0 || !S_ISREG(held.st_mode)) return -1;
    const std::string path = TNamedMutex::LockPath(kJobLock);
    if (path.empty() || lstat(path.c_str(), &file) != 0) return -1;
    if (held.st_dev != file.st_dev || held.st_ino != file.st_ino) return -1;
    return static_cast<int>(fd);
}

void ReleaseHandedOverJobLock() {
    // Only this process's descriptor goes: the lock is free once the job's
    // process has ended too, never while it still runs.
    const int fd = HandedOverJobLock();
    if (fd >= 0) close(fd);
    unsetenv(kJobLockVariable);
}

}  // namespace win32
