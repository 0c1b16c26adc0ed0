/*
 * Works out the layer's folders from environment variables, the user database and the link to the
 * running program. Every result ends in "/" or is empty, so callers can append a file name after
 * testing for empty.
 */
#include "win32/Folders.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

// XDG base folders must be absolute; a relative setting is ignored, as the
// base-directory rules say.
std::string HomeFolder() {
    const char* h = getenv("HOME");
    if (h && h[0] == '/') return h;
    struct passwd pw, *res = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir && res->pw_dir[0] == '/')
        return res->pw_dir;
    return {};
}

// With var unset or relative, a home of /home/u and ".config/" give /home/u/.config/. The fallback
// must bring its own final slash.
std::string XdgFolder(const char* var, const char* fallbackBelowHome) {
    const char* v = getenv(var);
    if (v && v[0] == '/') return WithSlash(v);
    std::string home = HomeFolder();
    if (home.empty()) return {};
    return WithSlash(home) + fallbackBelowHome;
}

}  // namespace

std::string RegistryStoreFolder() {
    std::string c = XdgFolder("XDG_CONFIG_HOME", ".config/");
    return c.empty() ? c : c + "paperlark/registry/";
}

std::string GetWindowsFolder() {
    std::string c = XdgFolder("XDG_CONFIG_HOME", ".config/");
    return c.empty() ? c : c + "paperlark/";
}

std::string GetPrinterDriverFolder() {
    std::string d = XdgFolder("XDG_DATA_HOME", ".local/share/");
    return d.empty() ? d : d + "paperlark/driver/";
}

std::string GetProgramFolder() {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink adds no terminating zero, so the string is built from the length n. The rfind below
    // then cuts /opt/p/run to /opt/p/.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    std::string path(buf.data(), static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

}  // namespace win32
