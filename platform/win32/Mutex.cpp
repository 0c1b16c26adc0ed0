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

constexpr const char* kLockFolder = ".locks";

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// "" when the lock folder open as dir may hold the install folder's locks:
// this user's (root: also the install folder owner's) and closed to others.
std::string LockFolderProblem(int dir, const struct stat& install) {
    struct stat st;
    if (fstat(dir, &st) != 0) return std::string("it cannot be read (") + std::strerror(errno) + ")";
    const bool mine = st.st_uid == geteuid() || (geteuid() == 0 && st.st_uid == install.st_uid);
    if (!mine) return "it belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(geteuid());
    if ((st.st_mode & 077) != 0) return "other users have access to it (mode " + Octal(st.st_mode) + ", not 0700)";
    return {};
}

// The install folder's lock folder, open, or -1 with *why set.
int OpenLockFolder(const std::string& folder, struct stat* owner, std::string* why) {
    const std::string path = WithSlash(folder) + kLockFolder;
    const int install = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (install < 0 || fstat(install, owner) != 0) {
        *why = "the install folder " + folder + " cannot be opened (" + std::strerror(errno) + ")";
        if (install >= 0) close(install);
        return -1;
    }
    if (mkdirat(install, kLockFolder, 0700) == 0) {
        // Root makes it for the install folder's owner, whose jobs and
        // converter take the same locks.
        if (geteuid() == 0 && owner->st_uid != 0)
            (void)!fchownat(install, kLockFolder, owner->st_uid, owner->st_gid, AT_SYMLINK_NOFOLLOW);
    } else if (errno != EEXIST) {
        *why = "the lock folder " + path + " cannot be made (" + std::strerror(errno) + ")";
        close(install);
        return -1;
    }
    const int dir = openat(install, kLockFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    struct stat st;
    const bool link = dir < 0 && fstatat(install, kLockFolder, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    close(install);
    std::string problem;
    if (dir < 0)
        problem = link || err == ELOOP ? "it is a symbolic link"
                  : err == ENOTDIR     ? "it is not a folder"
                                       : std::string("it cannot be read (") + std::strerror(err) + ")";
    else
        problem = LockFolderProblem(dir, *owner);
    if (problem.empty()) return dir;
    if (dir >= 0) close(dir);
    *why = "the lock folder " + path + " is not a private folder of this user: " + problem;
    return -1;
}

}  // namespace

TNamedMutex::TNamedMutex(std::string name, std::string folder) : name_(std::move(name)), folder_(std::move(folder)) {}

TNamedMutex::~TNamedMutex() { Release(); }

void TNamedMutex::SetFolder(std::string folder) {
    if (fd_ < 0) folder_ = std::move(folder);
}

std::string TNamedMutex::LockPathIn(const std::string& folder, const std::string& name) {
    return WithSlash(folder) + kLockFolder + "/" + name + ".lock";
}

std::string TNamedMutex::LockPath(const std::string& name, std::string* why) {
    std::string dir = LockFolder(why);
    if (dir.empty()) return {};
    if (dir.back() != '/') dir += '/';
    return dir + name + ".lock";
}

std::string TNamedMutex::Path() const { return folder_.empty() ? LockPath(name_) : LockPathIn(folder_, name_); }

bool TNamedMutex::OpenInFolder() {
    struct stat owner;
    const int dir = OpenLockFolder(folder_, &owner, &failure_);
    if (dir < 0) return false;
    const std::string path = LockPathIn(folder_, name_);
    const std::string file = name_ + ".lock";
    // Not blocking: nothing but a regular file is kept.
    fd_ = openat(dir, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    int err = errno;
    struct stat st;
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd_);
        fd_ = -1;
        err = EINVAL;
        failure_ = "the lock file " + path + " is not a regular file";
    } else if (fd_ < 0) {
        failure_ = "cannot open the lock file " + path + " (" + std::strerror(err) + ")";
    } else if (geteuid() == 0 && st.st_uid != owner.st_uid) {
        (void)!fchown(fd_, owner.st_uid, owner.st_gid);
    }
    close(dir);
    return fd_ >= 0;
}

bool TNamedMutex::Open() {
    if (!folder_.empty()) return OpenInFolder();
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
            failure_ = "cannot lock " + Path() + " (" + std::strerror(err) + ")";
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
    // The file the descriptor is open on must be, by its name, an install
    // folder's job lock, and still be there under that name.
    char target[PATH_MAX + 1];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, PATH_MAX);
    if (n <= 0) return -1;
    const std::string path(target, static_cast<size_t>(n));
    const std::string tail = std::string("/") + kLockFolder + "/" + kJobLock + ".lock";
    if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return -1;
    if (lstat(path.c_str(), &file) != 0) return -1;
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
