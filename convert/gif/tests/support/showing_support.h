// What a GIF file shows over time, as ImageMagick composes it: the tests of
// the optimiser and of values past a colour table compare files by it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestProcess.h"

namespace showing {

struct Shown {
    std::vector<uint8_t> Rgba;  // the composed screen; fully transparent pixels as 0, 0, 0, 0
    int Delay = 0;              // hundredths of a second
    bool operator==(const Shown&) const = default;
};

// The same GIF stream with a control extension before every image that has
// none: ImageMagick carries the delay and disposal of one frame over to the
// frames after it that have no control extension of their own, where the
// format gives such frames none. A neutral one makes it read them as the
// format says. The walk trusts the stream's block sizes: only whole,
// well-formed streams come here (this unit's own and gifsicle's files).
inline std::vector<uint8_t> WithControlForEveryImage(const std::vector<uint8_t>& Gif) {
    size_t at = 13;
    if (Gif[10] & 0x80) at += size_t(3) << ((Gif[10] & 7) + 1);
    std::vector<uint8_t> out(Gif.begin(), Gif.begin() + long(at));
    auto copySubBlocks = [&]() {
        while (at < Gif.size()) {
            const size_t n = Gif[at];
            out.insert(out.end(), Gif.begin() + long(at), Gif.begin() + long(at + 1 + n));
            at += 1 + n;
            if (n == 0) return;
        }
    };
    bool control = false;
    while (at < Gif.size()) {
        const uint8_t b = Gif[at];
        if (b == 0x21) {
            control = control || Gif[at + 1] == 0xF9;
            out.insert(out.end(), Gif.begin() + long(at), Gif.begin() + long(at + 2));
            at += 2;
            copySubBlocks();
        } else if (b == 0x2C) {
            if (!control) out.insert(out.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
            control = false;
            size_t head = 10;
            if (Gif[at + 9] & 0x80) head += size_t(3) << ((Gif[at + 9] & 7) + 1);
            out.insert(out.end(), Gif.begin() + long(at), Gif.begin() + long(at + head + 1));
            at += head + 1;
            copySubBlocks();
        } else {
            out.insert(out.end(), Gif.begin() + long(at), Gif.end());
            break;
        }
    }
    return out;
}

// What the file shows over time: ImageMagick's coalesced frames, where a frame
// that shows the same as the one before only lengthens it.
inline std::vector<Shown> Showing(const std::vector<uint8_t>& Gif, const std::string& Folder, const std::string& Name) {
    const std::string path = Folder + "/" + Name + ".gif", raw = Folder + "/" + Name + ".rgba";
    testfiles::WriteBytes(path, WithControlForEveryImage(Gif));
    const std::string info = testfiles::RunForOutput(
        {"convert-im6.q16", path, "-alpha", "set", "-coalesce", "-format", "%w %h %T\n", "info:"});
    EXPECT_TRUE(testfiles::Run({"convert-im6.q16", path, "-alpha", "set", "-coalesce", "-depth", "8", "RGBA:" + raw}));
    const std::vector<uint8_t> bytes = testfiles::ReadBytes(raw);
    std::istringstream lines(info);
    std::vector<Shown> shown;
    size_t at = 0;
    for (int w, h, delay; lines >> w >> h >> delay;) {
        const size_t size = size_t(w) * size_t(h) * 4;
        if (at + size > bytes.size()) {
            ADD_FAILURE() << "ImageMagick gave fewer pixels than frames for " << Name;
            break;
        }
        Shown s{std::vector<uint8_t>(bytes.begin() + long(at), bytes.begin() + long(at + size)), delay};
        at += size;
        for (size_t i = 0; i < s.Rgba.size(); i += 4)
            if (s.Rgba[i + 3] == 0) std::fill(s.Rgba.begin() + long(i), s.Rgba.begin() + long(i + 3), 0);
        if (!shown.empty() && shown.back().Rgba == s.Rgba)
            shown.back().Delay += s.Delay;
        else
            shown.push_back(std::move(s));
    }
    EXPECT_FALSE(shown.empty()) << Name;
    return shown;
}

}  // namespace showing
