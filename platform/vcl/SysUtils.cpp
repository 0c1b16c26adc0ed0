/*
 * Formats and parses text, takes file names apart and wraps the POSIX file calls. The text
 * functions work byte by byte and change ASCII letters only, so multi-byte UTF-8 characters pass
 * through whole. Both integer conversions share one parser and differ in what they do when it
 * refuses: one throws, the other returns the caller's default. The file functions report failure
 * through their return values, and ForceDirectories builds on the directory test, calling itself
 * for missing parents.
 */
#include "vcl/SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vcl {

std::string FormatV(const char* fmt, va_list ap) {
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass over the same arguments needs its own copy,
    // closed on each way out.
    va_copy(ap2, ap);
    char small[512];
    int n = vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return {};
    }
    // n excludes the terminator, so 511 characters still fit the buffer, while 512 would be cut
    // and take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(ap2);
        return std::string(small, static_cast<size_t>(n));
    }
    // One extra byte for the terminator vsnprintf writes; the resize below drops it again.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(out.data(), out.size(), fmt, ap2);
    va_end(ap2);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

// Accepts surrounding blanks, one sign, then decimal digits or "$" with hex digits. Returns false
// for anything else and writes out only on success.
static bool ParseInt(const std::string& text, int& out) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return false;
    int64_t v = 0;
    // Needs at least one character after the "$"; a lone "$" falls to the decimal loop, which
    // refuses it.
    if (s.size() > i + 1 && s[i] == '$') {
        // Pascal hex notation
        for (++i; i < s.size(); ++i) {
            char c = s[i];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            v = v * 16 + d;
            // Checked after each digit, so v stays far from overflowing 64 bits however long the
            // text is.
            if (v > 0xFFFFFFFFLL) return false;
        }
        // Negated in 32 bits, as the original wraps: -$80000000 is the smallest integer.
        uint32_t u = static_cast<uint32_t>(v);
        // The full 32-bit range is accepted and reinterpreted as signed: "$FFFFFFFF" gives -1.
        out = static_cast<int>(neg ? 0u - u : u);
        return true;
    }
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Lets 2147483648 through because "-2147483648" is valid; the range check after the sign
        // is applied refuses the positive one.
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    out = static_cast<int>(v);
    return true;
}

int StrToInt(const std::string& s) {
    int v;
    if (!ParseInt(s, v)) throw EConvertError(Format(msg::InvalidInteger, s.c_str()));
    return v;
}

int StrToIntDef(const std::string& s, int def) {
    int v;
    // v has no value when parsing fails, so it is read only on success.
    return ParseInt(s, v) ? v : def;
}

std::string UpperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string LowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

std::string Trim(const std::string& s) {
    // The trimming compares unsigned bytes: where char is signed, UTF-8 bytes from 0x80 up would
    // be negative and count as blanks. Control characters are trimmed along with spaces.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b) { return UpperCase(a) == UpperCase(b); }

int Pos(std::string_view sub, std::string_view s) {
    // find would report an empty sub at offset 0, which would come out as position 1.
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(const std::string& s, int index, int count) {
    // Raising the index does not shorten the count: Copy("abc", -1, 2) gives "ab".
    if (index < 1) index = 1;
    if (count <= 0 || static_cast<size_t>(index) > s.size()) return {};
    size_t start = static_cast<size_t>(index) - 1;
    return s.substr(start, static_cast<size_t>(count));
}

static bool IsSep(char c) { return c == '/' || c == '\\' || c == ':'; }

std::string ExtractFileName(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1])) --i;
    return path.substr(i);
}

std::string ExtractFilePath(const std::string& path) {
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1])) --i;
    return path.substr(0, i);
}

std::string ExtractFileExt(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        // Stops at the folder part, so "a.b/c" has no extension, while "a.tar.gz" gives ".gz".
        if (IsSep(c)) break;
    }
    return {};
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    for (size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        // ext brings its own dot; an empty ext strips the old extension.
        if (c == '.') return path.substr(0, i - 1) + ext;
        if (IsSep(c)) break;
    }
    return path + ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == '/') return path;
    return path + PathDelim;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (DirectoryExists(p)) return true;
    // Folders on disk are split at "/" only: a "\" or ":" here is part of a folder's name.
    size_t slash = p.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    // Creates missing parents first, by recursion. Each level works on a shorter path, and the
    // comparison with p stops it at the root.
    if (!parent.empty() && parent != p && !DirectoryExists(parent) && !ForceDirectories(parent)) return false;
    // If mkdir fails because the folder has appeared since the check above, that still counts as
    // success.
    return mkdir(p.c_str(), 0777) == 0 || DirectoryExists(p);
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

std::string GetCurrentDir() {
    std::vector<char> buf(4096);
    // A path that does not fit the buffer makes getcwd fail, and the result is empty.
    if (!getcwd(buf.data(), buf.size())) return {};
    return buf.data();
}

}  // namespace vcl
