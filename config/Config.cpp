#include "Config.h"
#include "paperlark/PathFile.h"
#include "win32/WriteAll.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string InstallFolder() { return paperlark::ReadPathFile(); }

// Only a folder the driver accepts names the list: a relative one would put
// it wherever the printing program happens to run, and one the driver then
// refuses would lose the last document's list to a document that never
// prints (its job takes no lock on a folder it cannot use).
std::string PageListPath() {
    const std::string folder = InstallFolder();
    if (!paperlark::UsableInstallFolder(folder)) return {};
    return folder + "Temporary/docfiles.dat";
}

// A pipe or device planted under the list's name would hang the print job or
// write elsewhere: only a regular file is kept open.
int OpenList(int flags) {
    std::string path = PageListPath();
    if (path.empty()) return -1;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

SHORT ConfigStartDoc() {
    const std::string path = PageListPath();
    if (path.empty()) {
        errno = ENOENT;
        return 0;
    }
    // The list is replaced, not emptied in place: a list that cannot be
    // written (another user's, read-only, a link, a pipe) would otherwise keep
    // the last document's pages for the converter to open as this one's. The
    // Temporary folder is ours; the list names the user's pages and is the
    // user's alone, like they are.
    std::string fresh = path + ".XXXXXX";
    int fd = mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    int err = 0;
    if (fchmod(fd, 0600) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(fresh.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(fresh.c_str());
        errno = err;
        return 0;
    }
    return 1;
}

SHORT ConfigGetPath(char* lpPath) {
    if (!lpPath) return 0;
    std::string folder = InstallFolder();
    std::memcpy(lpPath, folder.c_str(), folder.size() + 1);
    return folder.empty() ? 0 : 1;
}

SHORT ConfigPageDone(EXTPDEV* lpXPDV) {
    if (!lpXPDV) return 0;
    std::string line(lpXPDV->szDIBFile, strnlen(lpXPDV->szDIBFile, sizeof lpXPDV->szDIBFile));
    line += "\r\n";
    int fd = OpenList(O_APPEND);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return 0;
    }
    errno = 0;
    bool ok = win32::WriteAll(fd, line.data(), line.size());
    int err = ok ? 0 : (errno ? errno : EIO);
    // A line cut short (a full disk takes what fits) would reach the
    // converter as a page of its own: the list goes back to its whole lines.
    if (!ok && ftruncate(fd, st.st_size) != 0 && err == 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        errno = err;
        return 0;
    }
    return 1;
}
