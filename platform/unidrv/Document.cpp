#include "unidrv/Document.h"

#include "win32/WriteAll.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace printhost {

namespace {

std::string Reason(int err) { return std::strerror(err); }

// What the first bytes tell of a document: readers look for a PDF's header
// in its first kilobyte, as a PDF may carry bytes of its own before it.
bool LooksPrintable(int fd, const std::string& name, std::string* why) {
    char head[1024];
    size_t have = 0;
    while (have < sizeof head) {
        ssize_t n = pread(fd, head + have, sizeof head - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read the document " + name + ": " + Reason(errno);
            return false;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    if (have == 0) {
        *why = "the document " + name + " is empty: there is nothing to print";
        return false;
    }
    const std::string_view bytes(head, have);
    // PostScript, after the Ctrl-D some drivers put first, or as a DOS EPS
    // file with its binary header.
    const size_t ps = bytes.find_first_not_of('\x04');
    if (ps != std::string_view::npos && bytes.substr(ps).starts_with("%!")) return true;
    if (bytes.starts_with("\xC5\xD0\xD3\xC6")) return true;
    if (bytes.find("%PDF-") != std::string_view::npos) return true;
    *why = "the document " + name + " is neither a PDF nor a PostScript document";
    return false;
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

TDocument::~TDocument() {
    if (fd_ >= 0) close(fd_);
}

bool TDocument::Open(const std::string& name, const volatile sig_atomic_t* cancel, std::string* why) {
    if (name.empty()) {
        *why = "no document was named";
        return false;
    }
    // Not blocking: a FIFO no one writes to opens at once (and reads as
    // empty) instead of holding the job forever.
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = "cannot read the document " + name + ": " + Reason(errno);
        return false;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        *why = "cannot read the document " + name + ": " + Reason(errno);
    } else if (S_ISDIR(st.st_mode)) {
        *why = "the document " + name + " is a folder, not a file";
        ok = false;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        // A terminal or a device never ends the way a document does.
        *why = "the document " + name + " is a device, not a file: print a file, or pipe the document in";
        ok = false;
    } else if (S_ISREG(st.st_mode)) {
        fd_ = fd;
        fd = -1;
    } else {
        // A pipe or socket can be read once only: the type check would take
        // its first kilobyte from Ghostscript.
        ok = Copy(fd, name, cancel, why);
    }
    if (fd >= 0) close(fd);
    if (!ok) return false;
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    return LooksPrintable(fd_, name, why);
}

bool TDocument::Copy(int from, const std::string& name, const volatile sig_atomic_t* cancel, std::string* why) {
    const int flags = fcntl(from, F_GETFL);
    if (flags >= 0) fcntl(from, F_SETFL, flags & ~O_NONBLOCK);
    std::string path = TempFolder() + "paperlark-document-XXXXXX";
    int to = mkostemp(path.data(), O_CLOEXEC);
    if (to < 0) {
        *why = "cannot make a copy of the document " + name + " in " + TempFolder() + ": " + Reason(errno);
        return false;
    }
    // Nameless from the start: the copy goes with the job however it ends.
    unlink(path.c_str());
    std::vector<char> buf(1 << 16);
    int err = 0;
    for (;;) {
        if (cancel && *cancel) {
            *why = "the job was cancelled";
            close(to);
            return false;
        }
        ssize_t n = read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read the document " + name + ": " + Reason(errno);
            close(to);
            return false;
        }
        if (n == 0) break;
        errno = 0;
        if (!win32::WriteAll(to, buf.data(), static_cast<size_t>(n))) {
            err = errno ? errno : EIO;
            break;
        }
    }
    // Written data that the file system could not keep shows at fsync at
    // the latest; a copy cut short must not print as the document.
    if (err == 0 && fdatasync(to) != 0 && errno != EINVAL) err = errno;
    if (err != 0) {
        *why = "cannot copy the document " + name + " to " + TempFolder() + ": " + Reason(err);
        close(to);
        return false;
    }
    fd_ = to;
    return true;
}

}  // namespace printhost
