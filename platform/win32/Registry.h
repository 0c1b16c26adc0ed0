// The registry stand-in: a small per-user store of keys holding typed values.
//
// On disk, under RegistryStoreFolder() ($XDG_CONFIG_HOME/paperlark/registry/):
//
//   HKEY_LOCAL_MACHINE/SOFTWARE/Tarnwick Software/Paperlark/.values
//
// Each hive is a folder, each key a folder below it (a key's path components,
// separated by "\" as on Windows, become nested folders), and the key's values
// live in the one text file ".values" inside the key's folder:
//
//   REG_SZ Root=/home/ann/Paperlark/
//   REG_DWORD Count=3
//
// one value per line: its type, a blank, its name, "=", its data. In names
// and data, "%", "=" (names only), CR, LF and other control bytes are written
// as %XX. Key folder names are escaped the same way, and a leading "." too,
// so no key can collide with ".values" or climb out with "..". The file is
// replaced atomically (temporary file + rename), so a reader never sees half
// a write.
//
// Both hives live in the user's own store: Linux has no machine-wide registry
// that a user may write, and the product installs per user. Key and value
// names are matched without regard to the case of A-Z, as Windows does.
//
// "Full access" (the default Access) means the key can be written: opening a
// key that way fails when its folder or its values file is not writable.
// OpenKeyReadOnly asks only to read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcl/SysUtils.h"

namespace win32 {

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

inline constexpr uint32_t KEY_READ = 0x20019u;
inline constexpr uint32_t KEY_WRITE = 0x20006u;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003Fu;

enum class TRegDataType { rdUnknown, rdString, rdInteger };

class ERegistryException : public vcl::Exception {
public:
    explicit ERegistryException(const std::string& msg) : vcl::Exception(msg) {}
};

namespace regmsg {
inline constexpr const char* InvalidType = "Invalid data type for '%s'";
inline constexpr const char* GetDataFailed = "Failed to get data for '%s'";
inline constexpr const char* SetDataFailed = "Failed to set data for '%s'";
inline constexpr const char* StoreDamaged = "Registry key file is damaged: %s";
}  // namespace regmsg

// A value file larger than this is refused rather than read.
inline constexpr int64_t MaxRegistryFileBytes = 1 << 20;

class TRegistry {
public:
    TRegistry();
    explicit TRegistry(uint32_t Access);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return FRootKey; }
    void SetRootKey(HKEY Key);  // closes the open key
    uint32_t Access() const { return FAccess; }
    void SetAccess(uint32_t Access) { FAccess = Access; }

    // Key names starting with "\" are taken from the hive's top, others from
    // the open key. False when the key is absent (and CanCreate is false, or
    // it could not be made) or the access asked for cannot be granted.
    bool OpenKey(const std::string& Key, bool CanCreate);
    bool OpenKeyReadOnly(const std::string& Key);
    void CloseKey();
    bool KeyExists(const std::string& Key) const;
    bool DeleteKey(const std::string& Key);  // with its sub-keys
    // The open key's path from the hive's top, without a leading "\".
    const std::string& CurrentPath() const { return FCurrentPath; }

    bool ValueExists(const std::string& Name) const;
    TRegDataType GetDataType(const std::string& Name) const;
    std::vector<std::string> GetValueNames() const;

    // A missing value reads as ""; a value of another type raises "Invalid data type for '%s'".
    std::string ReadString(const std::string& Name) const;
    // A missing value raises "Failed to get data for '%s'", another type "Invalid data type for '%s'".
    int32_t ReadInteger(const std::string& Name) const;
    // Writing needs a key opened for writing; otherwise "Failed to set data for '%s'".
    void WriteString(const std::string& Name, const std::string& Value);
    void WriteInteger(const std::string& Name, int32_t Value);
    bool DeleteValue(const std::string& Name);

private:
    struct TValue {
        std::string Name;
        TRegDataType Type;
        std::string Data;  // the string, or the integer in decimal
    };
    std::string HiveFolder() const;
    // The folder of Key (as OpenKey resolves it), matched case-insensitively; "" when absent.
    std::string FindKeyFolder(const std::string& Key, bool Create, std::string* Path) const;
    std::vector<TValue> LoadValues() const;
    void StoreValues(const std::vector<TValue>& Values, const std::string& Name);
    const TValue* Find(const std::vector<TValue>& Values, const std::string& Name) const;
    bool HasForeignValue(const std::vector<TValue>& Values, const std::string& Name) const;
    void SetValue(const std::string& Name, TRegDataType Type, const std::string& Data);

    HKEY FRootKey = HKEY_CURRENT_USER;
    uint32_t FAccess = KEY_ALL_ACCESS;
    bool FOpen = false;
    bool FWritable = false;
    std::string FCurrentFolder;  // the open key's folder, with a trailing "/"
    std::string FCurrentPath;
};

}  // namespace win32
