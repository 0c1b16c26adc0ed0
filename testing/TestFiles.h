// Temporary folders and whole-file reads and writes for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testfiles {

// Removes Path and everything below it, also folders a test made unreadable
// or unwritable (their modes are opened up first). No shell.
void RemoveTree(const std::string& Path);

struct TTempDirs {
    std::vector<std::string> dirs;
    ~TTempDirs() {
        for (const std::string& d : dirs) RemoveTree(d);
    }
};

inline TTempDirs& TempDirs() {
    static TTempDirs dirs;
    return dirs;
}

// True when something (a file, a folder, a link) is at Path.
inline bool Exists(const std::string& Path) {
    std::error_code ec;
    return std::filesystem::symlink_status(Path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

// A fresh folder under /tmp whose name starts with Prefix; the path ends in
// "/". Removed when the test program ends.
inline std::string TempDir(const std::string& Prefix) {
    std::string tmpl = "/tmp/" + Prefix + "-XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    EXPECT_NE(d, nullptr) << "mkdtemp " << tmpl;
    if (!d) return "/tmp/";
    TempDirs().dirs.push_back(d);
    return std::string(d) + "/";
}

// A fresh folder under /tmp for one scope, removed with its contents when the
// scope ends.
class TTempFolder {
public:
    explicit TTempFolder(const std::string& Prefix = "pl-test") {
        std::string tmpl = "/tmp/" + Prefix + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        FPath = tmpl + "/";
    }
    ~TTempFolder() { RemoveTree(FPath); }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::string& Path() const { return FPath; }  // ends in "/"
    std::string File(const std::string& Name) const { return FPath + Name; }

private:
    std::string FPath;
};

inline std::string ReadText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

inline void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace testfiles
