/*
 * Keeps registry keys as nested folders below one folder per hive, and a key's values as lines of
 * a text file in its folder. OpenKey finds the folder through FindKeyFolder and remembers it, the
 * key's path and whether writing is allowed; the value methods depend on that state. They read the
 * file afresh through LoadValues at each call, and a change goes back at once through StoreValues,
 * which replaces the whole file. Names and data are percent-escaped, so a line end in them can't
 * split a line.
 */
#include "win32/Registry.h"

#include "win32/Folders.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vcl/Classes.h"

namespace win32 {

namespace {

// The leading dot keeps this file apart from subkeys: EscapeKeyName turns a leading dot into %2E,
// and FindComponent skips entries that start with one.
constexpr const char* ValuesFileName = ".values";

bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* HiveName(HKEY key) {
    switch (key) {
    case HKEY_CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT";
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    case HKEY_USERS:
        return "HKEY_USERS";
    default:
        return nullptr;
    }
}

const char Hex[] = "0123456789ABCDEF";

// Every control character and "%" become %XX, and so does what Extra picks
// (it sees the byte and its position).
template <class Extra>
std::string PercentEscape(const std::string& s, Extra extra) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, because a byte from 0x80 up could be negative as a char: it would pass for a
        // control character and give Hex a negative index.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F || c == '%' || extra(c, i)) {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Only a name needs its "=" escaped, since LoadValues ends the name at the first "=". The name a=b
// becomes a%3Db, the data c=d stays as it is.
std::string Escape(const std::string& s, bool name) {
    return PercentEscape(s, [name](unsigned char c, size_t) { return name && c == '='; });
}

// A key's folder name: like a value name, and also without "/" or a leading
// "." so that it stays one folder below its parent.
std::string EscapeKeyName(const std::string& s) {
    return PercentEscape(s, [](unsigned char c, size_t i) { return c == '/' || (i == 0 && c == '.'); });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Returns false for a "%" without two hex digits after it. In a%3Db the digits 3 and 13 give 3 *
// 16 + 13 = 61, which is "=", and the loop goes on at b.
bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::vector<std::string> SplitKey(const std::string& key) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : key) {
        if (c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

std::string JoinKey(const std::vector<std::string>& parts) {
    std::string s;
    for (const auto& p : parts) {
        if (!s.empty()) s += '\\';
        s += p;
    }
    return s;
}

// The entry of folder that names the key component, exact spelling first,
// else the first whose decoded name matches without regard to case.
std::string FindComponent(const std::string& folder, const std::string& component) {
    std::string exact = EscapeKeyName(component);
    if (IsDir(folder + exact)) return exact;
    DIR* d = opendir(folder.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.empty() || n[0] == '.') continue;
        std::string decoded;
        if (!Unescape(n, decoded)) continue;
        if (vcl::SameText(decoded, component) && IsDir(folder + n)) {
            found = n;
            break;
        }
    }
    closedir(d);
    return found;
}

const char* TypeToken(TRegDataType t) {
    switch (t) {
    case TRegDataType::rdString:
        return "REG_SZ";
    case TRegDataType::rdInteger:
        return "REG_DWORD";
    default:
        return nullptr;
    }
}

}  // namespace

TRegistry::TRegistry() = default;
TRegistry::TRegistry(uint32_t Access) : FAccess(Access) {}
TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY Key) {
    CloseKey();
    FRootKey = Key;
}

std::string TRegistry::HiveFolder() const {
    const char* hive = HiveName(FRootKey);
    std::string store = RegistryStoreFolder();
    if (!hive || store.empty()) return {};
    return store + hive + "/";
}

// Returns the key's folder with a final "/", or "" on failure. With Software\App open, Fonts means
// Software\App\Fonts, while \Fonts starts at the hive. With Create, missing folders are made on
// the way down, and those made before a failure stay.
std::string TRegistry::FindKeyFolder(const std::string& Key, bool Create, std::string* Path) const {
    std::string folder = HiveFolder();
    if (folder.empty()) return {};
    std::vector<std::string> parts;
    bool absolute = !Key.empty() && Key[0] == '\\';
    if (FOpen && !absolute) parts = SplitKey(FCurrentPath);
    for (auto& p : SplitKey(Key)) parts.push_back(p);

    if (Create && !IsDir(folder) && !vcl::ForceDirectories(folder)) return {};
    if (!IsDir(folder)) return {};
    for (const auto& p : parts) {
        std::string entry = FindComponent(folder, p);
        if (entry.empty()) {
            if (!Create) return {};
            entry = EscapeKeyName(p);
            // mkdir also fails when another program has just made the folder, so one that is there
            // by now counts as success.
            if (mkdir((folder + entry).c_str(), 0700) != 0 && !IsDir(folder + entry)) return {};
        }
        folder += entry + "/";
    }
    if (Path) *Path = JoinKey(parts);
    return folder;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    std::string path;
    // Must come before CloseKey, because a relative Key needs FCurrentPath. Every failure returns
    // before CloseKey too, so the previous key then stays open.
    std::string folder = FindKeyFolder(Key, CanCreate, &path);
    if (folder.empty()) return false;
    bool wantWrite = (FAccess & KEY_WRITE & ~KEY_READ) != 0;
    bool writable = access(folder.c_str(), W_OK | X_OK) == 0;
    std::string values = folder + ValuesFileName;
    struct stat st;
    // StoreValues renames a new file over this one, which needs rights on the folder only; without
    // this test a read-only values file would be replaced. A link in its place counts as not
    // writable, and a missing file leaves the decision to the folder.
    if (lstat(values.c_str(), &st) == 0)
        writable = writable && S_ISREG(st.st_mode) && access(values.c_str(), W_OK) == 0;
    if (wantWrite && !writable) return false;
    CloseKey();
    FOpen = true;
    FWritable = wantWrite;
    FCurrentFolder = folder;
    FCurrentPath = path;
    return true;
}

// Lends OpenKey an FAccess of KEY_READ, which makes wantWrite false, so SetValue then throws and
// DeleteValue returns false.
bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
    uint32_t saved = FAccess;
    FAccess = KEY_READ;
    bool ok = OpenKey(Key, false);
    FAccess = saved;
    return ok;
}

void TRegistry::CloseKey() {
    FOpen = false;
    FWritable = false;
    FCurrentFolder.clear();
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& Key) const { return !FindKeyFolder(Key, false, nullptr).empty(); }

namespace {
// Empties the folder first, since rmdir refuses one with entries. A false result can leave the
// tree partly deleted.
bool RemoveTree(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    bool ok = true;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = folder + "/" + n;
        struct stat st;
        // lstat does not follow links, so a link to a folder is unlinked and its target stays. The
        // removal stands before "&& ok" so that it runs even after an earlier failure.
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            ok = RemoveTree(p) && ok;
        else
            ok = (unlink(p.c_str()) == 0) && ok;
    }
    closedir(d);
    return rmdir(folder.c_str()) == 0 && ok;
}
}  // namespace

bool TRegistry::DeleteKey(const std::string& Key) {
    std::string path;
    std::string folder = FindKeyFolder(Key, false, &path);
    if (folder.empty() || path.empty()) return false;
    // The added backslash keeps siblings apart: deleting Soft closes an open Soft\App but not an
    // open Software.
    if (FOpen && (FCurrentPath == path || FCurrentPath.rfind(path + "\\", 0) == 0)) CloseKey();
    folder.pop_back();
    return RemoveTree(folder);
}

// A key without a values file has no values. One malformed line throws for the whole key, and
// since writers load first, they never replace a damaged file with the part that could be read.
std::vector<TRegistry::TValue> TRegistry::LoadValues() const {
    std::vector<TValue> values;
    if (!FOpen) return values;
    std::string file = FCurrentFolder + ValuesFileName;
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) return values;
    if (!S_ISREG(st.st_mode) || st.st_size > MaxRegistryFileBytes)
        throw ERegistryException(vcl::Format(regmsg::StoreDamaged, file.c_str()));
    vcl::TStringList lines;
    lines.LoadFromFile(file);
    for (const auto& line : lines.Items()) {
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find(' ');
        // In "REG_SZ a%3Db=c=d" the blank is at 6 and the first "=" at 12, so the five characters
        // between decode to a=b and the data is c=d.
        size_t eq = blank == std::string::npos ? std::string::npos : line.find('=', blank + 1);
        TValue v;
        if (eq == std::string::npos || !Unescape(line.substr(blank + 1, eq - blank - 1), v.Name) ||
            !Unescape(line.substr(eq + 1), v.Data))
            throw ERegistryException(vcl::Format(regmsg::StoreDamaged, file.c_str()));
        std::string type = line.substr(0, blank);
        v.Type = type == "REG_SZ"      ? TRegDataType::rdString
                 : type == "REG_DWORD" ? TRegDataType::rdInteger
                                       : TRegDataType::rdUnknown;
        if (v.Type == TRegDataType::rdUnknown) v.Data = line;  // kept as it stands
        values.push_back(std::move(v));
    }
    return values;
}

// Writes a temporary file in the same folder and renames it over the old one, so a reader finds
// the old file or the new one, never a half-written one. Name serves only the error text.
void TRegistry::StoreValues(const std::vector<TValue>& Values, const std::string& Name) {
    std::string text = "# Paperlark registry key " + Escape(FCurrentPath, false) + "\n";
    for (const auto& v : Values) {
        if (const char* t = TypeToken(v.Type))
            text += std::string(t) + " " + Escape(v.Name, true) + "=" + Escape(v.Data, false) + "\n";
        else
            text += v.Data + "\n";
    }
    std::string file = FCurrentFolder + ValuesFileName;
    std::string tmp = FCurrentFolder + ".values.XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) throw ERegistryException(vcl::Format(regmsg::SetDataFailed, Name.c_str()));
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that the final name does not come to stand for data not yet on
    // disk.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is freed after a failed write too.
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(tmp.c_str(), file.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        throw ERegistryException(vcl::Format(regmsg::SetDataFailed, Name.c_str()));
    }
}

// The result points into Values, so the caller must keep that vector alive and unchanged while
// using it.
const TRegistry::TValue* TRegistry::Find(const std::vector<TValue>& Values, const std::string& Name) const {
    for (const auto& v : Values)
        if (v.Type != TRegDataType::rdUnknown && vcl::SameText(v.Name, Name)) return &v;
    return nullptr;
}

bool TRegistry::ValueExists(const std::string& Name) const {
    auto values = LoadValues();
    return Find(values, Name) != nullptr;
}

TRegDataType TRegistry::GetDataType(const std::string& Name) const {
    auto values = LoadValues();
    const TValue* v = Find(values, Name);
    return v ? v->Type : TRegDataType::rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() const {
    std::vector<std::string> names;
    for (const auto& v : LoadValues())
        if (v.Type != TRegDataType::rdUnknown) names.push_back(v.Name);
    return names;
}

// A value of a type the store does not know is there all the same: reading it
// as a string or an integer is a type error, not a missing value.
bool TRegistry::HasForeignValue(const std::vector<TValue>& Values, const std::string& Name) const {
    for (const auto& v : Values)
        if (v.Type == TRegDataType::rdUnknown && vcl::SameText(v.Name, Name)) return true;
    return false;
}

// A missing value gives "", just like an empty one, and so does having no key open; ValueExists
// tells missing from empty.
std::string TRegistry::ReadString(const std::string& Name) const {
    auto values = LoadValues();
    const TValue* v = Find(values, Name);
    if (!v && HasForeignValue(values, Name)) throw ERegistryException(vcl::Format(regmsg::InvalidType, Name.c_str()));
    if (!v) return {};
    if (v->Type != TRegDataType::rdString) throw ERegistryException(vcl::Format(regmsg::InvalidType, Name.c_str()));
    return v->Data;
}

int32_t TRegistry::ReadInteger(const std::string& Name) const {
    auto values = LoadValues();
    const TValue* v = Find(values, Name);
    if (!v && HasForeignValue(values, Name)) throw ERegistryException(vcl::Format(regmsg::InvalidType, Name.c_str()));
    if (!v) throw ERegistryException(vcl::Format(regmsg::GetDataFailed, Name.c_str()));
    if (v->Type != TRegDataType::rdInteger) throw ERegistryException(vcl::Format(regmsg::InvalidType, Name.c_str()));
    // strtoll sets errno on overflow but never clears it. 2147483648 parses and then fails the
    // range test; 12a fails because end stops at the a.
    errno = 0;
    char* end = nullptr;
    long long n = strtoll(v->Data.c_str(), &end, 10);
    if (v->Data.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
        throw ERegistryException(vcl::Format(regmsg::InvalidType, Name.c_str()));
    return static_cast<int32_t>(n);
}

// Rewrites the whole list with one value changed or added at the end, which carries lines of
// unknown types along. A match keeps its stored spelling: writing size over Size leaves the name
// Size.
void TRegistry::SetValue(const std::string& Name, TRegDataType Type, const std::string& Data) {
    if (!FOpen || !FWritable) throw ERegistryException(vcl::Format(regmsg::SetDataFailed, Name.c_str()));
    auto values = LoadValues();
    bool replaced = false;
    for (auto& v : values) {
        if (v.Type != TRegDataType::rdUnknown && vcl::SameText(v.Name, Name)) {
            v.Type = Type;
            v.Data = Data;
            replaced = true;
            break;
        }
    }
    if (!replaced) values.push_back({Name, Type, Data});
    StoreValues(values, Name);
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
    SetValue(Name, TRegDataType::rdString, Value);
}

void TRegistry::WriteInteger(const std::string& Name, int32_t Value) {
    SetValue(Name, TRegDataType::rdInteger, std::to_string(Value));
}

// Removes the first match only, and leaves the file untouched when there is none.
bool TRegistry::DeleteValue(const std::string& Name) {
    if (!FOpen || !FWritable) return false;
    auto values = LoadValues();
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].Type != TRegDataType::rdUnknown && vcl::SameText(values[i].Name, Name)) {
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
            StoreValues(values, Name);
            return true;
        }
    }
    return false;
}

}  // namespace win32
