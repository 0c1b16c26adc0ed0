/*
 * Forks a child that moves into its own mount namespace, mounts a tmpfs there if asked, calls the
 * body and sends its text back through a pipe. The parent reads to end of file before it reaps the
 * child, so an answer larger than the pipe's buffer cannot leave the two waiting for each other.
 */
#include "MountNamespace.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

namespace {

bool Put(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    return ok;
}

// In the child: a mount namespace of its own, in a user namespace where
// that alone is refused (not root), the test's ids mapped to its root.
bool OwnNamespace(uid_t uid, gid_t gid) {
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // Without privilege the kernel accepts a gid_map only after setgroups has been denied, so
        // this write comes before the maps.
        Put("/proc/self/setgroups", "deny");
        if (!Put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !Put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
            return false;
    }
    // Mounts made now must not travel back into the machine's namespace.
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Does not return, so callers need no branch after it. _exit skips the static destructors copied
// by fork, which could otherwise delete temporary folders the parent still uses.
void Reply(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    _exit(0);
}

}  // namespace

std::string InOwnMountNamespace(const std::function<std::string()>& Body, const std::string& Folder,
                                const std::string& TmpfsOptions) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        if (!OwnNamespace(uid, gid)) Reply(fds[1], "skip");
        if (!Folder.empty() &&
            mount("tmpfs", Folder.c_str(), "tmpfs", 0, TmpfsOptions.empty() ? nullptr : TmpfsOptions.c_str()) != 0)
            Reply(fds[1], "skip");
        Reply(fds[1], Body());
    }
    // While the parent held its own copy of the write end, the read loop would never see end of
    // file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

}  // namespace testfiles
