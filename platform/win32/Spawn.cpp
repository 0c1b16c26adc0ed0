#include "win32/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace win32 {

namespace {

// Every descriptor above 2 but keep closes in the child, after the dup2s
// that need theirs. Those below keep are closed one by one (closing one that
// is not open is no error in the child); from keep + 1 on, all at once.
void CloseOthers(posix_spawn_file_actions_t* actions, int keep) {
    if (keep > 3) {
        if (DIR* dir = opendir("/proc/self/fd")) {
            const int own = dirfd(dir);
            while (const dirent* e = readdir(dir)) {
                char* end = nullptr;
                const long fd = std::strtol(e->d_name, &end, 10);
                if (*e->d_name && end && !*end && fd > 2 && fd < keep && fd != own)
                    posix_spawn_file_actions_addclose(actions, static_cast<int>(fd));
            }
            closedir(dir);
        } else {
            for (int fd = 3; fd < keep; ++fd) posix_spawn_file_actions_addclose(actions, fd);
        }
    }
    posix_spawn_file_actions_addclosefrom_np(actions, keep >= 3 ? keep + 1 : 3);
}

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.nullStdio) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // A dup2 onto itself clears close-on-exec in the child alone.
    if (options.keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.keepFd, options.keepFd);
    if (options.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdinFd, 0);
    if (options.stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, 1);
    if (options.stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderrFd, 2);
    if (options.onlyStdio) CloseOthers(&actions, options.keepFd);

    // A parent that ignores SIGPIPE or blocks SIGTERM must not pass that on.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // A session leader may not move to another group: the session is a new
    // group already.
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.newProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    int rc = options.searchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                                : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

int WaitProcess(pid_t pid) {
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) return status;
        // An interrupted wait has not collected the child, so it is simply tried again.
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace win32
