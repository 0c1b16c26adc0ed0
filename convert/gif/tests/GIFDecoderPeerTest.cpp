// Files made by gifsicle and ImageMagick, and the same files with every
// image's data rewritten into 1-byte sub-blocks, decode to exactly the frames
// giflib's DGifSlurp reads; a loaded file assigns to a bitmap with its colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GIFFrame.h"
#include "GifPeer.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "support/frame_support.h"

using namespace testfiles;
using Bytes = std::vector<uint8_t>;

namespace {

// The sub-blocks starting at At, through their terminator, joined; At moves past them.
Bytes TakeSubBlocks(const Bytes& Gif, size_t& At) {
    // Length bytes and the zero terminator are dropped: 2 a b 1 c 0 gives a b c and moves At on by
    // 6. The caller continues from there, hence the reference.
    Bytes data;
    while (At < Gif.size()) {
        const size_t n = Gif[At++];
        if (n == 0) break;
        data.insert(data.end(), Gif.begin() + static_cast<long>(At), Gif.begin() + static_cast<long>(At + n));
        At += n;
    }
    return data;
}

// The same GIF with the data of every image in 1-byte sub-blocks; headers,
// tables and extensions as they were.
Bytes WithOneByteSubBlocks(const Bytes& Gif) {
    // The signature with its version takes 6 bytes and the screen descriptor 7. Bit 7 of byte 10
    // says that a global table follows, with 2^(n+1) entries of 3 bytes for the low three bits n:
    // 7 gives 3 << 8 = 768 bytes.
    size_t at = 13;
    if (Gif[10] & 0x80) at += 3u << ((Gif[10] & 7) + 1);
    Bytes out(Gif.begin(), Gif.begin() + static_cast<long>(at));
    while (at < Gif.size()) {
        const uint8_t kind = Gif[at];
        if (kind == 0x21) {
            const size_t start = at;
            // The introducer and the label come before the extension's sub-blocks. Those are
            // walked just to find the end, and the whole stretch is then copied unchanged.
            at += 2;
            TakeSubBlocks(Gif, at);
            out.insert(out.end(), Gif.begin() + static_cast<long>(start), Gif.begin() + static_cast<long>(at));
        } else if (kind == 0x2C) {
            // An image descriptor takes 10 bytes, the last of them the flags that tell of a local
            // table behind it. The one extra byte copied after these is the LZW minimum code size;
            // the data sub-blocks begin next.
            size_t head = 10;
            if (Gif[at + 9] & 0x80) head += 3u << ((Gif[at + 9] & 7) + 1);
            out.insert(out.end(), Gif.begin() + static_cast<long>(at), Gif.begin() + static_cast<long>(at + head + 1));
            at += head + 1;
            // 3 a b c 0 becomes 1 a 1 b 1 c 0. TakeSubBlocks swallowed the terminator, so a zero
            // is put back after the loop.
            for (uint8_t b : TakeSubBlocks(Gif, at)) {
                out.push_back(1);
                out.push_back(b);
            }
            out.push_back(0);
        } else {
            // The trailer, or anything else that is neither extension nor image, ends the walk and
            // is copied with all that follows it.
            out.insert(out.end(), Gif.begin() + static_cast<long>(at), Gif.end());
            break;
        }
    }
    return out;
}

void ExpectSameFrames(const Bytes& Gif, bool WantInterlaced, bool WantLocalTable) {
    const TGiflibFrames peer = SlurpWithGiflib(Gif);
    ASSERT_TRUE(peer.Slurped) << peer.Error;
    TGIFImage image;
    std::vector<std::string> notices;
    // Hooked up before the load so that notices given during reading are caught; a file that
    // giflib accepts must load without one.
    image.OnNotice = [&](const void*, uint8_t, const std::string& m) { notices.push_back(m); };
    frametest::Load(image, Gif);
    EXPECT_TRUE(notices.empty()) << notices.front();
    EXPECT_EQ(image.Width(), peer.ScreenWidth);
    EXPECT_EQ(image.Height(), peer.ScreenHeight);
    // A different count has to stop here, as the loop below takes our frames by the peer's count.
    ASSERT_EQ(image.Frames->ItemCount(), static_cast<int>(peer.Frames.size()));
    bool interlaced = false, local = false;
    for (size_t i = 0; i < peer.Frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const TGiflibFrame& p = peer.Frames[i];
        TGIFSubImage* f = image.Frames->Frame(static_cast<int>(i));
        EXPECT_EQ(f->Left(), p.Left);
        EXPECT_EQ(f->Top(), p.Top);
        EXPECT_EQ(f->Width(), p.Width);
        EXPECT_EQ(f->Height(), p.Height);
        EXPECT_EQ(f->IsInterlaced(), p.Interlaced);
        EXPECT_EQ(f->LocalColorMap->EntryCount, p.LocalColors);
        // The pixels are compared as table indices, not colours. The plain == keeps a failure from
        // printing whole images.
        EXPECT_TRUE(frametest::PixelsOf(*f) == p.Pixels);
        interlaced = interlaced || p.Interlaced;
        local = local || p.LocalColors > 0;
    }
    // The files must hold what they were made to show.
    EXPECT_EQ(interlaced, WantInterlaced);
    EXPECT_EQ(local, WantLocalTable);
}

struct TFile {
    std::string Name;
    // The gifsicle commands end in -o for this reason: the path appended last becomes its
    // argument.
    std::vector<std::string> Make;  // the command; the file's path goes last
    bool Interlaced, LocalTable;
};

}  // namespace

TEST(GIFDecoderPeers, FilesOfGifsicleAndImageMagickDecodeAsGiflibReadsThem) {
    // A missing tool fails the test; it does not skip it.
    ASSERT_TRUE(HavePeer("convert-im6.q16"));
    ASSERT_TRUE(HavePeer("gifsicle"));
    TTempFolder dir;
    const std::string photo = dir.File("source-photo.gif"), anim = dir.File("source-anim.gif");
    const std::vector<std::string> im = {"convert-im6.q16", "-seed", "7"};
    auto run = [](const std::vector<std::string>& Args) {
        const auto r = RunProgram(Args);
        ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    };
    // Both source files must exist before the commands in the table below run, as those read them.
    // The seeds keep the plasma images the same from run to run.
    run({"convert-im6.q16", "-seed", "7", "-size", "211x157", "plasma:fractal", "-colors", "256", photo});
    run({"convert-im6.q16", "-seed", "3", "-size", "90x70", "plasma:red-yellow", "plasma:blue-green", "-size", "90x70",
         "gradient:white-black", "-colors", "64", "-loop", "0", anim});
    const TFile files[] = {
        {"photo", {"cp", photo}, false, false},
        {"interlaced", {"convert-im6.q16", photo, "-interlace", "Line"}, true, false},
        {"text page",
         {"convert-im6.q16", "-size", "300x200", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 290,12",
          "-draw", "rectangle 10,40 200,42", "+dither", "-colors", "2"},
         false,
         false},
        {"animation with local tables", {"cp", anim}, false, true},
        {"gifsicle optimised", {"gifsicle", "-O2", anim, "-o"}, false, false},
        {"gifsicle interlaced, 16 colours", {"gifsicle", "--interlace", "--colors", "16", photo, "-o"}, true, false},
    };
    for (const TFile& f : files) {
        SCOPED_TRACE(f.Name);
        const std::string path = dir.File(f.Name + ".gif");
        std::vector<std::string> make = f.Make;
        make.push_back(path);
        run(make);
        const Bytes gif = ReadBytes(path);
        ExpectSameFrames(gif, f.Interlaced, f.LocalTable);
        {
            SCOPED_TRACE("1-byte sub-blocks");
            const Bytes small = WithOneByteSubBlocks(gif);
            // Each data byte now costs two bytes, so a file that did not grow was not rewritten,
            // and the second comparison would prove nothing new.
            ASSERT_GT(small.size(), gif.size());
            ExpectSameFrames(small, f.Interlaced, f.LocalTable);
        }
    }
}

// A loaded file assigns to a bitmap, and the bitmap shows the first frame's colours.
TEST(GIFDecoderPeers, ALoadedFileAssignsToABitmap) {
    ASSERT_TRUE(HavePeer("convert-im6.q16"));
    TTempFolder dir;
    const std::string path = dir.File("photo.gif");
    ASSERT_EQ(RunProgram({"convert-im6.q16", "-seed", "5", "-size", "64x48", "plasma:fractal", "-colors", "100", path})
                  .ExitCode,
              0);
    const TGiflibImage peer = DecodeWithGiflib(path);
    ASSERT_TRUE(peer.Ok) << peer.Error;
    TGIFImage image;
    image.LoadFromFile(path);
    vcl::TBitmap bitmap;
    bitmap.Assign(&image);
    ASSERT_EQ(bitmap.Width(), 64);
    ASSERT_EQ(bitmap.Height(), 48);
    // At most 100 colours fit a 256-entry palette, so the colours can survive Assign exactly even
    // in a palette bitmap, and the comparison with giflib's RGB bytes allows no tolerance.
    bitmap.SetPixelFormat(vcl::pf24bit);
    Bytes rgb;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const vcl::TColor c = bitmap.GetPixel(x, y);
            rgb.push_back(vcl::GetRValue(c));
            rgb.push_back(vcl::GetGValue(c));
            rgb.push_back(vcl::GetBValue(c));
        }
    EXPECT_TRUE(rgb == peer.Rgb);
}
