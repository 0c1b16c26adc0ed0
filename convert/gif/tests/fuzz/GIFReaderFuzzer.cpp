// libFuzzer target for the GIF reader, built with clang when PAPERLARK_FUZZ
// is on (see convert/gif/CMakeLists.txt).
//
// Every input must load or be refused with one of the unit's errors; what
// loads is rendered, frame by frame and as a bitmap of the screen; it must
// write a stream that loads again with the same pixels, values past a colour
// table too, and writing settles after one round.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "GIFFrame.h"
#include "GIFImage.h"

namespace {

std::vector<std::vector<uint8_t>> FramePixels(TGIFImage& Image) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        TGIFSubImage* f = Image.Frames->Frame(i);
        if (!f->IsEmpty()) out.emplace_back(f->Pixels.get(), f->Pixels.get() + f->PixelsSize);
    }
    return out;
}

void Render(TGIFImage& Image) {
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        try {
            Image.Frames->Frame(i)->GetBitmap();
        } catch (const vcl::Exception&) {}
    }
    vcl::TBitmap screen;
    try {
        screen.Assign(&Image);
    } catch (const vcl::Exception&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    vcl::TMemoryStream input;
    if (Size) input.Write(Data, static_cast<int64_t>(Size));
    input.SetPosition(0);
    TGIFImage image;
    try {
        image.LoadFromStream(input);
    } catch (const vcl::Exception&) {
        return 0;
    }
    if (image.Empty()) return 0;
    // A few bytes declare frames of millions of pixels: copying, rendering,
    // writing and reading those again finds nothing new, and only slows the search.
    int64_t area = 0;
    for (int i = 0; i < image.Frames->ItemCount(); ++i) area += image.Frames->Frame(i)->PixelsSize;
    if (area > (1 << 16) || int64_t(image.Width()) * image.Height() > (1 << 16)) return 0;
    const auto pixels = FramePixels(image);
    // Dithered rendering reads the same pixels and tables; the deterministic
    // fuzz test takes that road.
    Render(image);
    std::vector<uint8_t> saved[3];
    for (auto& result : saved) {
        vcl::TMemoryStream s;
        // A stream that was read is written again, values past a table too.
        try {
            image.SaveToStream(s);
        } catch (const GIFException&) {
            std::abort();
        }
        result = s.Bytes();
        s.SetPosition(0);
        image.LoadFromStream(s);
        if (FramePixels(image) != pixels) std::abort();
        // Frames of no area are not written: what is left may be nothing.
        if (image.Empty()) return 0;
    }
    if (saved[1] != saved[2]) std::abort();
    return 0;
}
