#include "spooler/Agent.h"

#include "paperlark/PrintStatus.h"
#include "spooler/SpoolFolder.h"
#include "win32/Folders.h"
#include "win32/Mutex.h"
#include "win32/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace spooler {

namespace {

volatile sig_atomic_t gStop = 0;
volatile pid_t gPrinting = -1;

void OnStop(int) {
    gStop = 1;
    // The test matters: kill with -1, the idle value, would signal every process the user may
    // signal.
    if (gPrinting > 0) kill(gPrinting, SIGTERM);
}

}  // namespace

std::string AgentSpoolFolder() {
    struct passwd pw, *res = nullptr;
    char buf[16384];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) != 0 || !res || !res->pw_dir || res->pw_dir[0] != '/')
        return {};
    return SpoolFolderOf(res->pw_dir);
}

bool CheckSpoolFolder(const std::string& Folder, std::string* Why) {
    // The search starts at 1 to skip the root slash, and each later slash ends one prefix:
    // "/home/u/q/" makes /home, /home/u, then /home/u/q. The last part is made only because the
    // path ends in a slash.
    for (size_t at = Folder.find('/', 1); at != std::string::npos; at = Folder.find('/', at + 1))
        if (mkdir(Folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) {
            *Why = "cannot create the spool folder " + Folder + ": " + std::strerror(errno);
            return false;
        }
    struct stat st;
    // lstat follows a link when the path ends in a slash, so the slash is cut first.
    const std::string path = Folder.back() == '/' ? Folder.substr(0, Folder.size() - 1) : Folder;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *Why = "the spool folder " + Folder + " is not a folder";
        return false;
    }
    // 022 is the write bit of group and others: 0755 passes, 0775 does not.
    if (st.st_uid != getuid() || (st.st_mode & 022) != 0) {
        *Why = "the spool folder " + Folder + " is another user's or open to others: refused";
        return false;
    }
    return true;
}

std::vector<std::string> PendingDocuments(const std::string& Folder) {
    std::vector<std::string> names;
    DIR* d = opendir(Folder.c_str());
    if (!d) return names;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    // PlaceDocument puts a fixed-width time stamp right after "job-", so byte order is arrival
    // order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back(Folder + n);
    return out;
}

int RemoveLeftovers(const std::string& Folder) {
    int removed = 0;
    DIR* d = opendir(Folder.c_str());
    if (!d) return 0;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(d)) {
        const bool job = std::strncmp(e->d_name, ".job-", 5) == 0;
        if (!job && std::strncmp(e->d_name, ".new-", 5) != 0) continue;
        const int fd = openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // A backend writing it holds its lock: only one that is gone left it.
        // A ".new-" one is unlocked for a moment after its creation, so only
        // one that has stayed so for long is a leftover.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
            (job || st.st_mtime < now - kFreshSeconds) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlinkat(dirfd(d), e->d_name, 0) == 0)
            ++removed;
        close(fd);
    }
    closedir(d);
    return removed;
}

namespace {

// The print host, started with the stop signals held back until the handler
// knows it: a stop that arrives meanwhile reaches the host once they are let
// through, and one that came before starts none. The host itself starts with
// them unblocked and at their defaults.
pid_t StartHost(const std::string& Printer, const std::string& Document, int* err) {
    sigset_t stops, was;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &was);
    pid_t pid = 0;
    if (!gStop) {
        pid = win32::SpawnProcess({Printer, paperlark::kQueuedOption, Document});
        *err = errno;
        if (pid > 0) gPrinting = pid;
    }
    sigprocmask(SIG_SETMASK, &was, nullptr);
    return pid;
}

}  // namespace

TPrintOutcome PrintDocument(const std::string& Printer, const std::string& Document) {
    int err = 0;
    const pid_t pid = StartHost(Printer, Document, &err);
    if (pid == 0) return TPrintOutcome::Interrupted;
    if (pid < 0) {
        std::fprintf(stderr, "paperlark-agent: cannot start %s: %s\n", Printer.c_str(), std::strerror(err));
        return TPrintOutcome::NotFinished;
    }
    const int status = win32::WaitProcess(pid);
    gPrinting = -1;
    const int code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Printed, or failed with its reason shown: the document is done with; a
    // failure would fail the same way at every turn.
    if (code == paperlark::kPrintDone || code == paperlark::kPrintFailed) {
        unlink(Document.c_str());
        return code == paperlark::kPrintDone ? TPrintOutcome::Printed : TPrintOutcome::FailureShown;
    }
    if (code == paperlark::kPrintCancelled || gStop) return TPrintOutcome::Interrupted;
    if (code == paperlark::kPrintNotShown) {
        std::fprintf(stderr, "paperlark-agent: %s failed and no box could show why: it is kept for the next start\n",
                     Document.c_str());
        return TPrintOutcome::NotFinished;
    }
    std::fprintf(stderr, "paperlark-agent: %s did not finish %s (status %d): it is kept for the next start\n",
                 Printer.c_str(), Document.c_str(), status);
    return TPrintOutcome::NotFinished;
}

int AgentMain(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "Usage: %s\n", argv[0]);
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    win32::TNamedMutex self("paperlark-agent");
    if (!self.TryAcquire()) {
        if (!self.Failure().empty()) {
            std::fprintf(stderr, "paperlark-agent: %s\n", self.Failure().c_str());
            return 1;
        }
        return 0;  // the user's agent is running already
    }
    const std::string folder = AgentSpoolFolder();
    std::string why;
    if (folder.empty()) why = "the user has no home folder";
    if (!why.empty() || !CheckSpoolFolder(folder, &why)) {
        std::fprintf(stderr, "paperlark-agent: %s\n", why.c_str());
        return 1;
    }
    const std::string printer = win32::GetProgramFolder() + "paperlark-print";
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    // Documents whose print did not finish for a reason of their own (a
    // crash): kept for the next start, not tried again and again now.
    std::set<std::string> kept;
    while (!gStop) {
        RemoveLeftovers(folder);
        std::string next;
        for (const std::string& doc : PendingDocuments(folder))
            if (!kept.count(doc)) {
                next = doc;
                break;
            }
        if (!next.empty()) {
            if (PrintDocument(printer, next) == TPrintOutcome::NotFinished) kept.insert(next);
            continue;
        }
        // Woken by an arrival; the timeout only covers a folder inotify cannot
        // watch.
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, watch >= 0 ? 1 : 0, 2000) > 0) {
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {}
        }
    }
    if (watch >= 0) close(watch);
    return 0;
}

}  // namespace spooler
