/*
 * Runs djpeg as a child process that writes a PNM file into a scratch folder, then parses that
 * file into size, component count and pixels. JPEG bytes held in memory are first written to a
 * file and take the same path. The frame marker is found by walking the segments, with no
 * decoding.
 */
#include "JpegProbe.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TScratchFolder::TScratchFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "pl-pipeline-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    FPath = t + "/";
}

TScratchFolder::~TScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
    std::ifstream f(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TDecodedJpeg DecodeJpegFile(const std::string& Path) {
    TScratchFolder dir;
    const std::string out = dir.Path() + "out.pnm";
    pid_t pid = fork();
    if (pid == 0) {
        execlp("djpeg", "djpeg", "-pnm", "-outfile", out.c_str(), Path.c_str(), static_cast<char*>(nullptr));
        // Reached only when djpeg can't be started; the parent sees 127 and returns an empty
        // result.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    TDecodedJpeg d;
    std::string magic;
    int maxval = 0;
    f >> magic >> d.Width >> d.Height >> maxval;
    // Exactly one whitespace byte stands between maxval and the pixels; left unread, it would
    // shift every sample.
    f.get();
    int comps = magic == "P5" ? 1 : magic == "P6" ? 3 : 0;
    d.Pixels.resize(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height) * static_cast<size_t>(comps));
    f.read(reinterpret_cast<char*>(d.Pixels.data()), static_cast<std::streamsize>(d.Pixels.size()));
    // Set last, so a short read or another sample depth leaves Components at 0.
    if (f && maxval == 255) d.Components = comps;
    return d;
}

TDecodedJpeg DecodeJpegBytes(const std::vector<uint8_t>& Bytes) {
    TScratchFolder dir;
    WriteFileBytes(dir.Path() + "in.jpg", Bytes);
    return DecodeJpegFile(dir.Path() + "in.jpg");
}

int JpegFrameMarker(const std::vector<uint8_t>& j) {
    size_t p = 2;
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        int m = j[p + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return m;
        // The segment length counts its own two bytes but not the marker: at p = 2, a length of 16
        // leads to p = 20.
        p += 2 + (static_cast<size_t>(j[p + 2]) << 8 | j[p + 3]);
    }
    return 0;
}

} // namespace testsupport
