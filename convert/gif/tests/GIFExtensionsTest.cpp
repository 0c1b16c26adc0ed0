// Extension blocks: each class's layout, the extension loop of a frame, the
// two registries and the resolution of the reading class.
#include <gtest/gtest.h>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/blocks_support.h"

using namespace blocks;

namespace {

// Eleven bytes, which is the size the application blocks below give just before it.
const Bytes Netscape = S("NETSCAPE2.0");

struct FrameFixture {
    // Image has to stay declared ahead of Frame, whose initializer takes its address. The
    // constructor then hands Frame to the image's list, and the fixture does not delete it.
    TGIFImage Image;
    TGIFSubImage* Frame = new TGIFSubImage(&Image);
    NoticeLog Log;
    vcl::TMemoryStream M;
    FrameFixture() {
        Image.Frames->AddItem(Frame);
        Log.Attach(Image);
    }
    // Reads a whole frame (extensions, then descriptor and image) from the bytes.
    std::string LoadFrame(const Bytes& b) {
        Fill(M, b);
        // The result is an empty string when nothing was raised, which is what the tests compare
        // with for success.
        return GIFErrorOf([&] { Frame->LoadFromStream(M); });
    }
    // Runs the extension loop alone, so the input may end right after a block and needs no image
    // descriptor.
    std::string LoadExtensions(const Bytes& b) {
        Fill(M, b);
        return GIFErrorOf([&] { Frame->Extensions->LoadFromStream(M, Frame); });
    }
    Bytes SaveExtensions() {
        // A stream of its own leaves M and its position as the last load left them.
        vcl::TMemoryStream out;
        Frame->Extensions->SaveToStream(out);
        return Contents(out);
    }
    TGIFExtension* Ext(int i) { return Frame->Extensions->ItemAt(i); }
};

}  // namespace

TEST(GIFExtensions, GraphicControlRoundTrip) {
    FrameFixture f;
    // The packed byte 0x09 is binary 00001001: bit 0 sets transparency, bit 1 (wait for input) is
    // clear and bits 2 to 4 hold disposal method 2. The delay follows with its low byte first,
    // then the transparent index 5 and the terminator.
    const Bytes gce = B({'!', 0xF9, 4, 0x09, 10, 0, 5, 0});
    ASSERT_EQ(f.LoadFrame(gce + OnePixelImage()), "");
    ASSERT_EQ(f.Frame->Extensions->ItemCount(), 1);
    auto* g = dynamic_cast<TGIFGraphicControlExtension*>(f.Ext(0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(f.Frame->ControlExtension, g);
    EXPECT_EQ(g->DelayTime(), 10);
    EXPECT_EQ(g->DisposalMethod(), 2);
    EXPECT_EQ(g->GetTransparentIndex(), 5);
    EXPECT_TRUE(g->IsTransparent());
    EXPECT_FALSE(g->WaitsForInput());
    EXPECT_TRUE(f.Frame->Transparent);
    // A width of 1 shows that the extension loop stopped at the image descriptor and left it for
    // the frame to read.
    EXPECT_EQ(f.Frame->Width(), 1);
    EXPECT_EQ(f.SaveExtensions(), gce);
    EXPECT_TRUE(f.Log.Messages.empty());
    EXPECT_EQ(f.Frame->VersionNeeded(), ver89a);
}

TEST(GIFExtensions, GraphicControlOfAnotherSizeIsReadBySize) {
    // Whatever size a writer gave the block, it is written back as the
    // format's four bytes and terminator, and the block after it is still found.
    const struct {
        // The first byte of each block is its size. Bytes past the fourth and further sub-blocks
        // are dropped, and fields that did not come read as zero: size 2 gives the packed byte and
        // a delay of 7, with index 0. In the size 6 row the delay bytes 1 and 2 make 1 + 2 * 256 =
        // 0x201. A size of 0 is still a size, so a terminator follows it.
        Bytes block;
        uint8_t packed;
        uint16_t delay;
        uint8_t index;
    } rows[] = {
        {B({4, 0x05, 7, 0, 3, 0}), 0x05, 7, 3},
        {B({5, 0x05, 7, 0, 3, 0xEE, 0}), 0x05, 7, 3},
        {B({6, 0x01, 1, 2, 9, 0xEE, 0xEE, 2, 0xAA, 0xBB, 0}), 0x01, 0x201, 9},
        {B({2, 0x08, 7, 0}), 0x08, 7, 0},
        {B({0, 0}), 0x00, 0, 0},
    };
    for (const auto& r : rows) {
        FrameFixture f;
        ASSERT_EQ(f.LoadFrame(B({'!', 0xF9}) + r.block + B({'!', 0xFE, 2, 'h', 'i', 0}) + OnePixelImage()), "");
        ASSERT_EQ(f.Frame->Extensions->ItemCount(), 2);
        auto* g = dynamic_cast<TGIFGraphicControlExtension*>(f.Ext(0));
        ASSERT_NE(g, nullptr);
        // ControlBlock[0] holds the size, so the packed byte is at 1, the delay at 2 and 3 and the
        // index at 4.
        EXPECT_EQ(g->ControlBlock[1], r.packed);
        EXPECT_EQ(g->DelayTime(), r.delay);
        EXPECT_EQ(g->GetTransparentIndex(), r.index);
        EXPECT_EQ(f.Frame->Transparent, (r.packed & 1) != 0);
        auto* c = dynamic_cast<TGIFCommentExtension*>(f.Ext(1));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->CommentLines->Items(), std::vector<std::string>{"hi"});
        EXPECT_EQ(f.Frame->Width(), 1);
        EXPECT_TRUE(f.Log.Messages.empty());
        const Bytes expected = B({'!', 0xF9, 4, r.packed, r.delay & 0xFF, r.delay >> 8, r.index, 0});
        EXPECT_EQ(f.SaveExtensions(), expected + B({'!', 0xFE, 2, 'h', 'i', 0}));
    }
}

TEST(GIFExtensions, GraphicControlCutShort) {
    const struct {
        Bytes input;
        // The bytes that arrived are kept and the rest are zero, while the size stays 4 even if no
        // size byte was read.
        std::array<uint8_t, 6> block;
    } rows[] = {
        {B({'!', 0xF9, 4, 0x0D, 10}), {4, 0x0D, 10, 0, 0, 0}},  // three block bytes
        {B({'!', 0xF9}), {4, 0, 0, 0, 0, 0}},
        {B({'!', 0xF9, 4, 0x01, 1, 0, 9}), {4, 0x01, 1, 0, 9, 0}},  // no terminator
    };
    for (const auto& r : rows) {
        FrameFixture f;
        ASSERT_EQ(f.LoadExtensions(r.input), "");
        ASSERT_EQ(f.Frame->Extensions->ItemCount(), 1);
        auto* g = dynamic_cast<TGIFGraphicControlExtension*>(f.Ext(0));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->ControlBlock, r.block);
        // The first and third rows have the transparency bit set, yet a cut block does not make
        // its frame transparent. In the third row the terminator alone is missing.
        EXPECT_FALSE(f.Frame->Transparent);
        EXPECT_EQ(f.Log.Messages, std::vector<std::string>{"Premature end of data"});
        // The notice comes from the extension itself, not from the frame or its list.
        EXPECT_EQ(f.Log.Senders, std::vector<const void*>{g});
    }
}

TEST(GIFExtensions, OnlyTheLinkedControlSpeaksForTransparency) {
    // rows: transparency bits of the first and second control extension of one frame
    const struct { bool first, second; } rows[] = {{false, true}, {true, true}, {true, false}, {false, false}};
    for (const auto& r : rows) {
        FrameFixture f;
        ASSERT_EQ(f.LoadFrame(B({'!', 0xF9, 4, r.first ? 1 : 0, 0, 0, 1, 0}) +
                              B({'!', 0xF9, 4, r.second ? 1 : 0, 0, 0, 1, 0}) + OnePixelImage()),
                  "");
        auto* first = dynamic_cast<TGIFGraphicControlExtension*>(f.Ext(0));
        auto* second = dynamic_cast<TGIFGraphicControlExtension*>(f.Ext(1));
        ASSERT_TRUE(first && second);
        // The frame links to the first control extension it reads; a later one is kept in the list
        // but does not take over the link.
        EXPECT_EQ(f.Frame->ControlExtension, first);
        EXPECT_EQ(f.Frame->Transparent, r.first);
        // The second one changes nothing of the frame, neither set nor freed.
        second->SetTransparentFlag(!r.second);
        EXPECT_EQ(f.Frame->Transparent, r.first);
        f.Frame->Extensions->FreeItem(1);
        EXPECT_EQ(f.Frame->Transparent, r.first);
        // Freeing the linked one leaves a frame that is not transparent and has no link.
        delete first;
        // The second extension went with FreeItem, so a count of zero means that deleting the
        // first directly also took it out of the list.
        EXPECT_EQ(f.Frame->Extensions->ItemCount(), 0);
        EXPECT_EQ(f.Frame->ControlExtension, nullptr);
        EXPECT_FALSE(f.Frame->Transparent);
    }
}

TEST(GIFExtensions, GraphicControlSetters) {
    // The method has three bits, so larger values wrap: 8 & 7 = 0 and 9 & 7 = 1.
    const struct { int method, stored; } rows[] = {{0, 0}, {2, 2}, {7, 7}, {8, 0}, {9, 1}};
    for (const auto& r : rows) {
        FrameFixture f;
        auto* g = new TGIFGraphicControlExtension(f.Frame);
        f.Frame->Extensions->AddItem(g);
        // 0xE3 sets all the bits outside the disposal field. They must survive the setter, which
        // for method 7 makes the byte 0xE3 | 7 << 2 = 0xFF.
        g->ControlBlock[1] = 0xE3;
        g->SetDisposalMethod(static_cast<uint8_t>(r.method));
        EXPECT_EQ(g->DisposalMethod(), r.stored);
        EXPECT_EQ(g->ControlBlock[1] & 0xE3, 0xE3);
        g->SetTransparentFlag(true);
        EXPECT_TRUE(f.Frame->Transparent);
        g->SetTransparentFlag(false);
        EXPECT_FALSE(f.Frame->Transparent);
        g->SetDelayTime(0x1234);
        // The delay is stored with its low byte first, whatever the byte order of the machine.
        EXPECT_EQ(g->ControlBlock[2], 0x34);
        EXPECT_EQ(g->ControlBlock[3], 0x12);
    }
}

TEST(GIFExtensions, TransparentIndexAgainstTheActiveTable) {
    const struct {
        // The local table decides when it has colours, otherwise the global one: index 3 fails
        // against 2 local colours although the global table has 256. With both empty there is
        // nothing to check against, and 16 is kept.
        int local, global, index, stored;
        bool warned;
    } rows[] = {
        {16, 0, 16, 0, true}, {16, 0, 15, 15, false}, {0, 0, 16, 16, false}, {0, 4, 4, 0, true}, {2, 256, 3, 0, true}};
    for (const auto& r : rows) {
        FrameFixture f;
        for (int i = 0; i < r.local; ++i) f.Frame->LocalColorMap->AppendColor(i);
        for (int i = 0; i < r.global; ++i) f.Image.GlobalColorMap()->AppendColor(i);
        auto* g = new TGIFGraphicControlExtension(f.Frame);
        f.Frame->Extensions->AddItem(g);
        // An index at or past the table's size is stored as 0 with one notice and raises no error.
        g->SetTransparentIndex(static_cast<uint8_t>(r.index));
        EXPECT_EQ(g->GetTransparentIndex(), r.stored);
        EXPECT_EQ(f.Log.Messages.size(), r.warned ? 1u : 0u);
    }
}

TEST(GIFExtensions, LoopingExtension) {
    const struct {
        uint16_t loop;
        uint32_t buffer;
        // Sub-block 1 holds the loop count in two bytes, low byte first, so 0x102 is written 2, 1.
        // Sub-block 2 holds the buffer length in four bytes and is left out when the length is
        // zero.
        Bytes expected;
    } rows[] = {
        {0, 0, B({'!', 0xFF, 11}) + Netscape + B({3, 1, 0, 0, 0})},
        {3, 0, B({'!', 0xFF, 11}) + Netscape + B({3, 1, 3, 0, 0})},
        {0x102, 0x01020304, B({'!', 0xFF, 11}) + Netscape + B({3, 1, 2, 1, 5, 2, 4, 3, 2, 1, 0})},
    };
    for (const auto& r : rows) {
        FrameFixture f;
        auto* loop = new TGIFAppExtNSLoop(f.Frame);
        f.Frame->Extensions->AddItem(loop);
        loop->LoopCount = r.loop;
        loop->BufferLength = r.buffer;
        Bytes written = f.SaveExtensions();
        EXPECT_EQ(written, r.expected);
        FrameFixture g;
        ASSERT_EQ(g.LoadExtensions(written), "");
        auto* back = dynamic_cast<TGIFAppExtNSLoop*>(g.Ext(0));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->LoopCount, r.loop);
        EXPECT_EQ(back->BufferLength, r.buffer);
    }
    EXPECT_EQ(B({'!', 0xFF, 11}).size() + Netscape.size() + 5, 19u);
}

TEST(GIFExtensions, ReadingApplicationBlocks) {
    const Bytes big = S(std::string(200, 'q'));
    // Size 10 is accepted too: the byte after the ten then serves as the eleventh of the
    // identifier and as the length of the first sub-block. Such a block is written back with size
    // 11 and that byte twice, as with the 3 of "ABCDEFGHIJ". The one spelling ANIMEXTS1.0 keeps
    // size 10, because with size 11 it would be read back as a loop extension.
    const struct {
        std::string name;
        Bytes input;
        std::string error;
        const TGIFExtensionClass* cls;
        uint16_t loop;
        Bytes written;  // empty: the input itself
    } rows[] = {
        {"animexts",
         B({'!', 0xFF, 11}) + S("ANIMEXTS1.0") + B({3, 1, 7, 0, 0}),
         "",
         &TGIFAppExtNSLoop::ClassInfo,
         7,
         {}},
        {"loop id 9", B({'!', 0xFF, 11}) + Netscape + B({3, 9, 4, 0, 0}), "", &TGIFAppExtNSLoop::ClassInfo, 4,
         B({'!', 0xFF, 11}) + Netscape + B({3, 1, 4, 0, 0})},
        {"other ids skipped", B({'!', 0xFF, 11}) + Netscape + B({4, 3, 9, 9, 9, 3, 1, 5, 0, 0}), "",
         &TGIFAppExtNSLoop::ClassInfo, 5, B({'!', 0xFF, 11}) + Netscape + B({3, 1, 5, 0, 0})},
        {"unknown",
         B({'!', 0xFF, 11}) + S("XMP DataXMP") + B({4, 1, 2, 3, 4, 200}) + big + B({0}),
         "",
         &TGIFUnknownAppExtension::ClassInfo,
         0,
         {}},
        {"ten bytes", B({'!', 0xFF, 10}) + S("ABCDEFGHIJ") + B({3, 'x', 'y', 'z', 0}), "",
         &TGIFUnknownAppExtension::ClassInfo, 0, B({'!', 0xFF, 11}) + S("ABCDEFGHIJ") + B({3, 3, 'x', 'y', 'z', 0})},
        {"ten bytes spelling a registered identifier",
         B({'!', 0xFF, 10}) + S("ANIMEXTS1.") + B({'0'}) + S(std::string(48, 'd')) + B({0}),
         "",
         &TGIFUnknownAppExtension::ClassInfo,
         0,
         {}},
        {"short loop", B({'!', 0xFF, 11}) + Netscape + B({2, 1, 0, 0}), "Invalid GIF data", nullptr, 0, {}},
        {"short buffer", B({'!', 0xFF, 11}) + Netscape + B({4, 2, 0, 0, 0, 0}), "Invalid GIF data", nullptr, 0, {}},
        {"size 5", B({'!', 0xFF, 5, 1, 2, 3, 4, 5, 0}), "Unsupported Application Extension block size", nullptr, 0, {}},
        {"size 12",
         B({'!', 0xFF, 12}) + S("NETSCAPE2.0X") + B({3, 1, 0, 0, 0}),
         "Unsupported Application Extension block size",
         nullptr,
         0,
         {}},
        {"ten cut short", B({'!', 0xFF, 10, 'A', 'B'}), "Unknown extension type", nullptr, 0, {}},
        {"eleven cut short", B({'!', 0xFF, 11, 'N', 'E'}), "Premature end of data", nullptr, 0, {}},
        {"nothing after label", B({'!', 0xFF}), "Unknown extension type", nullptr, 0, {}},
        {"nothing after introducer", B({'!'}), "Unknown extension type", nullptr, 0, {}},
        {"label 2", B({'!', 0x02, 0}), "Unknown extension type", nullptr, 0, {}},
        {"data block cut",
         B({'!', 0xFF, 11}) + S("XMP DataXMP") + B({9, 1, 2}),
         "Premature end of data",
         nullptr,
         0,
         {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FrameFixture f;
        ASSERT_EQ(f.LoadExtensions(r.input), r.error);
        if (!r.error.empty()) {
            // A failed read must leave no half-read extension in the list, unlike a graphic
            // control block that is cut short, which stays with a notice.
            EXPECT_EQ(f.Frame->Extensions->ItemCount(), 0);
            continue;
        }
        ASSERT_EQ(f.Frame->Extensions->ItemCount(), 1);
        // Comparing the class pointers demands the exact class; a base such as
        // TGIFApplicationExtension would not pass.
        EXPECT_EQ(f.Ext(0)->ExtensionClass(), r.cls);
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(f.Ext(0))) {
            EXPECT_EQ(loop->LoopCount, r.loop);
        }
        EXPECT_EQ(f.SaveExtensions(), r.written.empty() ? r.input : r.written);
    }
}

TEST(GIFExtensions, TenByteApplicationBlockIdentifier) {
    FrameFixture f;
    ASSERT_EQ(f.LoadExtensions(B({'!', 0xFF, 10}) + S("ABCDEFGHIJ") + B({3, 'x', 'y', 'z', 0})), "");
    auto* u = dynamic_cast<TGIFUnknownAppExtension*>(f.Ext(0));
    ASSERT_NE(u, nullptr);
    // The 3 is the last byte of the identifier here and also the length of the data block checked
    // below. BlockBytes leaves the length out.
    EXPECT_EQ(u->AppIdentifier, MakeAppIdentifier("ABCDEFGHIJ\x03"));
    ASSERT_EQ(u->DataBlocks.size(), 1u);
    EXPECT_EQ(u->DataBlocks[0]->BlockLength, 3);
    EXPECT_EQ(u->DataBlocks[0]->BlockBytes, S("xyz"));
}

TEST(GIFExtensions, CommentAndText) {
    const std::string line300(300, 'c');
    FrameFixture f;
    auto* c = new TGIFCommentExtension(f.Frame);
    f.Frame->Extensions->AddItem(c);
    // A sub-block holds at most 255 bytes, so this line is written as 255 + 45.
    c->CommentLines->Add(line300);
    // An empty line has to write nothing, since a sub-block of length zero would end the comment
    // early.
    c->CommentLines->Add("");
    auto* t = new TGIFTextExtension(f.Frame);
    f.Frame->Extensions->AddItem(t);
    // The leading 12 is the block size. After it come left 1, top 2, width 30 and height 40 as
    // two-byte values, the 8 x 16 character cell, and the foreground and background colour indexes
    // 1 and 0.
    t->TextBlock = {12, 1, 0, 2, 0, 30, 0, 40, 0, 8, 16, 1, 0};
    t->TextLines->Add("Hello");
    const Bytes expected = B({'!', 0xFE, 255}) + S(std::string(255, 'c')) + B({45}) + S(std::string(45, 'c')) +
                           B({0, '!', 0x01, 12, 1, 0, 2, 0, 30, 0, 40, 0, 8, 16, 1, 0, 5}) + S("Hello") + B({0});
    Bytes written = f.SaveExtensions();
    EXPECT_EQ(written, expected);
    FrameFixture g;
    ASSERT_EQ(g.LoadExtensions(written), "");
    auto* c2 = dynamic_cast<TGIFCommentExtension*>(g.Ext(0));
    auto* t2 = dynamic_cast<TGIFTextExtension*>(g.Ext(1));
    ASSERT_TRUE(c2 && t2);
    // Each sub-block comes back as a line, so the one long line returns as two and the empty one
    // is lost.
    EXPECT_EQ(c2->CommentLines->Items(), (std::vector<std::string>{std::string(255, 'c'), std::string(45, 'c')}));
    EXPECT_EQ(t2->TextBlock, t->TextBlock);
    EXPECT_EQ(t2->TextLines->Items(), std::vector<std::string>{"Hello"});
    FrameFixture h;
    EXPECT_EQ(h.LoadExtensions(B({'!', 0x01, 12, 1, 2})), "Premature end of data");
}

TEST(GIFExtensions, TheLoopEndsAtAStrayByte) {
    const struct {
        Bytes input;
        int count;
        std::vector<std::string> notices;
        // The comment block takes five bytes, and the byte that ends the loop is left unread at
        // position 5. An image separator, a trailer or the end of the stream ends it quietly;
        // another byte adds a notice but no error.
        int64_t position;
    } rows[] = {
        {B({'!', 0xFE, 1, 'a', 0, 0x00, ','}), 1, {"Invalid extension introducer"}, 5},
        {B({'!', 0xFE, 1, 'a', 0, ','}), 1, {}, 5},
        {B({'!', 0xFE, 1, 'a', 0, ';'}), 1, {}, 5},
        {B({'!', 0xFE, 1, 'a', 0}), 1, {}, 5},
        {B({0x42}), 0, {"Invalid extension introducer"}, 0},
        {B({}), 0, {}, 0},
    };
    for (const auto& r : rows) {
        FrameFixture f;
        ASSERT_EQ(f.LoadExtensions(r.input), "");
        EXPECT_EQ(f.Frame->Extensions->ItemCount(), r.count);
        EXPECT_EQ(f.Log.Messages, r.notices);
        if (!r.notices.empty()) {
            // The sender is the extension list, as no extension exists yet for the byte refused.
            EXPECT_EQ(f.Log.Senders[0], f.Frame->Extensions);
        }
        EXPECT_EQ(f.M.Position(), r.position);
    }
}

TEST(GIFExtensions, IntroducerAndLabelChecks) {
    FrameFixture f;
    vcl::TMemoryStream m;
    Fill(m, B({'?', 0xFE}));
    EXPECT_EQ(GIFErrorOf([&] { ReadIntroducer(m); }), "Invalid extension introducer");
    Fill(m, B({'!'}));
    EXPECT_EQ(GIFErrorOf([&] { ReadIntroducer(m); }), "Premature end of data");
    // This extension is built on the stack and not added to the frame's list. It is declared after
    // the fixture, so it is destroyed before the frame it refers to.
    TGIFCommentExtension c(f.Frame);
    // 0xF9 is the label of a graphic control extension, so a comment extension has to refuse the
    // block and not read it as text.
    Fill(m, B({'!', 0xF9, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(GIFErrorOf([&] { c.LoadFromStream(m); }),
              "Internal error: Extension Instance does not match Extension Label");
}

TEST(GIFExtensions, Registries) {
    EXPECT_EQ(ExtensionRegistry().FindLabel(0x01), &TGIFTextExtension::ClassInfo);
    EXPECT_EQ(ExtensionRegistry().FindLabel(0xF9), &TGIFGraphicControlExtension::ClassInfo);
    EXPECT_EQ(ExtensionRegistry().FindLabel(0xFE), &TGIFCommentExtension::ClassInfo);
    // The label gives just the base class for application blocks; the identifier picks the
    // subclass from the second registry.
    EXPECT_EQ(ExtensionRegistry().FindLabel(0xFF), &TGIFApplicationExtension::ClassInfo);
    // An unregistered label gives null and no exception, so callers have to check the result.
    EXPECT_EQ(ExtensionRegistry().FindLabel(0x02), nullptr);
    EXPECT_EQ(AppExtensionRegistry().FindIdent(MakeAppIdentifier("NETSCAPE2.0")), &TGIFAppExtNSLoop::ClassInfo);
    EXPECT_EQ(AppExtensionRegistry().FindIdent(MakeAppIdentifier("ANIMEXTS1.0")), &TGIFAppExtNSLoop::ClassInfo);
    EXPECT_EQ(AppExtensionRegistry().FindIdent(MakeAppIdentifier("NETSCAPE2.1")), nullptr);
    // The latest registration of a key wins.
    TExtensionList labels;
    // These lists are local to the test, so the shared registries checked above keep their
    // entries.
    labels.Register(0xFE, &TGIFTextExtension::ClassInfo);
    EXPECT_EQ(labels.FindLabel(0xFE), &TGIFTextExtension::ClassInfo);
    TAppExtensionList idents;
    idents.Register(MakeAppIdentifier("NETSCAPE2.0"), &TGIFUnknownAppExtension::ClassInfo);
    EXPECT_EQ(idents.FindIdent(MakeAppIdentifier("NETSCAPE2.0")), &TGIFUnknownAppExtension::ClassInfo);
    EXPECT_TRUE(TGIFAppExtNSLoop::ClassInfo.InheritsFrom(&TGIFExtension::ClassInfo));
    EXPECT_FALSE(TGIFCommentExtension::ClassInfo.InheritsFrom(&TGIFApplicationExtension::ClassInfo));
}

TEST(GIFExtensions, ResolutionLeavesTheStreamAndIsBounded) {
    // A registered identifier followed by identifier-sized sub-blocks is resolved
    // again for each; the walk stops after a few steps with a class that reads
    // the whole block.
    Bytes chain = B({'!', 0xFF, 11}) + Netscape;
    // Each pass adds 12 + 11 = 23 bytes, so the finished chain has 14 + 50 * 23 + 5 = 1169.
    for (int i = 0; i < 50; ++i) chain = chain + B({11}) + Netscape + B({10}) + S("0123456789");
    chain = chain + B({3, 1, 2, 0, 0});
    vcl::TMemoryStream m;
    Fill(m, chain);
    // Position 1 is the label, just past the introducer, and the lookup has to put the stream back
    // there for the class that then reads the block.
    m.SetPosition(1);
    TGIFExtensionClassRef c = FindExtensionClass(m);
    EXPECT_EQ(m.Position(), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->InheritsFrom(&TGIFApplicationExtension::ClassInfo));
    // The base class would mean that the walk ended without settling on a reader. Which subclass
    // it gives is left open.
    EXPECT_NE(c, &TGIFApplicationExtension::ClassInfo);
    FrameFixture f;
    ASSERT_EQ(f.LoadExtensions(chain), "");
    EXPECT_EQ(f.Frame->Extensions->ItemCount(), 1);
    // The whole chain is consumed as one extension, so no sub-block is taken for a new block.
    EXPECT_EQ(f.M.Position(), static_cast<int64_t>(chain.size()));
    // A registered identifier with a sub-block of 11 bytes resolves once more.
    Fill(m, B({'!', 0xFF, 11}) + Netscape + B({11}) + S("XMP DataXMP") + B({0}));
    m.SetPosition(1);
    // The second identifier is not registered, so the block goes to the unknown class although it
    // opens with a registered one.
    EXPECT_EQ(FindExtensionClass(m), &TGIFUnknownAppExtension::ClassInfo);
    Fill(m, B({'!', 0xFE, 0}));
    m.SetPosition(1);
    EXPECT_EQ(FindExtensionClass(m), &TGIFCommentExtension::ClassInfo);
}
