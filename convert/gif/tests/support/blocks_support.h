// Small fixtures of the block-model tests: byte strings, memory streams and
// a notice recorder; folders, peer programs and giflib come from testing/.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GIFImage.h"
#include "GifPeer.h"
#include "TestFiles.h"
#include "TestProcess.h"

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
inline Bytes Header89(uint16_t w, uint16_t h) { return S("GIF89a") + B({w & 0xFF, w >> 8, h & 0xFF, h >> 8, 0, 0, 0}); }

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

using TempDir = testfiles::TTempFolder;
using testfiles::HavePeer;
using testfiles::RunProgram;
using RunResult = testfiles::TRunResult;
using GiflibView = testfiles::TGiflibImage;
inline GiflibView ReadWithGiflib(const std::string& path) { return testfiles::DecodeWithGiflib(path); }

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

}  // namespace blocks
