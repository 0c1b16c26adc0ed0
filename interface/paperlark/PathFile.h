// The path file paperlrk.dat: one line naming the install folder, left by the
// installer in the Windows folder ($XDG_CONFIG_HOME/paperlark/, else
// ~/.config/paperlark/). The driver's companion library reads it to find the
// page list, and the print host to find the locks that guard that folder:
// both must read the same folder from it, so the reading is here, once.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace paperlark {

// The driver's buffer for the folder, its terminating NUL included.
constexpr int kInstallPathSize = 255;

inline std::string WindowsFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/paperlark/";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/paperlark/";
    return {};
}

// The install folder from the path file's one line, or "" when there is no
// usable line. A line too long for the driver's buffer is refused whole:
// cutting it would name some other folder.
inline std::string ReadPathFile() {
    const std::string dir = WindowsFolder();
    if (dir.empty()) return {};
    const int fd = open((dir + "paperlrk.dat").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    char buf[kInstallPathSize + 2];
    size_t have = 0;
    while (have < sizeof buf) {
        const ssize_t n = read(fd, buf + have, sizeof buf - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    close(fd);
    size_t len = 0;
    while (len < have && buf[len] != '\r' && buf[len] != '\n' && buf[len] != '\0') ++len;
    if (len >= kInstallPathSize || (len == have && have == sizeof buf)) return {};
    return std::string(buf, len);
}

// An install folder the driver can use: absolute, ending in "/", and fitting
// its buffer. The companion library, the driver and the print host all hold
// to this one rule, so a line one of them refuses names no page list and no
// locks for the others either.
inline bool UsableInstallFolder(const std::string& folder) {
    return !folder.empty() && folder.size() < kInstallPathSize && folder.front() == '/' && folder.back() == '/';
}

}  // namespace paperlark
