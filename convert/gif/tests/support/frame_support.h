// Small fixtures of the frame tests: images saved to and loaded from bytes,
// tables as written, and giflib (the shared peer) as the independent reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GIFImage.h"
#include "GifPeer.h"

namespace frametest {

using testfiles::DecodeWithGiflib;
using Decoded = testfiles::TGiflibImage;

inline std::vector<uint8_t> Save(TGIFImage& Image) {
    vcl::TMemoryStream m;
    Image.SaveToStream(m);
    return m.Bytes();
}

// Reads a GIF stream of these bytes into Image.
inline void Load(TGIFImage& Image, const std::vector<uint8_t>& Bytes) {
    vcl::TMemoryStream m;
    m.Write(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    m.SetPosition(0);
    Image.LoadFromStream(m);
}

// A table as written: its entries, then zero triplets up to the power of two.
inline std::vector<uint8_t> WrittenTable(const TGIFColorMap& Map) {
    std::vector<uint8_t> t(Map.Triplets.begin(), Map.Triplets.begin() + Map.EntryCount * 3);
    if (Map.EntryCount > 0) t.resize(static_cast<size_t>(3) << Map.BitDepth(), 0);
    return t;
}

inline std::vector<uint8_t> PixelsOf(const TGIFSubImage& Frame) {
    if (!Frame.Pixels) return {};
    return std::vector<uint8_t>(Frame.Pixels.get(), Frame.Pixels.get() + Frame.PixelsSize);
}

// The pixels of every frame that has any (the others are not written), in list order.
inline std::vector<std::vector<uint8_t>> FramePixels(TGIFImage& Image) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        const TGIFSubImage* f = Image.Frames->Frame(i);
        if (!f->IsEmpty()) out.push_back(PixelsOf(*f));
    }
    return out;
}

// The text of the GIF error F raises, or "" when it raises none.
template <class F>
std::string GIFErrorOf(F&& Body) {
    try {
        Body();
    } catch (const GIFException& e) {
        return e.what();
    }
    return "";
}

// Notices an image passes on, in order.
struct Notices {
    std::vector<std::string> Messages;
    void Attach(TGIFImage& Image) {
        Image.OnNotice = [this](const void*, uint8_t, const std::string& m) { Messages.push_back(m); };
    }
};

}  // namespace frametest
