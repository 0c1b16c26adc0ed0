// Small fixtures of the block-model tests: byte strings, memory streams,
// a notice recorder, a temporary folder and a way to run the peer tools.
// Header only, so that the other test programs of the unit need none of it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GIFImage.h"

extern char** environ;

namespace blocks {

using Bytes = std::vector<uint8_t>;

// Builds a byte string from numbers and text pieces: B({0x21, 0xFE}) + S("abc").
inline Bytes B(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(static_cast<uint8_t>(x));
    return out;
}
inline Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void Fill(vcl::TMemoryStream& m, const Bytes& b) {
    m.Clear();
    if (!b.empty()) m.Write(b.data(), static_cast<int64_t>(b.size()));
    m.SetPosition(0);
}

inline Bytes Contents(const vcl::TMemoryStream& m) { return m.Bytes(); }

// The logical screen of w x h, no global table.
inline Bytes Header89(uint16_t w, uint16_t h) {
    return S("GIF89a") + B({w & 0xFF, w >> 8, h & 0xFF, h >> 8, 0, 0, 0});
}

// A 1 x 1 image with a two-colour local table (black, white) and the LZW data
// clear, index 0, end in three-bit codes.
inline Bytes OnePixelImage() {
    return B({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 0, 0, 0, 255, 255, 255, 2, 2, 0x44, 0x01, 0});
}

// Collects the notices of an image.
struct NoticeLog {
    std::vector<std::string> Messages;
    std::vector<const void*> Senders;
    void Attach(TGIFImage& Image) {
        Image.OnNotice = [this](const void* Sender, uint8_t Severity, const std::string& Message) {
            EXPECT_EQ(Severity, GIFWarning);
            Senders.push_back(Sender);
            Messages.push_back(Message);
        };
    }
};

// The message of the GIFException that F raises, or "" when it raises none.
template <typename F>
std::string GIFErrorOf(F&& f) {
    try {
        f();
    } catch (const GIFException& e) {
        return e.what();
    }
    return "";
}

// A folder of its own under the test's temporary place, removed at the end.
struct TempDir {
    std::filesystem::path Path;
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/gifblocks-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        Path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string& name) const { return (Path / name).string(); }
};

struct RunResult {
    int ExitCode = -1;
    std::string Output;  // stdout and stderr together
};

// Runs a program from PATH with an argument vector, no shell.
inline RunResult RunProgram(const std::vector<std::string>& argv) {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return r;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.Output.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

inline Bytes ReadFileBytes(const std::string& path) {
    vcl::TMemoryStream m;
    m.LoadFromFile(path);
    return m.Bytes();
}

inline void WriteFileBytes(const std::string& path, const Bytes& b) {
    vcl::TMemoryStream m;
    Fill(m, b);
    m.SaveToFile(path);
}

} // namespace blocks
