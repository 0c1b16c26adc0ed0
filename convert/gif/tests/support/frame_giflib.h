// giflib as the independent reader of the frame tests: the first image of a
// GIF in memory as giflib decodes it, with the colour table it applies.
// Header only: only the programs that include it need giflib.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "GIFImage.h"

namespace frametest {

struct Decoded {
    int ScreenWidth = 0, ScreenHeight = 0, ImageCount = 0;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    bool LocalTable = false;
    std::vector<uint8_t> Pixels;   // rows in display order
    std::vector<uint8_t> Table;    // red, green, blue of every entry giflib holds
};

struct Source {
    const std::vector<uint8_t>* Bytes;
    size_t Pos = 0;
    static int Read(GifFileType* File, GifByteType* Data, int Len) {
        auto* src = static_cast<Source*>(File->UserData);
        const size_t n = std::min(static_cast<size_t>(Len), src->Bytes->size() - src->Pos);
        std::memcpy(Data, src->Bytes->data() + src->Pos, n);
        src->Pos += n;
        return static_cast<int>(n);
    }
};

inline Decoded DecodeWithGiflib(const std::vector<uint8_t>& Gif) {
    Source src{&Gif};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, &Source::Read, &error);
    if (!gif) throw std::runtime_error("DGifOpen failed");
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        const int e = gif->Error;
        DGifCloseFile(gif, &error);
        throw std::runtime_error("DGifSlurp failed: " + std::to_string(e));
    }
    Decoded d;
    d.ScreenWidth = gif->SWidth;
    d.ScreenHeight = gif->SHeight;
    d.ImageCount = gif->ImageCount;
    const SavedImage& image = gif->SavedImages[0];
    d.Left = image.ImageDesc.Left;
    d.Top = image.ImageDesc.Top;
    d.Width = image.ImageDesc.Width;
    d.Height = image.ImageDesc.Height;
    d.Interlaced = image.ImageDesc.Interlace;
    d.LocalTable = image.ImageDesc.ColorMap != nullptr;
    d.Pixels.assign(image.RasterBits, image.RasterBits + static_cast<size_t>(d.Width) * d.Height);
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (map)
        for (int i = 0; i < map->ColorCount; ++i) {
            d.Table.push_back(map->Colors[i].Red);
            d.Table.push_back(map->Colors[i].Green);
            d.Table.push_back(map->Colors[i].Blue);
        }
    DGifCloseFile(gif, &error);
    return d;
}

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

} // namespace frametest
