// Temporary folders and whole-file reads for tests. Every folder made here is
// removed when the test program ends.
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

struct TTempDirs {
    std::vector<std::string> dirs;
    ~TTempDirs() {
        for (const std::string& d : dirs) std::filesystem::remove_all(d);
    }
};

inline TTempDirs& TempDirs() {
    static TTempDirs dirs;
    return dirs;
}

// A fresh folder under /tmp whose name starts with Prefix; the path ends in "/".
inline std::string TempDir(const std::string& Prefix) {
    std::string tmpl = "/tmp/" + Prefix + "-XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    EXPECT_NE(d, nullptr);
    if (!d) return "/tmp/";
    TempDirs().dirs.push_back(d);
    return std::string(d) + "/";
}

inline std::string ReadText(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& Path, const std::string& Text) {
    std::ofstream(Path, std::ios::binary) << Text;
}

} // namespace testfiles
