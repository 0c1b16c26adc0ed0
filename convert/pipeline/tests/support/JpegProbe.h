// Test helpers shared by the pipeline's tests: a scratch folder, and JPEG
// files read back by an independent decoder (djpeg) rather than by our code.
#pragma once

#include <cstdint>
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

// Runs djpeg (no shell) on the file and reads its PNM output.
TDecodedJpeg DecodeJpegFile(const std::string& Path);
TDecodedJpeg DecodeJpegBytes(const std::vector<uint8_t>& Bytes);

// The start-of-frame marker: 0xC0 baseline, 0xC2 progressive, 0 when none is found.
int JpegFrameMarker(const std::vector<uint8_t>& Bytes);

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes);

} // namespace testsupport
