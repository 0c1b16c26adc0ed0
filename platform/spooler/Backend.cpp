#include "spooler/Backend.h"
#include "win32/WriteAll.h"

#include "spooler/SpoolFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
#include <vector>

namespace spooler {

namespace {

// The document being written, for the signal CUPS sends when the job is
// cancelled: a half copy is removed, not left to pile up in the spool folder.
volatile sig_atomic_t gTempFolder = -1;
char gTempName[64];

void OnCancel(int) {
    if (gTempFolder >= 0) unlinkat(gTempFolder, gTempName, 0);
    _exit(kBackendCancel);
}

// Reads errno at the moment of the call, so use it before any close or other call that may change
// errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Accepts one to ten digits: "0042" passes, "-1" and an eleven-digit number do not. The id becomes
// part of a file name, so slashes and dots must stay out.
bool ValidJobId(const std::string& id) {
    if (id.empty() || id.size() > 10) return false;
    for (char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

// Opens (creating, 0700) one folder below Parent, never through a link.
int OpenFolder(int parent, const char* name, std::string* why) {
    // EEXIST also covers a plain file or a link of that name; the openat below refuses both.
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
        *why = Errno(std::string("cannot create the spool folder's part ") + name);
        return -1;
    }
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) *why = Errno(std::string("cannot open the spool folder's part ") + name);
    return fd;
}

// The spool folder, opened: the user's own and closed to everyone else.
int OpenSpoolFolder(const std::string& home, std::string* why) {
    int fd = open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = Errno("cannot open the home folder " + home);
        return -1;
    }
    // Each part is opened relative to the descriptor of the one before, so renaming a folder
    // midway cannot send the walk elsewhere. The parent is closed whether or not the step worked,
    // leaving one descriptor to hand on.
    for (const char* part : kSpoolPath) {
        const int next = OpenFolder(fd, part, why);
        close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    struct stat st;
    // fstat looks at the folder already open, so the folder checked is the very one the caller
    // writes into.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        *why = "the spool folder " + SpoolFolderOf(home) + " is not the user's own or is open to others";
        close(fd);
        return -1;
    }
    return fd;
}

// The extension the document's first bytes call for.
const char* Extension(const char* head, size_t n) {
    // The PDF mark may stand anywhere in the head, but "%!" counts only at the start, after any
    // 0x04 bytes: 0x04 followed by "%!PS" gives ps = 1 and ".ps". An empty document ends up as
    // ".prn".
    const std::string_view bytes(head, n);
    if (bytes.find("%PDF-") != std::string_view::npos) return ".pdf";
    const size_t ps = bytes.find_first_not_of('\x04');
    if (ps != std::string_view::npos && bytes.substr(ps).starts_with("%!")) return ".ps";
    return ".prn";
}

// The document's temporary ".job-<stamp>-<job id>", open for writing and
// locked while it is: the agent removes a temporary that no one holds, the
// leftover of a backend that was killed. It is made under another name
// (".new-..."), which the agent leaves alone while it is fresh, and gets its
// own only once locked, so that it is never seen unlocked while this backend
// lives.
int CreateTemporary(int dir, const std::string& unique, std::string* why) {
    const std::string fresh = ".new-" + unique, temp = ".job-" + unique;
    std::snprintf(gTempName, sizeof gTempName, "%s", fresh.c_str());
    const int out = openat(dir, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *why = Errno("cannot create the document in the spool folder");
        return -1;
    }
    gTempFolder = dir;
    sigset_t term, was;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    bool ok = flock(out, LOCK_EX) == 0;
    if (!ok) *why = Errno("cannot lock the document in the spool folder");
    // The name the cancel handler removes changes with the file's.
    sigprocmask(SIG_BLOCK, &term, &was);
    if (ok && renameat(dir, fresh.c_str(), dir, temp.c_str()) == 0)
        std::snprintf(gTempName, sizeof gTempName, "%s", temp.c_str());
    else if (ok) {
        *why = Errno("cannot create the document in the spool folder");
        ok = false;
    }
    sigprocmask(SIG_SETMASK, &was, nullptr);
    if (!ok) {
        unlinkat(dir, gTempName, 0);
        gTempFolder = -1;
        close(out);
        return -1;
    }
    return out;
}

}  // namespace

bool ResolveJobUser(const std::string& Name, TJobUser* User, std::string* Why) {
    if (Name.empty() || Name.size() > 255 || Name.find('/') != std::string::npos) {
        *Why = "the job's user name is not a user name";
        return false;
    }
    struct passwd pw, *res = nullptr;
    std::vector<char> buf(16384);
    if (getpwnam_r(Name.c_str(), &pw, buf.data(), buf.size(), &res) != 0 || !res) {
        *Why = "the job's user \"" + Name + "\" is not a user of this machine";
        return false;
    }
    if (res->pw_uid == 0) {
        *Why = "the job's user \"" + Name + "\" is the system's administrator: printing into its session is refused";
        return false;
    }
    // System accounts share a folder of the system as their home (or have
    // none): only a login home of the user's own may receive documents.
    struct stat st;
    if (!res->pw_dir || res->pw_dir[0] != '/' || stat(res->pw_dir, &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != res->pw_uid) {
        *Why = "the job's user \"" + Name + "\" has no home folder of its own";
        return false;
    }
    User->Name = res->pw_name;
    User->Uid = res->pw_uid;
    User->Gid = res->pw_gid;
    User->Home = res->pw_dir;
    return true;
}

bool DropToUser(const TJobUser& User, std::string* Why) {
    if (geteuid() != 0) {
        if (getuid() == User.Uid && geteuid() == User.Uid) return true;
        *Why = "the backend runs without rights and cannot act for " + User.Name +
               " (install it owned by root with mode 0700)";
        return false;
    }
    // setuid comes last because setting the groups needs the rights it gives away.
    if (initgroups(User.Name.c_str(), User.Gid) != 0 || setgid(User.Gid) != 0 || setuid(User.Uid) != 0) {
        *Why = Errno("cannot become the job's user " + User.Name);
        return false;
    }
    // Gone for good: a way back would mean the drop did not happen.
    if (User.Uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
        *Why = "the backend could not give up its rights";
        return false;
    }
    return true;
}

bool PlaceDocument(int Input, const std::string& Home, const std::string& JobId, int64_t MaxBytes, std::string* Placed,
                   std::string* Why) {
    if (!ValidJobId(JobId)) {
        *Why = "the job id is not a number";
        return false;
    }
    const int dir = OpenSpoolFolder(Home, Why);
    if (dir < 0) return false;
    // The temporary name is unique to the job and the moment, and O_EXCL
    // refuses whatever already stands there, a link included.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[32];
    std::snprintf(
        stamp, sizeof stamp, "%020llu",
        static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec));
    const std::string temp = ".job-" + std::string(stamp) + "-" + JobId;
    const int out = CreateTemporary(dir, std::string(stamp) + "-" + JobId, Why);
    if (out < 0) {
        close(dir);
        return false;
    }
    std::vector<char> buf(1 << 20);
    char head[1024];
    size_t headBytes = 0;
    int64_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = read(Input, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *Why = Errno("cannot read the job's document");
            ok = false;
            break;
        }
        if (n == 0) break;
        total += n;
        if (total > MaxBytes) {
            *Why = "the document is larger than " + std::to_string(MaxBytes >> 20) + " MB";
            ok = false;
            break;
        }
        if (headBytes < sizeof head) {
            const size_t take = std::min(sizeof head - headBytes, static_cast<size_t>(n));
            std::memcpy(head + headBytes, buf.data(), take);
            headBytes += take;
        }
        if (!win32::WriteAll(out, buf.data(), static_cast<size_t>(n))) {
            *Why = Errno("cannot write the document into the spool folder");
            ok = false;
            break;
        }
    }
    // The copy takes its final name while its lock is still held: the lock
    // goes with the descriptor, and the agent removes every temporary that no
    // one holds, so closing first would let it take the finished copy away
    // in the instant before the rename.
    const std::string name = "job-" + std::string(stamp) + "-" + JobId + Extension(head, headBytes);
    if (ok && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        *Why = Errno("cannot place the document in the spool folder");
        ok = false;
    }
    if (close(out) != 0 && ok) {
        *Why = Errno("cannot write the document into the spool folder");
        ok = false;
        unlinkat(dir, name.c_str(), 0);
    }
    if (!ok) unlinkat(dir, temp.c_str(), 0);
    gTempFolder = -1;
    close(dir);
    if (ok) *Placed = SpoolFolderOf(Home) + name;
    return ok;
}

int BackendMain(int argc, char** argv) {
    // Nothing of the environment CUPS (or anyone) gave is needed or trusted.
    clearenv();
    umask(077);
    if (argc == 1) {
        std::printf("direct paperlark:/ \"Paperlark Printer\" \"Paperlark Printer\"\n");
        return 0;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "Usage: paperlark JOB-ID USER TITLE COPIES OPTIONS [FILE]\n");
        return 1;
    }
    // Whatever fails here fails this job alone: CUPS_BACKEND_FAILED would,
    // under CUPS's default error policy, stop the queue for every user.
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "ERROR: %s\n", why.c_str());
        return kBackendCancel;
    };
    struct sigaction sa {};
    sa.sa_handler = OnCancel;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    std::string why;
    const std::string jobId = argv[1];
    if (!ValidJobId(jobId)) return fail("the job id is not a number");
    TJobUser user;
    if (!ResolveJobUser(argv[2], &user, &why)) return fail(why);
    // The document is CUPS's spool file, readable only with rights: it is
    // opened, for reading alone, before they go.
    const int input = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : dup(0);
    if (input < 0) return fail(Errno("cannot open the job's document"));
    if (!DropToUser(user, &why)) {
        close(input);
        return fail(why);
    }
    std::string placed;
    const bool ok = PlaceDocument(input, user.Home, jobId, kMaxDocumentBytes, &placed, &why);
    close(input);
    if (!ok) return fail(why);
    std::fprintf(stderr, "INFO: the document is in %s's spool folder\n", user.Name.c_str());
    return 0;
}

}  // namespace spooler
