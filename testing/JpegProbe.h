// Test helpers shared by tests that check our JPEGs: a scratch folder, and JPEG
// files read back by an independent decoder (djpeg) rather than by our code.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its contents.
class TScratchFolder {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::string& Path() const { return FPath; }  // ends in "/"

private:
    std::string FPath;
};

struct TDecodedJpeg {
    int Width = 0, Height = 0, Components = 0;  // 0 components: djpeg failed
    std::vector<uint8_t> Pixels;                // R,G,B or grey, rows top first
};

inline TScratchFolder::TScratchFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "pl-test-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    FPath = t + "/";
}

inline TScratchFolder::~TScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// Runs djpeg (no shell) on the file and reads its PNM output.
inline TDecodedJpeg DecodeJpegFile(const std::string& Path) {
    TScratchFolder dir;
    const std::string out = dir.Path() + "out.pnm";
    pid_t pid = fork();
    if (pid == 0) {
        execlp("djpeg", "djpeg", "-pnm", "-outfile", out.c_str(), Path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    TDecodedJpeg d;
    std::string magic;
    int maxval = 0;
    f >> magic >> d.Width >> d.Height >> maxval;
    f.get();
    int comps = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
    d.Pixels.resize(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height) * static_cast<size_t>(comps));
    f.read(reinterpret_cast<char*>(d.Pixels.data()), static_cast<std::streamsize>(d.Pixels.size()));
    if (f && maxval == 255) d.Components = comps;
    return d;
}

inline TDecodedJpeg DecodeJpegBytes(const std::vector<uint8_t>& Bytes) {
    TScratchFolder dir;
    WriteFileBytes(dir.Path() + "in.jpg", Bytes);
    return DecodeJpegFile(dir.Path() + "in.jpg");
}

// The start-of-frame marker: 0xC0 baseline, 0xC2 progressive, 0 when none is found.
inline int JpegFrameMarker(const std::vector<uint8_t>& j) {
    size_t p = 2;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        int m = j[p + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        p += 2 + (static_cast<size_t>(j[p + 2]) << 8 | j[p + 3]);
    }
    return 0;
}

} // namespace testsupport
