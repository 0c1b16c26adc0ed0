// Colour tables: growth, search, removal, reading and writing in GIF form,
// palette conversions and the change notices of the two owners' forms.
#include <gtest/gtest.h>

#include "GIFFrame.h"
#include "GIFImage.h"
#include "support/blocks_support.h"

using namespace blocks;

namespace {

// A local table whose change notices are counted through the frame's palette:
// every notice makes the frame drop the palette it cached.
struct MapFixture {
    // Declaration order matters here: Frame is built from the address of Image, and Map is bound
    // to the table inside Frame.
    TGIFImage Image;
    TGIFSubImage* Frame = new TGIFSubImage(&Image);
    TGIFColorMap& Map = *Frame->LocalColorMap;
    NoticeLog Log;
    MapFixture() {
        Image.Frames->AddItem(Frame);
        Log.Attach(Image);
    }
    // Plants a palette in the frame and tells whether a change notice dropped it since.
    void Arm() { Frame->CachedPalette = vcl::CreatePalette(nullptr, 0); }
    // Means something only after Arm has planted a palette, since it merely tests for null.
    // Without a new Arm it stays true after the first notice.
    bool Notified() const { return Frame->CachedPalette == nullptr; }
};

// Equal red, green and blue, so any one byte gives the number back. The casts keep values distinct
// from 0 to 255 only.
vcl::TColor Grey(int i) { return vcl::RGB(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)); }

}  // namespace

TEST(GIFColorMap, GrowthAndCapacity) {
    // The rows sit around the points where the table grows: 16 entries fit in 16, the 17th brings
    // 32 and the 33rd brings 64. With 200 entries the capacity is 224, so growth is not plain
    // doubling.
    const struct {
        int appended, capacity;
    } rows[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {33, 64}, {200, 224}, {256, 256}};
    for (const auto& r : rows) {
        MapFixture f;
        for (int i = 0; i < r.appended; ++i) EXPECT_EQ(f.Map.AppendColor(Grey(i)), i);
        EXPECT_EQ(f.Map.EntryCount, r.appended);
        EXPECT_EQ(f.Map.EntryCapacity, r.capacity) << r.appended;
        // Storage follows the capacity, not the count, at three bytes an entry: 17 colours take 32
        // * 3 = 96 bytes.
        EXPECT_EQ(f.Map.Triplets.size(), static_cast<size_t>(r.capacity) * 3);
    }
    // Reserve past 256 still stops at 256; below the capacity it does nothing.
    MapFixture f;
    f.Map.Reserve(1000);
    EXPECT_EQ(f.Map.EntryCapacity, 256);
    f.Map.Reserve(3);
    EXPECT_EQ(f.Map.EntryCapacity, 256);
}

TEST(GIFColorMap, OverflowLeavesTheFullTable) {
    MapFixture f;
    for (int i = 0; i < 256; ++i) f.Map.AppendColor(Grey(i));
    // The 257th colour is refused with an exception before the count changes.
    EXPECT_EQ(GIFErrorOf([&] { f.Map.AppendColor(vcl::clWhite); }), "Color table overflow");
    EXPECT_EQ(f.Map.EntryCount, 256);
}

TEST(GIFColorMap, FindColorDependsOnSorting) {
    const struct {
        bool sorted;
        int found;
    } rows[] = {{false, 7}, {true, 3}};
    for (const auto& r : rows) {
        MapFixture f;
        // The same colour sits at 3 and 7, which shows the direction of the search: the last match
        // wins in an unsorted table, the first in one flagged as sorted. Only the flag differs
        // between the rows; the colours themselves are in no order.
        for (int i = 0; i < 10; ++i) f.Map.AppendColor(i == 3 || i == 7 ? vcl::RGB(1, 2, 3) : Grey(100 + i));
        f.Map.SortedFlag = r.sorted;
        EXPECT_EQ(f.Map.FindColor(vcl::RGB(1, 2, 3)), r.found);
        EXPECT_EQ(f.Map.FindColor(vcl::RGB(9, 9, 9)), -1);
    }
}

TEST(GIFColorMap, AddColorOnceAndNotices) {
    MapFixture f;
    f.Map.AppendColor(vcl::RGB(10, 20, 30));
    // Armed after the setup append, so that only the calls below can drop the palette.
    f.Arm();
    EXPECT_EQ(f.Map.AddColorOnce(vcl::RGB(10, 20, 30)), 0);
    EXPECT_FALSE(f.Notified());
    EXPECT_EQ(f.Map.EntryCount, 1);
    // The palette is still planted from the Arm above, because finding an existing colour sent no
    // notice.
    EXPECT_EQ(f.Map.AddColorOnce(vcl::RGB(1, 1, 1)), 1);
    EXPECT_TRUE(f.Notified());
}

TEST(GIFColorMap, TopByteOfAColourIsIgnored) {
    MapFixture f;
    // The lowest byte is red and is stored first, then green and blue. The 0x7F on top is lost, so
    // ColorAt returns 0x332211.
    f.Map.AppendColor(static_cast<vcl::TColor>(0x7F332211));
    EXPECT_EQ(f.Map.Triplets[0], 0x11);
    EXPECT_EQ(f.Map.Triplets[1], 0x22);
    EXPECT_EQ(f.Map.Triplets[2], 0x33);
    EXPECT_EQ(f.Map.ColorAt(0), 0x332211);
}

TEST(GIFColorMap, RemoveColor) {
    // Removal at the end, the start and the middle, then one index beyond each end. Later entries
    // move down by one: removing 2 leaves 0, 1, 3, 4.
    const struct {
        int index;
        std::string error;
        std::vector<int> left;
    } rows[] = {{4, "", {0, 1, 2, 3}},
                {0, "", {1, 2, 3, 4}},
                {2, "", {0, 1, 3, 4}},
                {-1, "Invalid color index", {0, 1, 2, 3, 4}},
                {5, "Invalid color index", {0, 1, 2, 3, 4}}};
    for (const auto& r : rows) {
        MapFixture f;
        for (int i = 0; i < 5; ++i) f.Map.AppendColor(Grey(i));
        f.Map.SortedFlag = true;
        EXPECT_EQ(GIFErrorOf([&] { f.Map.RemoveColor(r.index); }), r.error);
        std::vector<int> left;
        for (int i = 0; i < f.Map.EntryCount; ++i) left.push_back(f.Map.ColorAt(i) & 0xFF);
        EXPECT_EQ(left, r.left);
        // A successful removal clears the sorted flag; a refused one leaves it set, just as it
        // leaves the entries.
        EXPECT_EQ(f.Map.SortedFlag, !r.error.empty());
        EXPECT_EQ(f.Map.EntryCapacity, 16);
    }
}

TEST(GIFColorMap, ColorAtOutsideTheTable) {
    MapFixture f;
    // The greys start at 1, so the first entry cannot be mistaken for black or zeroed memory.
    for (int i = 0; i < 16; ++i) f.Map.AppendColor(Grey(i + 1));
    // A bad index in a filled table is reported through the log, with the table as sender, and the
    // first entry is returned instead of an exception.
    EXPECT_EQ(f.Map.ColorAt(300), Grey(1));
    EXPECT_EQ(f.Log.Messages, std::vector<std::string>{"Invalid color index"});
    EXPECT_EQ(f.Log.Senders, std::vector<const void*>{&f.Map});
    MapFixture e;
    // With no first entry to fall back on, the same notice is followed by an exception.
    EXPECT_EQ(GIFErrorOf([&] { e.Map.ColorAt(0); }), "Color table is empty");
    EXPECT_EQ(e.Log.Messages, std::vector<std::string>{"Invalid color index"});
}

TEST(GIFColorMap, WriteTablePadsToAPowerOfTwo) {
    // The count is rounded up to a power of two, with two as the least, and each entry takes three
    // bytes: 5 colours become 8 entries, 24 bytes, and 129 become 256 entries, 768 bytes. An empty
    // table writes nothing at all.
    const struct {
        int count;
        size_t bytes;
    } rows[] = {{0, 0}, {1, 6}, {2, 6}, {3, 12}, {5, 24}, {129, 768}, {200, 768}, {256, 768}};
    for (const auto& r : rows) {
        MapFixture f;
        // Green and blue are never zero here, so real entries differ from the zero padding checked
        // below.
        for (int i = 0; i < r.count; ++i) f.Map.AppendColor(vcl::RGB(static_cast<uint8_t>(i), 7, 9));
        vcl::TMemoryStream m;
        f.Map.WriteTable(m);
        ASSERT_EQ(Contents(m).size(), r.bytes) << r.count;
        for (size_t i = static_cast<size_t>(r.count) * 3; i < r.bytes; ++i) EXPECT_EQ(Contents(m)[i], 0);
        if (r.count) {
            EXPECT_EQ(Contents(m)[1], 7);
        }
    }
}

TEST(GIFColorMap, ReadTable) {
    MapFixture f;
    f.Map.AppendColor(vcl::clWhite);
    f.Map.SortedFlag = true;
    vcl::TMemoryStream m;
    // Two entries need six bytes. The seventh must stay in the stream, which the position of 6
    // confirms.
    Fill(m, B({1, 2, 3, 4, 5, 6, 7}));
    // Reading replaces the old entry and clears the sorted flag, yet sends no change notice,
    // unlike the edits and imports in the other tests.
    f.Arm();
    f.Map.ReadTable(m, 2);
    EXPECT_EQ(f.Map.EntryCount, 2);
    EXPECT_EQ(f.Map.ColorAt(1), vcl::RGB(4, 5, 6));
    EXPECT_FALSE(f.Map.SortedFlag);
    EXPECT_FALSE(f.Notified());
    EXPECT_EQ(m.Position(), 6);
    // A short table is fatal and leaves the table empty.
    Fill(m, B({1, 2, 3, 4, 5}));
    EXPECT_EQ(GIFErrorOf([&] { f.Map.ReadTable(m, 2); }), "Premature end of data");
    EXPECT_EQ(f.Map.EntryCount, 0);
}

TEST(GIFColorMap, Imports) {
    // Palette: entries in order, flags dropped; an empty palette notifies nothing.
    {
        MapFixture f;
        vcl::TPaletteEntry e[3] = {{1, 2, 3, 4}, {5, 6, 7, 0}, {8, 9, 10, 2}};
        vcl::HPALETTE p = vcl::CreatePalette(e, 3);
        f.Arm();
        f.Map.LoadFromPalette(p);
        // The palette is deleted before the colours are checked, so the table must hold its own
        // copies.
        vcl::DeleteObject(p);
        EXPECT_TRUE(f.Notified());
        EXPECT_EQ(f.Map.EntryCount, 3);
        EXPECT_EQ(f.Map.ColorAt(2), vcl::RGB(8, 9, 10));
        vcl::HPALETTE empty = vcl::CreatePalette(nullptr, 0);
        // The three entries from before are still cleared by the empty palette, but no notice
        // tells the frame about it.
        f.Arm();
        f.Map.LoadFromPalette(empty);
        vcl::DeleteObject(empty);
        EXPECT_FALSE(f.Notified());
        EXPECT_EQ(f.Map.EntryCount, 0);
    }
    // Quads turn blue-green-red around.
    {
        MapFixture f;
        // Four bytes a colour, the last one dropped: 30, 20, 10, 99 becomes RGB(10, 20, 30).
        const uint8_t quads[8] = {30, 20, 10, 99, 3, 2, 1, 0};
        f.Map.LoadFromQuads(quads, 2);
        EXPECT_EQ(f.Map.ColorAt(0), vcl::RGB(10, 20, 30));
        EXPECT_EQ(f.Map.ColorAt(1), vcl::RGB(1, 2, 3));
    }
    // A bitmap's colour table; a 24-bit bitmap has none.
    {
        MapFixture f;
        vcl::TBitmap bmp8(2, 2, vcl::pf8bit);
        std::vector<vcl::TPaletteEntry> colors(256);
        for (int i = 0; i < 256; ++i)
            colors[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i), 0};
        bmp8.SetColors(colors);
        f.Map.LoadFromDIBColors(bmp8);
        EXPECT_EQ(f.Map.EntryCount, 256);
        EXPECT_EQ(f.Map.ColorAt(5), vcl::RGB(5, 0, 250));
        vcl::TBitmap bmp24(2, 2, vcl::pf24bit);
        // In contrast to an empty palette, a bitmap without a colour table both empties the map
        // and sends a notice.
        f.Arm();
        f.Map.LoadFromDIBColors(bmp24);
        EXPECT_TRUE(f.Notified());
        EXPECT_EQ(f.Map.EntryCount, 0);
    }
}

TEST(GIFColorMap, MakePalette) {
    MapFixture f;
    // An empty table yields null, not a palette without entries.
    EXPECT_EQ(f.Map.MakePalette(), nullptr);
    f.Map.AppendColor(vcl::RGB(1, 2, 3));
    f.Map.AppendColor(vcl::RGB(4, 5, 6));
    vcl::HPALETTE p = f.Map.MakePalette();
    ASSERT_NE(p, nullptr);
    // Room for more than the two entries, so the returned count comes from the palette and not
    // from the size asked for.
    vcl::TPaletteEntry e[4];
    ASSERT_EQ(vcl::GetPaletteEntries(p, 0, 4, e), 2);
    EXPECT_EQ(e[1], (vcl::TPaletteEntry{4, 5, 6, vcl::PC_NOCOLLAPSE}));
    // The handle from MakePalette belongs to the caller, who has to delete it.
    vcl::DeleteObject(p);
}

TEST(GIFColorMap, AssignCopiesCapacityAndClearsTheRest) {
    MapFixture src, dst;
    for (int i = 0; i < 40; ++i) src.Map.AppendColor(Grey(i + 1));
    // Fixes the capacity at 64 with 40 entries in use, leaving bytes 120 to 191 as the unused rest
    // that must be zero in the copy.
    src.Map.Reserve(64);
    src.Map.SortedFlag = true;
    dst.Map.AppendColor(vcl::clWhite);
    dst.Arm();
    dst.Map.Assign(&src.Map);
    EXPECT_TRUE(dst.Notified());
    EXPECT_EQ(dst.Map.EntryCapacity, 64);
    EXPECT_EQ(dst.Map.EntryCount, 40);
    EXPECT_TRUE(dst.Map.SortedFlag);
    for (size_t i = 40 * 3; i < 64 * 3; ++i) EXPECT_EQ(dst.Map.Triplets[i], 0);
    EXPECT_EQ(dst.Map.ColorAt(39), Grey(40));
    // An object of another class is refused with a conversion error.
    vcl::TStringList notATable;
    EXPECT_THROW(dst.Map.Assign(&notATable), vcl::EConvertError);
}

TEST(GIFColorMap, GlobalTableChangeDropsTheImagePalette) {
    TGIFImage image;
    image.GlobalColorMap()->AppendColor(vcl::clWhite);
    // The image builds the palette on demand and keeps the handle in CachedPalette, so the test
    // does not delete it.
    vcl::HPALETTE p = image.GetPalette();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(image.CachedPalette, p);
    // Any palette cached so far no longer matches the table, so the change must reset it to null.
    image.GlobalColorMap()->AppendColor(vcl::clBlack);
    EXPECT_EQ(image.CachedPalette, nullptr);
    NoticeLog log;
    log.Attach(image);
    // The table has two entries, so 9 is out of range. Only the notice matters here: it must name
    // the global table as its sender.
    image.GlobalColorMap()->ColorAt(9);
    EXPECT_EQ(log.Senders, std::vector<const void*>{image.GlobalColorMap()});
}
