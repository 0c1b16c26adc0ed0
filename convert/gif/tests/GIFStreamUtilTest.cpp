// The unit's shared routines: row and colour arithmetic, the byte and
// sub-block helpers, the resource check and the notice path.
#include <gtest/gtest.h>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/blocks_support.h"
#include "vcl/Clipboard.h"
#include "vcl/Picture.h"

using namespace blocks;

TEST(GIFStreamUtil, BitsForColors) {
    const struct {
        int count, bits;
    } rows[] = {{0, 0},  {1, 1},   {2, 1},   {3, 2},   {4, 2},   {5, 3}, {16, 4},
                {17, 5}, {128, 7}, {129, 8}, {256, 8}, {257, 9}, {-1, 1}};
    for (const auto& r : rows) EXPECT_EQ(BitsForColors(r.count), r.bits) << r.count;
}

TEST(GIFStreamUtil, ByteReadsAtTheEndOfData) {
    vcl::TMemoryStream m;
    Fill(m, B({7}));
    EXPECT_EQ(ReadByte(m), 7);
    EXPECT_EQ(ReadByte(m), 0);  // nothing left: 0, and the position stays at the end
    EXPECT_EQ(m.Position(), 1);
    uint8_t b = 99;
    EXPECT_FALSE(TryReadByte(m, b));
    EXPECT_EQ(b, 99);
    // Exact reads: 0 bytes always succeed, a short read fails and keeps what came.
    uint8_t buf[4] = {0, 0, 0, 0};
    EXPECT_EQ(GIFErrorOf([&] { ReadExact(m, buf, 0); }), "");
    Fill(m, B({1, 2}));
    EXPECT_EQ(GIFErrorOf([&] { ReadExact(m, buf, 4); }), "Premature end of data");
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(m.Position(), 2);
}

TEST(GIFStreamUtil, WriteTextBlocks) {
    const std::string long600(600, 'x');
    const struct {
        std::vector<std::string> lines;
        Bytes expected;
    } rows[] = {
        {{}, B({0})},
        {{""}, B({0})},
        {{"abc", "", long600},
         B({3}) + S("abc") + B({255}) + S(std::string(255, 'x')) + B({255}) + S(std::string(255, 'x')) + B({90}) +
             S(std::string(90, 'x')) + B({0})},
        {{"a", "b"}, B({1, 'a', 1, 'b', 0})},
    };
    for (const auto& r : rows) {
        vcl::TStringList lines;
        for (const auto& l : r.lines) lines.Add(l);
        vcl::TMemoryStream m;
        WriteTextBlocks(m, lines);
        EXPECT_EQ(Contents(m), r.expected);
    }
}

TEST(GIFStreamUtil, ReadTextBlocks) {
    const struct {
        Bytes input;
        std::vector<std::string> lines;
        std::string error;
        int64_t endPosition;
    } rows[] = {
        {B({3, 'a', 'b', 'c', 2, 'd', 'e', 0}), {"abc", "de"}, "", 8},
        {B({3, 'a', 0, 'b', 0}), {"a"}, "", 5},
        {B({3, 'a', 'b', 'c'}), {"abc"}, "", 4},  // ends where a size byte is due: no error
        {B({}), {}, "", 0},
        {B({2, 'x', 'y', 5, 'p', 'q'}), {"xy"}, "Premature end of data", 6},
        {B({0, 3, 'a', 'b', 'c'}), {}, "", 1},
    };
    for (const auto& r : rows) {
        vcl::TMemoryStream m;
        Fill(m, r.input);
        vcl::TStringList lines;
        lines.Add("old");
        EXPECT_EQ(GIFErrorOf([&] { ReadTextBlocks(m, lines); }), r.error);
        EXPECT_EQ(lines.Items(), r.lines);
        EXPECT_EQ(m.Position(), r.endPosition);
    }
}

TEST(GIFStreamUtil, ReadTextBlocksIsBounded) {
    // A stream of tiny sub-blocks must not make the list grow without end.
    Bytes many;
    for (int i = 0; i <= MaxTextLines; ++i) {
        many.push_back(1);
        many.push_back('z');
    }
    many.push_back(0);
    vcl::TMemoryStream m;
    Fill(m, many);
    vcl::TStringList lines;
    EXPECT_EQ(GIFErrorOf([&] { ReadTextBlocks(m, lines); }), "Invalid GIF data");
    EXPECT_EQ(lines.Count(), MaxTextLines);
}

TEST(GIFStreamUtil, NoticesWithoutHandlerAreDropped) {
    // Without a handler a warning changes nothing: the load finishes normally.
    TGIFImage image;
    vcl::TMemoryStream m;
    Fill(m, Header89(1, 1) + B({0x99}));
    image.LoadFromStream(m);
    EXPECT_TRUE(image.Empty());
    NoticeLog log;
    log.Attach(image);
    m.SetPosition(0);
    image.LoadFromStream(m);
    EXPECT_EQ(log.Messages, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
}

TEST(GIFStreamUtil, UnitStartAndShutdownRunOnce) {
    InitializeGIFUnit();
    // The format the system numbers for the name, and TGIFImage registered for it and for the file extension.
    const uint16_t format = GIFClipboardFormat;
    EXPECT_EQ(format, vcl::RegisterClipboardFormat("gif image"));
    EXPECT_EQ(vcl::GetClipboardFormatName(format), "GIF Image");
    EXPECT_EQ(vcl::TPicture::ClipboardFormatClass(format), vcl::GraphicClassOf<TGIFImage>());
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), vcl::GraphicClassOf<TGIFImage>());
    // No screen to ask: a query that cannot answer counts as a palette display.
    EXPECT_TRUE(PaletteDisplay);
    InitializeGIFUnit();
    EXPECT_EQ(GIFClipboardFormat, format);
    EXPECT_FALSE(RenderFramesOnLoad);
    EXPECT_FALSE(OptimizeBeforeWrite);
    EXPECT_NE(ExtensionRegistry().FindLabel(0xFE), nullptr);
    FinalizeGIFUnit();
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), nullptr);
    EXPECT_FALSE(vcl::TPicture::SupportsClipboardFormat(format));
    FinalizeGIFUnit();
    InitializeGIFUnit();
    EXPECT_EQ(vcl::TPicture::FileFormatClass("gif"), nullptr);
    // A registry asked for after shutdown is made again rather than read after being freed.
    EXPECT_EQ(ExtensionRegistry().FindLabel(0xFE), &TGIFCommentExtension::ClassInfo);
}
