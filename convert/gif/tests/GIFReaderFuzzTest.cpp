// The reader against streams it has never seen: random bytes behind a GIF
// signature and mutations of small well-formed GIFs. Every stream must end in
// a loaded image or one of the unit's errors, never a crash, an overrun or a
// runaway allocation, and whatever loads must write a stream that loads
// again. Deterministic and bounded in count, so it also runs under the
// sanitizers.
#include <gtest/gtest.h>

#include <random>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/blocks_corpus.h"
#include "support/blocks_support.h"
#include "support/frame_support.h"

using namespace blocks;
using frametest::FramePixels;

namespace {

// Bytes that steer the reader: introducers, labels, identifier sizes, zero.
const uint8_t Interesting[] = {0x00, 0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x21, 0x2C,
                               0x3B, 0x80, 0x87, 0xF9, 0xFE, 0xFF, 0x04, 0x05, 0x06};

Bytes Mutate(Bytes b, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 7) {
        case 0:  // flip a bit
            if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:  // a steering byte
            if (!b.empty()) b[pick(b.size())] = Interesting[pick(sizeof Interesting)];
            break;
        case 2:  // cut short
            b.resize(pick(b.size() + 1));
            break;
        case 3: {  // insert random bytes
            size_t at = pick(b.size() + 1);
            Bytes extra(1 + pick(8));
            for (auto& x : extra) x = static_cast<uint8_t>(rng());
            b.insert(b.begin() + static_cast<ptrdiff_t>(at), extra.begin(), extra.end());
            break;
        }
        case 4: {  // repeat a stretch
            if (b.empty()) break;
            size_t from = pick(b.size()), len = 1 + pick(std::min<size_t>(32, b.size() - from));
            Bytes part(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + len));
            size_t at = pick(b.size() + 1);
            b.insert(b.begin() + static_cast<ptrdiff_t>(at), part.begin(), part.end());
            break;
        }
        case 5:  // remove a stretch
            if (!b.empty()) {
                size_t from = pick(b.size()), len = 1 + pick(std::min<size_t>(16, b.size() - from));
                b.erase(b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + len));
            }
            break;
        default:  // a random byte
            if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
            break;
        }
    }
    return b;
}

struct Outcome {
    int Loaded = 0, Refused = 0;
};

// The decoded frames put to use: each rendered, plain and dithered, the
// image as a bitmap. Big frames are left out only to keep the run short.
void UseFrames(TGIFImage& image) {
    for (int i = 0; i < image.Frames->ItemCount(); ++i) {
        TGIFSubImage* f = image.Frames->Frame(i);
        if (f->PixelsSize > (1 << 16)) continue;
        try {
            image.RenderFlags = rfDither;
            f->GetBitmap();
        } catch (const vcl::Exception&) {}
        image.RenderFlags = 0;
        f->ReleaseBitmap();
    }
    for (int i = 0; i < image.Frames->ItemCount(); ++i) {
        TGIFSubImage* f = image.Frames->Frame(i);
        if (f->PixelsSize > (1 << 16)) continue;
        try {
            vcl::TBitmap* b = f->GetBitmap();
            if (b) {
                EXPECT_EQ(b->Width(), f->Width());
                EXPECT_EQ(b->Height(), f->Height());
            }
        } catch (const vcl::Exception&) {}
    }
    // The screen bitmap draws frame 0 whole, clipped only at the end.
    if (int64_t(image.Width()) * image.Height() > (1 << 16) || image.Frames->Frame(0)->PixelsSize > (1 << 16)) return;
    vcl::TBitmap screen;
    try {
        screen.Assign(&image);
    } catch (const vcl::Exception&) {}
}

// Loads one stream; when it loads, its frames are rendered and it must save,
// and what it saved must load again with the same pixels. Writing settles
// after one round: a block the writer has normalised may be read as another
// class the next time (a 10-byte application block whose identifier,
// completed by the byte after it, is a registered one), so the second and
// third saves must agree.
void Check(const Bytes& input, Outcome& out) {
    TGIFImage image;
    int notices = 0;
    image.OnNotice = [&](const void*, uint8_t, const std::string&) { ++notices; };
    vcl::TMemoryStream m;
    Fill(m, input);
    try {
        image.LoadFromStream(m);
    } catch (const vcl::Exception&) {
        ++out.Refused;
        EXPECT_EQ(m.Position(), 0);
        return;
    }
    ++out.Loaded;
    if (image.Empty()) return;  // nothing to decide a version from: not writable
    UseFrames(image);
    // A few bytes declare frames of millions of pixels; copying, writing and
    // decoding those again three times over only makes the run long.
    int64_t area = 0;
    for (int i = 0; i < image.Frames->ItemCount(); ++i) area += image.Frames->Frame(i)->PixelsSize;
    if (area > (1 << 20)) return;
    const std::vector<Bytes> pixels = FramePixels(image);
    Bytes saved[3];
    for (Bytes& result : saved) {
        vcl::TMemoryStream s;
        // Values past a frame's table are written as they are.
        ASSERT_NO_THROW(image.SaveToStream(s)) << "a stream that was read could not be written";
        result = Contents(s);
        s.SetPosition(0);
        ASSERT_NO_THROW(image.LoadFromStream(s)) << "our own stream was refused";
        ASSERT_EQ(FramePixels(image), pixels);
        // Frames of no area are not written: what is left may be nothing.
        if (image.Empty()) return;
    }
    ASSERT_EQ(saved[1], saved[2]);
}

}  // namespace

TEST(GIFReaderFuzz, SeedsLoadCleanly) {
    for (const Bytes& seed : SeedStreams()) {
        TGIFImage image;
        int notices = 0;
        image.OnNotice = [&](const void*, uint8_t, const std::string&) { ++notices; };
        vcl::TMemoryStream m;
        Fill(m, seed);
        ASSERT_NO_THROW(image.LoadFromStream(m));
        EXPECT_GE(image.Frames->ItemCount(), 1);
        Outcome o;
        Check(seed, o);
        EXPECT_EQ(o.Loaded, 1);
    }
}

TEST(GIFReaderFuzz, MutatedStreams) {
    std::mt19937 rng(20261226);
    const std::vector<Bytes> seeds = SeedStreams();
    Outcome out;
    for (int i = 0; i < 50000; ++i) {
        Bytes input = Mutate(seeds[static_cast<size_t>(i) % seeds.size()], rng);
        Check(input, out);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "case " << i;
            return;
        }
    }
    // Both roads must be taken, or the mutations test nothing.
    EXPECT_GT(out.Loaded, 1000) << out.Refused;
    EXPECT_GT(out.Refused, 1000) << out.Loaded;
}

TEST(GIFReaderFuzz, RandomStreamsBehindASignature) {
    std::mt19937 rng(7);
    Outcome out;
    for (int i = 0; i < 10000; ++i) {
        Bytes input = S("GIF89a");
        size_t n = rng() % 300;
        for (size_t k = 0; k < n; ++k) {
            // Half the bytes from the steering set, so that blocks actually begin.
            input.push_back(rng() % 2 ? Interesting[rng() % sizeof Interesting] : static_cast<uint8_t>(rng()));
        }
        Check(input, out);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "case " << i;
            return;
        }
    }
    EXPECT_GT(out.Loaded + out.Refused, 0);
}

TEST(GIFReaderFuzz, ReadersOfSingleBlocksOnRandomBytes) {
    // The extension loop and the text reader on their own, without a header in front.
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i) {
        Bytes input{'!'};
        size_t n = rng() % 64;
        for (size_t k = 0; k < n; ++k)
            input.push_back(rng() % 3 ? Interesting[rng() % sizeof Interesting] : static_cast<uint8_t>(rng()));
        TGIFImage image;
        auto* frame = new TGIFSubImage(&image);
        image.Frames->AddItem(frame);
        vcl::TMemoryStream m;
        Fill(m, input);
        try {
            frame->LoadFromStream(m);
        } catch (const vcl::Exception&) {}
        EXPECT_LE(m.Position(), static_cast<int64_t>(input.size()) + 255);
        vcl::TStringList lines;
        m.SetPosition(1);
        try {
            ReadTextBlocks(m, lines);
        } catch (const vcl::Exception&) {}
    }
}
