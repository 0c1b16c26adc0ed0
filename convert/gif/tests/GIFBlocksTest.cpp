// The block model: header, trailer, the frame list's block loop, whole
// streams written and read, and the same files checked against giflib,
// gifsicle and ImageMagick.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/blocks_support.h"

using namespace blocks;

namespace {

// A frame holding a 1 x 1 image written by hand: two colours and the LZW data
// of one pixel, kept as raw image data.
TGIFSubImage* AddOnePixelFrame(TGIFImage& Image, uint16_t Left = 0) {
    // Nothing in these tests deletes a frame or an extension once it has been added to a list, so
    // the pointer returned here is for filling in the object, not for freeing it.
    auto* f = new TGIFSubImage(&Image);
    Image.Frames->AddItem(f);
    f->SetBoundsRect(Left, 0, 1, 1);
    f->LocalColorMap->AppendColor(vcl::clBlack);
    f->LocalColorMap->AppendColor(vcl::clWhite);
    f->HasRawImageData = true;
    // Code size 2 makes the first codes 3 bits wide, with 4 as clear and 5 as end. Read from the
    // low bit, 0x44 0x01 gives 4, 0, 5: clear, one pixel of index 0, end. Changing either byte
    // breaks that sequence.
    f->RawCodeSize = 2;
    f->RawImageData = {0x44, 0x01};
    return f;
}

Bytes Save(TGIFImage& Image) {
    vcl::TMemoryStream m;
    Image.SaveToStream(m);
    return Contents(m);
}

// Returns the error text, or an empty string when the load succeeds. The stream is the caller's,
// so that a test can look at its position after the load as well as at the image.
std::string LoadImage(TGIFImage& Image, const Bytes& b, vcl::TMemoryStream& m) {
    Fill(m, b);
    return GIFErrorOf([&] { Image.LoadFromStream(m); });
}

// As LoadImage, with running out of memory told as an error too: the bounds
// tests must see the old fault as a failure, not as a crash of the test.
std::string LoadImageWithinMemory(TGIFImage& Image, const Bytes& b, vcl::TMemoryStream& m) {
    try {
        return LoadImage(Image, b, m);
    } catch (const std::bad_alloc&) {
        return "std::bad_alloc";
    }
}

// Every comment of the image (its sub-blocks joined) and every loop count, in stream order.
struct Found {
    std::vector<std::string> Comments;
    std::vector<int> Loops;
};
Found FindExtensions(TGIFImage& Image) {
    Found r;
    // Walking frames first and the extensions within a frame second gives stream order, because
    // extensions hang on the frame that follows them. Those after the last image sit on a frame
    // without an image, which this loop visits too.
    for (int i = 0; i < Image.Frames->ItemCount(); ++i) {
        TGIFExtensionList* list = Image.Frames->Frame(i)->Extensions;
        for (int j = 0; j < list->ItemCount(); ++j) {
            if (auto* c = dynamic_cast<TGIFCommentExtension*>(list->ItemAt(j))) {
                std::string joined;
                // Sub-blocks are joined without a separator: where a long comment was split is a
                // matter of storage and must not show when the text is compared with another
                // reader's.
                for (const auto& l : c->CommentLines->Items()) joined += l;
                r.Comments.push_back(joined);
            }
            if (auto* l = dynamic_cast<TGIFAppExtNSLoop*>(list->ItemAt(j))) r.Loops.push_back(l->LoopCount);
        }
    }
    return r;
}

}  // namespace

TEST(GIFBlocks, SavingAnImageWithoutFramesWritesNothing) {
    TGIFImage image;
    // A non-zero aspect ratio asks for 89a when there is a frame, as the header test below shows.
    // Without a frame it does not count, and the version stays unknown.
    image.Header->ScreenDescriptor[6] = 49;
    vcl::TMemoryStream m;
    EXPECT_EQ(GIFErrorOf([&] { image.SaveToStream(m); }), "Unsupported GIF version");
    EXPECT_EQ(m.Size(), 0);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.VersionNeeded(), verUnknown);
    EXPECT_EQ(image.BitDepth(), 0);
    EXPECT_EQ(image.ColorResolution(), -1);
}

TEST(GIFBlocks, HeaderLayoutAndVersion) {
    // The packed byte holds the global table flag (0x80), colour resolution less one (0x70), the
    // sorted flag (0x08) and the table size exponent less one (0x07). For 3 global colours the
    // table is padded to 4 entries, 12 bytes, and the byte is 0x80 + 0x10 + 0x01 = 0x91. With 256
    // local colours beside 4 global ones the resolution rises to 8 bits, which gives 0xF1.
    const struct {
        std::string name;
        int globalColors, localColors;
        bool comment, sortedGlobal;
        uint8_t aspect;
        std::string version;
        uint8_t packed;
        size_t globalTableBytes;
    } rows[] = {
        {"256 local", 0, 256, false, false, 0, "87a", 0x77, 0},
        {"2 local", 0, 2, false, false, 0, "87a", 0x00, 0},
        {"no tables", 0, 0, false, false, 0, "87a", 0x77, 0},
        {"3 global", 3, 0, false, false, 0, "87a", 0x91, 12},
        {"4 global beside 256 local", 4, 256, false, false, 0, "87a", 0xF1, 12},
        {"extension", 0, 256, true, false, 0, "89a", 0x77, 0},
        {"sorted global", 2, 0, false, true, 0, "89a", 0x88, 6},
        {"aspect ratio", 0, 2, false, false, 49, "89a", 0x00, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TGIFImage image;
        auto* f = new TGIFSubImage(&image);
        image.Frames->AddItem(f);
        // No screen size is set by hand in this test: the 3 and 2 expected in the written
        // descriptor follow from the bounds of this frame.
        f->SetBoundsRect(0, 0, 3, 2);
        for (int i = 0; i < r.localColors; ++i) f->LocalColorMap->AppendColor(i);
        for (int i = 0; i < r.globalColors; ++i)
            image.GlobalColorMap()->AppendColor(vcl::RGB(10, 20, static_cast<uint8_t>(i)));
        image.GlobalColorMap()->SortedFlag = r.sortedGlobal;
        image.Header->ScreenDescriptor[6] = r.aspect;
        if (r.comment) {
            // The comment has no lines at all. Its mere presence is enough to raise the version
            // from 87a to 89a.
            auto* c = new TGIFCommentExtension(f);
            f->Extensions->AddItem(c);
        }
        Bytes b = Save(image);
        // Six bytes of signature, seven of screen descriptor and the trailer make 14. The check
        // has to stop the test, since the iterator arithmetic below would otherwise run past the
        // end.
        ASSERT_GE(b.size(), 14u);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF" + r.version);
        EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 13), B({3, 0, 2, 0, r.packed, 0, r.aspect}));
        EXPECT_EQ(b.back(), ';');
        // The header's own reader takes the padded table back.
        TGIFImage back;
        vcl::TMemoryStream m;
        ASSERT_EQ(LoadImage(back, b, m), "");
        // The padding cannot be told from real colours on reading, so the table of 3 colours comes
        // back with 12 / 3 = 4 entries.
        EXPECT_EQ(back.GlobalColorMap()->EntryCount, static_cast<int>(r.globalTableBytes / 3));
        EXPECT_EQ(back.Frames->ItemCount(), 1);
        EXPECT_EQ(back.Width(), 3);
        EXPECT_EQ(back.Height(), 2);
        if (r.globalColors == 3) {
            // The table starts at offset 13, right behind the screen descriptor, and its fourth
            // entry is the zero padding.
            EXPECT_EQ(Bytes(b.begin() + 13, b.begin() + 25), B({10, 20, 0, 10, 20, 1, 10, 20, 2, 0, 0, 0}));
        }
    }
}

TEST(GIFBlocks, SignatureTolerance) {
    // A 1 x 1 screen without a global table, one image and the trailer. The rows put different
    // signatures in front of it, so a difference in the result comes from the signature alone. In
    // the row with a short global table, 0x81 announces 4 colours, 12 bytes, of which 3 are there.
    const Bytes body = B({1, 0, 1, 0, 0, 0, 0}) + OnePixelImage() + B({';'});
    const struct {
        std::string name;
        Bytes input;
        std::string error;
        int frames;
    } rows[] = {
        {"plain", S("GIF89a") + body, "", 1},
        {"lower case", S("gif87a") + body, "", 1},
        {"four-byte prefix", B({1, 2, 3, 4}) + S("GIF89a") + body, "", 1},
        {"five-byte prefix", B({1, 2, 3, 4, 5}) + S("GIF89a") + body, "Invalid GIF signature", 0},
        {"short", S("GIF"), "Premature end of data", 0},
        {"short descriptor", S("GIF89a") + B({1, 0, 1}), "Premature end of data", 0},
        {"short global table", S("GIF89a") + B({1, 0, 1, 0, 0x81, 0, 0, 1, 2, 3}), "Premature end of data", 0},
        {"version not examined", S("GIF00z") + body, "", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TGIFImage image;
        vcl::TMemoryStream m;
        EXPECT_EQ(LoadImage(image, r.input, m), r.error);
        EXPECT_EQ(image.Frames->ItemCount(), r.frames);
        if (!r.error.empty()) {
            EXPECT_EQ(m.Position(), 0);  // the image puts the stream back where loading began
        }
    }
}

TEST(GIFBlocks, BlockLoop) {
    // The expected end positions count 13 bytes for this header and 21 for the one-pixel image. A
    // stray byte is consumed and ends the loop, so reading stops at 13 + 21 + 1 = 35 with the real
    // trailer behind it unread.
    const Bytes head = Header89(4, 4);
    // Extensions need a frame to hang on. With no image after it, this comment brings a frame of
    // its own into being, which is why an image followed by it counts as 2 frames.
    const Bytes comment = B({'!', 0xFE, 1, 'k', 0});
    const struct {
        std::string name;
        Bytes input;
        int frames;
        std::vector<std::string> notices;
        int64_t end;  // stream position after loading; -1: the end of the input
    } rows[] = {
        {"header only", head, 0, {}, -1},
        {"trailer only", head + B({';'}), 0, {}, -1},
        {"zeros around frames", head + B({0, 0}) + OnePixelImage() + B({0}) + OnePixelImage() + B({0, ';'}), 2, {}, -1},
        {"missing trailer", head + OnePixelImage(), 1, {}, -1},
        {"stray block byte",
         head + OnePixelImage() + B({0x99, ';'}),
         1,
         {"Unknown GIF block type", "Invalid Image trailer"},
         13 + 21 + 1},
        {"wrong trailer",
         head + OnePixelImage() + B({0x99}),
         1,
         {"Unknown GIF block type", "Invalid Image trailer"},
         -1},
        {"extensions before the trailer", head + OnePixelImage() + comment + B({';'}), 2, {}, -1},
        {"extension frame at the end of data", head + comment, 1, {}, -1},
        {"bytes after the trailer", head + OnePixelImage() + B({';', 'x', 'y'}), 1, {}, 13 + 21 + 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TGIFImage image;
        NoticeLog log;
        log.Attach(image);
        vcl::TMemoryStream m;
        // Unknown block bytes and a missing trailer do not fail a load. An unknown byte shows up
        // as notices, a missing trailer not even as that, so the notices are compared in full.
        ASSERT_EQ(LoadImage(image, r.input, m), "");
        EXPECT_EQ(image.Frames->ItemCount(), r.frames);
        EXPECT_EQ(log.Messages, r.notices);
        EXPECT_EQ(m.Position(), r.end < 0 ? static_cast<int64_t>(r.input.size()) : r.end);
    }
}

TEST(GIFBlocks, FramesAndExtensionsRoundTripByteForByte) {
    // The order matters: the loop and the graphic control (flags 0x05, delay 10, transparent index
    // 1) precede the first image and belong to it, the comment "hi" belongs to the second image,
    // and "z" has no image after it.
    const Bytes input = Header89(4, 4) + B({'!', 0xFF, 11}) + S("NETSCAPE2.0") + B({3, 1, 3, 0, 0}) +
                        B({'!', 0xF9, 4, 0x05, 10, 0, 1, 0}) + OnePixelImage() + B({'!', 0xFE, 2, 'h', 'i', 0}) +
                        B({0x2C, 1, 0, 1, 0, 1, 0, 1, 0, 0x00, 2, 2, 0x44, 0x01, 0}) + B({'!', 0xFE, 1, 'z', 0, ';'});
    TGIFImage image;
    NoticeLog log;
    log.Attach(image);
    vcl::TMemoryStream m;
    ASSERT_EQ(LoadImage(image, input, m), "");
    EXPECT_TRUE(log.Messages.empty());
    ASSERT_EQ(image.Frames->ItemCount(), 3);
    EXPECT_EQ(image.Frames->Frame(0)->Extensions->ItemCount(), 2);
    EXPECT_TRUE(image.Frames->Frame(0)->Transparent);
    EXPECT_EQ(image.Frames->Frame(1)->Left(), 1);
    // The third frame only carries the trailing comment. It must stay without image data, or
    // saving would add an image descriptor that the input never had and the comparison below would
    // fail.
    EXPECT_TRUE(image.Frames->Frame(2)->IsEmpty());
    EXPECT_FALSE(image.Frames->Frame(2)->HasRawImageData);
    EXPECT_EQ(Save(image), input);
}

TEST(GIFBlocks, DescriptorOfZeroSizeTakesTheScreen) {
    TGIFImage image;
    NoticeLog log;
    log.Attach(image);
    vcl::TMemoryStream m;
    // The descriptor says width 0 and height 3. One zero is enough for both sides to be replaced:
    // the height becomes the screen's 5, not the 3 that was given.
    ASSERT_EQ(LoadImage(image, Header89(7, 5) + B({0x2C, 0, 0, 0, 0, 0, 0, 3, 0, 0, 2, 2, 0x44, 0x01, 0, ';'}), m), "");
    ASSERT_EQ(image.Frames->ItemCount(), 1);
    EXPECT_EQ(image.Frames->Frame(0)->Width(), 7);
    EXPECT_EQ(image.Frames->Frame(0)->Height(), 5);
    EXPECT_EQ(log.Messages, std::vector<std::string>{"Image exceeds Logical Screen size"});
}

TEST(GIFBlocks, FailureInsideASecondFrameKeepsTheFirst) {
    // The table row asks for 4 colours with 0x81 and supplies one. The extension row shows a
    // difference from the block loop: an unknown block byte is a notice, whereas an unknown
    // extension label is an error.
    const struct {
        std::string name;
        Bytes tail;
        std::string error;
    } rows[] = {
        {"descriptor", B({0x2C, 0, 0, 0}), "Premature end of data"},
        {"local table", B({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x81, 1, 2, 3}), "Premature end of data"},
        {"extension", B({'!', 0x02}), "Unknown extension type"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TGIFImage image;
        vcl::TMemoryStream m;
        EXPECT_EQ(LoadImage(image, Header89(4, 4) + OnePixelImage() + r.tail, m), r.error);
        // The half-read second frame is gone from the list, while the first survives even though
        // the load as a whole reported an error.
        EXPECT_EQ(image.Frames->ItemCount(), 1);
        EXPECT_EQ(m.Position(), 0);
    }
}

TEST(GIFBlocks, ImageDataCutShortIsAWarning) {
    TGIFImage image;
    NoticeLog log;
    log.Attach(image);
    vcl::TMemoryStream m;
    // The sub-block announces 5 bytes and one follows. 0x44 alone still holds two whole 3-bit
    // codes, clear and pixel 0. The end code is lost, but the pixel is not.
    ASSERT_EQ(LoadImage(image, Header89(1, 1) + B({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 5, 0x44}), m), "");
    ASSERT_EQ(image.Frames->ItemCount(), 1);
    EXPECT_EQ(log.Messages, std::vector<std::string>{"Premature end of data"});
    // What arrived decodes to the frame's one pixel, written back as complete image data.
    EXPECT_EQ(image.Frames->Frame(0)->Pixels[0], 0);
    Bytes b = Save(image);
    // Code size 2, a sub-block of 2 bytes, the empty sub-block that ends the data, and the
    // trailer. The announced length of 5 is not carried over, and the end code is back.
    EXPECT_EQ(Bytes(b.end() - 6, b.end()), B({2, 2, 0x44, 0x01, 0, ';'}));
}

TEST(GIFBlocks, SavingReportsProgress) {
    TGIFImage image;
    for (int i = 0; i < 3; ++i) AddOnePixelFrame(image, static_cast<uint16_t>(i));
    std::vector<std::pair<int, int>> seen;
    std::vector<std::string> texts;
    image.OnProgress = [&](const void*, TProgressStage Stage, uint8_t Percent, bool, const vcl::TRect& R,
                           const std::string& Msg) {
        seen.emplace_back(Stage, Percent);
        texts.push_back(Msg);
        EXPECT_EQ(R, vcl::Rect(0, 0, 0, 0));
    };
    Save(image);
    // One report opens the save, one follows for each of the 3 frames and one closes it.
    // Percentages are rounded, not cut: 2 of 3 gives 67.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 33}, {1, 67}, {1, 100}, {2, 100}}));
    EXPECT_EQ(texts, std::vector<std::string>(5, "Saving..."));
    // A failing save ends at 0 %.
    TGIFImage empty;
    // The copied handler still appends to the same vector, so the earlier reports have to go
    // before the second save is checked.
    seen.clear();
    empty.OnProgress = image.OnProgress;
    vcl::TMemoryStream m;
    EXPECT_THROW(empty.SaveToStream(m), GIFException);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
}

TEST(GIFBlocks, LoadingIsBounded) {
    // Many tiny blocks must be refused before they turn into an unbounded
    // number of objects: frames of one image, and objects of one load.
    auto repeat = [](Bytes head, const Bytes& unit, int64_t times) {
        for (int64_t i = 0; i < times; ++i) head.insert(head.end(), unit.begin(), unit.end());
        return head;
    };
    // The second zero ends the run of extensions, so a unit becomes a frame of its own. Without
    // it, as in the next input, the comments gather in a single frame and run into the limit on
    // items instead.
    const Bytes frames = repeat(Header89(1, 1), B({'!', 0xFE, 0, 0}), MaxFrames + 1);
    const Bytes extensions = repeat(Header89(1, 1), B({'!', 0xFE, 0}), MaxItemsPerLoad + 1);
    // The sub-blocks are never terminated. The refusal must therefore come at the limit: a reader
    // that went on to the end of the input would meet its end instead.
    const Bytes appBlocks =
        repeat(Header89(1, 1) + B({'!', 0xFF, 11}) + S("XMP DataXMP"), B({1, 'x'}), MaxDataBlocks + 1);
    const struct {
        std::string name;
        Bytes input;
    } rows[] = {{"frames", frames}, {"extensions", extensions}, {"data blocks", appBlocks}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TGIFImage image;
        vcl::TMemoryStream m;
        EXPECT_EQ(LoadImage(image, r.input, m), "Invalid GIF data");
        // A bounded load of the same image afterwards succeeds again.
        EXPECT_EQ(LoadImage(image, Header89(1, 1) + OnePixelImage() + B({';'}), m), "");
        EXPECT_EQ(image.Frames->ItemCount(), 1);
    }
}

TEST(GIFBlocks, HeaderAssign) {
    TGIFImage a, b;
    a.GlobalColorMap()->AppendColor(vcl::clWhite);
    a.Header->ScreenDescriptor = {10, 0, 20, 0, 0x80, 1, 0};
    b.Header->Assign(a.Header);
    EXPECT_EQ(b.Header->ScreenDescriptor, a.Header->ScreenDescriptor);
    EXPECT_EQ(b.GlobalColorMap()->EntryCount, 1);
    // The table handed over here is the very one that b's header already holds, reached through
    // the frame list, so assigning must cope with source and target being the same.
    b.Header->Assign(b.Frames->OwnerImage->GlobalColorMap());  // from a table: the screen is reset
    b.Header->Assign(a.GlobalColorMap());
    EXPECT_EQ(b.Width(), 0);
    // One entry, not two: assigning a table replaces the colours that were there instead of
    // appending to them.
    EXPECT_EQ(b.GlobalColorMap()->EntryCount, 1);
    EXPECT_EQ(b.BackgroundColor(), vcl::clWhite);
    vcl::TStringList other;
    // A source that is neither a header nor a colour table is refused with an exception, not
    // silently ignored.
    EXPECT_THROW(b.Header->Assign(&other), vcl::EConvertError);
}

// ---- Against independent readers and writers

TEST(GIFBlocksPeers, OurStreamIsReadByGiflibAndGifsicle) {
    TempDir dir;
    TGIFImage image;
    TGIFSubImage* f = AddOnePixelFrame(image);
    auto* comment = new TGIFCommentExtension(f);
    f->Extensions->AddItem(comment);
    comment->CommentLines->Add("made by paperlark");
    auto* text = new TGIFTextExtension(f);
    f->Extensions->AddItem(text);
    // The leading 12 is the length of the fixed part that follows: the grid's left, top, width and
    // height in two bytes each, the cell's width and height, and the foreground and background
    // index. That is 8 + 2 + 2 = 12.
    text->TextBlock = {12, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0};
    text->TextLines->Add("plain text");
    auto* loop = new TGIFAppExtNSLoop(f);
    f->Extensions->AddItem(loop);
    loop->LoopCount = 3;
    auto* unknown = new TGIFUnknownAppExtension(f);
    f->Extensions->AddItem(unknown);
    unknown->AppIdentifier = MakeAppIdentifier("PAPERLRK1.0");
    auto* block = new TGIFBlock(4);
    block->BlockBytes = {9, 8, 7, 6};
    // The vector takes a plain pointer. As with frames and extensions, the test does not delete
    // the block afterwards.
    unknown->DataBlocks.push_back(block);
    const std::string path = dir.File("ours.gif");
    image.SaveToFile(path);

    GiflibView v = ReadWithGiflib(path);
    ASSERT_TRUE(v.Opened) << v.Error;
    EXPECT_EQ(v.SlurpResult, GIF_OK) << v.Error;
    EXPECT_EQ(v.ImageCount, 1);
    EXPECT_EQ(v.ScreenWidth, 1);
    EXPECT_EQ(v.Comments, std::vector<std::string>{"made by paperlark"});
    EXPECT_EQ(v.Texts, std::vector<std::string>{"plain text"});
    EXPECT_EQ(v.AppIdents, (std::vector<std::string>{"NETSCAPE2.0", "PAPERLRK1.0"}));
    EXPECT_EQ(v.LoopCounts, std::vector<int>{3});
    // Index 1 is the second application extension, matching the order of the identifiers above.
    // Index 0 is the loop extension.
    EXPECT_EQ(v.AppData[1], (std::vector<uint8_t>{9, 8, 7, 6}));

    {  // gifsicle
        RunResult r = RunProgram({"gifsicle", "--info", path});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_NE(r.Output.find("loop count 3"), std::string::npos) << r.Output;
        EXPECT_NE(r.Output.find("made by paperlark"), std::string::npos) << r.Output;
        EXPECT_NE(r.Output.find("image #0 1x1"), std::string::npos) << r.Output;
    }
    {  // giftext
        RunResult r = RunProgram({"giftext", path});
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        EXPECT_NE(r.Output.find("GIF file terminated normally"), std::string::npos) << r.Output;
    }
}

TEST(GIFBlocksPeers, WeReadWhatGifsicleAndImageMagickWrote) {
    // A missing tool fails the test here instead of letting it pass without having compared
    // anything.
    ASSERT_TRUE(HavePeer("convert"));
    ASSERT_TRUE(HavePeer("gifsicle"));
    TempDir dir;
    const std::string im = dir.File("im.gif"), sicle = dir.File("sicle.gif"), animated = dir.File("anim.gif"),
                      plain = dir.File("plain.gif");
    ASSERT_EQ(RunProgram({"convert", "-comment", "hello", "-size", "4x4", "xc:red", "-loop", "3", im}).ExitCode, 0);
    // This file is the input of the gifsicle call further down, so it has to be written first. It
    // is given no comment, so that gifsicle's comment is the first one found in the result.
    ASSERT_EQ(RunProgram({"convert", "-size", "4x4", "xc:green", plain}).ExitCode, 0);
    ASSERT_EQ(
        RunProgram({"convert", "-comment", "two frames", "-size", "4x4", "xc:red", "xc:blue", "-loop", "3", animated})
            .ExitCode,
        0);
    ASSERT_EQ(RunProgram({"gifsicle", "--comment", "from gifsicle", "--loopcount=5", plain, "-o", sicle}).ExitCode, 0);
    const struct {
        std::string path;
        std::string comment;
        int frames;
    } rows[] = {{im, "hello", 1}, {animated, "two frames", 2}, {sicle, "from gifsicle", 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        GiflibView peer = ReadWithGiflib(r.path);
        ASSERT_EQ(peer.SlurpResult, GIF_OK) << peer.Error;
        TGIFImage image;
        NoticeLog log;
        log.Attach(image);
        image.LoadFromFile(r.path);
        EXPECT_TRUE(log.Messages.empty());
        EXPECT_EQ(image.Width(), 4);
        EXPECT_EQ(image.Height(), 4);
        Found found = FindExtensions(image);
        // Stops the test before the first comment is taken from a list that may be empty.
        ASSERT_FALSE(found.Comments.empty());
        EXPECT_EQ(found.Comments[0], r.comment);
        EXPECT_EQ(found.Comments, peer.Comments);
        EXPECT_EQ(found.Loops, peer.LoopCounts);
        int imagesRead = 0;
        // Counting the list would be wrong here: extensions behind the last image make a frame
        // without an image, which the other readers do not count as one.
        for (int i = 0; i < image.Frames->ItemCount(); ++i) imagesRead += !image.Frames->Frame(i)->IsEmpty();
        EXPECT_EQ(imagesRead, r.frames);
        // What we read, we write back so that the peers read the same.
        const std::string back = r.path + ".back.gif";
        image.SaveToFile(back);
        GiflibView again = ReadWithGiflib(back);
        EXPECT_EQ(again.SlurpResult, GIF_OK) << again.Error;
        EXPECT_EQ(again.ImageCount, peer.ImageCount);
        EXPECT_EQ(again.Comments, peer.Comments);
        EXPECT_EQ(again.LoopCounts, peer.LoopCounts);
        // ImageMagick's txt output lists the pixels as text, so equal output means equal pixels in
        // both files, whatever way the LZW data was packed.
        RunResult cmp = RunProgram({"convert", r.path, "txt:-"});
        RunResult cmpBack = RunProgram({"convert", back, "txt:-"});
        EXPECT_EQ(cmp.Output, cmpBack.Output);
    }
    // gifsicle's loop count is stored as given.
    TGIFImage s;
    s.LoadFromFile(sicle);
    EXPECT_EQ(FindExtensions(s).Loops, std::vector<int>{5});
}

TEST(GIFBlocks, OneLoadIsBoundedInTotal) {
    // Frames of 4096 x 4096 without a pixel of data, a dozen bytes each: each
    // frame is within the bound of one frame, all of them together far past
    // anything a load may take. The buffers come zeroed and the data fills
    // none of them, so the frames read before the refusal cost no memory.
    auto frames = [](int Count) {
        Bytes b = Header89(4096, 4096);
        // 0x00 0x10 is 0x1000 = 4096, low byte first. These 12 bytes stand for 16,777,216 pixels,
        // so 300 frames claim about 5 billion from an input of under 4 kB. The image data is just
        // a code size and the empty sub-block.
        const Bytes frame = B({0x2C, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0, 2, 0});
        for (int i = 0; i < Count; ++i) b = b + frame;
        return b + B({';'});
    };
    for (int count : {300, 2000}) {
        SCOPED_TRACE(count);
        const Bytes input = frames(count);
        TGIFImage image;
        vcl::TMemoryStream m;
        EXPECT_EQ(LoadImageWithinMemory(image, input, m), "Invalid GIF data");
        EXPECT_EQ(m.Position(), 0);
        // The refusal must come in the middle of the load: some frames were accepted, so a single
        // one is not too large, but fewer than the input holds.
        EXPECT_GT(image.Frames->ItemCount(), 0) << "the frames read before stay";
        EXPECT_LT(image.Frames->ItemCount(), count);
        // The bound is one load's: the next load of the image starts afresh.
        EXPECT_EQ(LoadImage(image, frames(3), m), "");
        EXPECT_EQ(image.Frames->ItemCount(), 3);
    }
}

TEST(GIFBlocks, OneLoadOfTransparentFramesWithoutDataIsBoundedInMemory) {
    // As above, each frame now with a transparent index: every pixel the
    // data leaves out reads as that index, so a non-zero one is written into
    // each frame's memory. The load is run in a child, whose peak resident
    // memory is its own.
    auto frames = [](int Count, uint8_t Index) {
        Bytes b = Header89(4096, 4096);
        // The graphic control's flag byte 1 marks the index as transparent. The two runs differ in
        // that index alone: 0 matches what a zeroed buffer already holds, 1 has to be written.
        const Bytes frame = B({0x21, 0xF9, 4, 1, 0, 0, Index, 0, 0x2C, 0, 0, 0, 0, 0x00, 0x10, 0x00, 0x10, 0, 2, 0});
        for (int i = 0; i < Count; ++i) b = b + frame;
        return b + B({';'});
    };
    for (uint8_t index : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(index));
        const Bytes input = frames(300, index);
        // The input is built before the fork, so its memory is already part of the child's
        // starting figure and does not count as growth.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rusage before{}, after{};
            // The peak figure never falls, so the load's share is the difference between the two
            // readings. Linux reports it in kilobytes, hence the division by 1024 to get
            // megabytes.
            getrusage(RUSAGE_SELF, &before);
            TGIFImage image;
            vcl::TMemoryStream m;
            const std::string error = LoadImageWithinMemory(image, input, m);
            getrusage(RUSAGE_SELF, &after);
            const long grownMB = (after.ru_maxrss - before.ru_maxrss) / 1024;
            if (error != "Invalid GIF data") _exit(2);
            if (image.Frames->Frame(0)->Pixels[0] != index) _exit(3);
            // At one byte a pixel a frame takes 16 MiB, so 32 filled frames would reach the limit
            // of 512. The child leaves through _exit in every case, so that it neither runs the
            // remaining tests nor flushes output buffers copied from the parent.
            _exit(grownMB < 512 ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit status means something only after a normal exit. A child killed by a signal,
        // for instance for using too much memory, fails here.
        ASSERT_TRUE(WIFEXITED(status));
        // 2: not refused; 3: the fill is wrong; 4: half a gigabyte or more resident.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(GIFBlocksPeers, ALargeFrameThatGiflibAndImageMagickReadLoads) {
    // 4200 x 4200 in two colours, a few tens of kilobytes: more pixels in one
    // frame than a page of this system has, fewer than the other readers take.
    ASSERT_TRUE(HavePeer("convert"));
    TempDir dir;
    const std::string path = dir.File("large.gif");
    ASSERT_EQ(RunProgram({"convert", "-size", "4200x4200", "xc:white", "-fill", "black", "-draw",
                          "circle 2100,2100 2100,400", "-colors", "2", path})
                  .ExitCode,
              0);
    const Bytes file = testfiles::ReadBytes(path);
    const testfiles::TGiflibFrames peer = testfiles::SlurpWithGiflib(file);
    ASSERT_TRUE(peer.Slurped) << peer.Error;
    // Both this and the size check below have to stop the test: the comparison at the end takes
    // its length from the peer's pixels and reads as many from our buffer.
    ASSERT_EQ(peer.Frames.size(), 1u);
    EXPECT_EQ(testfiles::RunForOutput({"convert", path, "-format", "%w %h", "info:"}), "4200 4200")
        << "ImageMagick reads it";
    TGIFImage image;
    vcl::TMemoryStream m;
    ASSERT_EQ(LoadImage(image, file, m), "");
    ASSERT_EQ(image.Frames->ItemCount(), 1);
    const TGIFSubImage* frame = image.Frames->Frame(0);
    // 4200 x 4200 is 17,640,000, somewhat more than the 16,777,216 pixels of a 4096 x 4096 frame.
    // A limit on one frame set at that size would refuse this file.
    ASSERT_EQ(frame->PixelsSize, 4200 * 4200);
    EXPECT_TRUE(std::equal(peer.Frames[0].Pixels.begin(), peer.Frames[0].Pixels.end(), frame->Pixels.get()));
}
