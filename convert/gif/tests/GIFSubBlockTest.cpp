// The sub-block writer: block boundaries, the bytes written at each moment,
// and the stream operations it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "GIFEncoder.h"

namespace {

// Splits sub-block output into the sizes of its blocks; fails on a
// malformed stream (a size byte that overruns the data).
std::vector<int> BlockSizes(const std::vector<uint8_t>& Bytes) {
    // Both expectations are non-fatal, yet the walk still ends on bad input: a zero size byte
    // moves on by one, and an overrunning size carries i past the end. A zero counts as an error
    // because the tests expect no terminator from the writer.
    std::vector<int> sizes;
    size_t i = 0;
    while (i < Bytes.size()) {
        const int n = Bytes[i];
        EXPECT_GT(n, 0) << "an empty block at " << i;
        EXPECT_LE(i + 1 + n, Bytes.size()) << "a block overruns the data at " << i;
        sizes.push_back(n);
        i += 1 + static_cast<size_t>(n);
    }
    return sizes;
}

// Strips the size bytes and joins what they cover. The copied range comes straight from the size
// byte, so the input must consist of whole blocks.
std::vector<uint8_t> Payload(const std::vector<uint8_t>& Bytes) {
    std::vector<uint8_t> data;
    size_t i = 0;
    while (i < Bytes.size()) {
        const size_t n = Bytes[i];
        data.insert(data.end(), Bytes.begin() + static_cast<long>(i + 1), Bytes.begin() + static_cast<long>(i + 1 + n));
        i += 1 + n;
    }
    return data;
}

TEST(GIFWriter, BlocksForByteCounts) {
    struct Row {
        int Count;
        int Chunk;  // bytes per Write call; 1 means WriterByte
        std::vector<int> Sizes;
        // Size bytes count here too: a block goes out as soon as its 255th byte arrives, so 255
        // bytes already give 256 in the target. With 1000 bytes, three full blocks make 768 and
        // the other 235 wait for Close.
        size_t WrittenBeforeClose;
    };
    const Row rows[] = {
        {0, 1, {}, 0},
        {1, 1, {1}, 0},
        {254, 1, {254}, 0},
        {255, 1, {255}, 256},
        {255, 255, {255}, 256},
        {256, 1, {255, 1}, 256},
        {256, 100, {255, 1}, 256},
        {509, 7, {255, 254}, 256},
        {510, 300, {255, 255}, 512},
        {511, 511, {255, 255, 1}, 512},
        {1000, 13, {255, 255, 255, 235}, 768},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.Count << " bytes in writes of " << r.Chunk);
        std::vector<uint8_t> data(static_cast<size_t>(r.Count));
        // The pattern repeats after 256 bytes, one more than a block holds, so a lost, doubled or
        // shifted block changes the payload instead of matching by chance.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        vcl::TMemoryStream target;
        {
            TGIFWriter writer(target);
            for (int done = 0; done < r.Count;) {
                // The last piece is cut to what is left: 1000 bytes in writes of 13 end with one
                // of 12.
                const int n = std::min(r.Chunk, r.Count - done);
                if (r.Chunk == 1)
                    WriterByte(writer, data[static_cast<size_t>(done)]);
                else
                    EXPECT_EQ(writer.Write(data.data() + done, n), n);
                done += n;
            }
            EXPECT_EQ(static_cast<size_t>(target.Size()), r.WrittenBeforeClose);
            // Every write sets the flag and every block written clears it.
            if (r.Chunk == 1) {
                // A remainder modulo 255 means bytes are still buffered: 255 leaves none, 256
                // leaves one.
                EXPECT_EQ(writer.Pending(), r.Count % 255 != 0);
            }
            writer.Close();
        }
        // The writer's scope has ended, so its destructor has run after Close. Matching sizes
        // therefore also show that destruction does not write the last block a second time.
        EXPECT_EQ(BlockSizes(target.Bytes()), r.Sizes);
        EXPECT_EQ(Payload(target.Bytes()), data);
    }
}

TEST(GIFWriter, DestroyWritesThePartialBlock) {
    vcl::TMemoryStream target;
    {
        // Close is left out on purpose. The inner scope makes the destructor run before the target
        // is compared.
        TGIFWriter writer(target);
        const uint8_t bytes[3] = {1, 2, 3};
        writer.Write(bytes, 3);
        EXPECT_EQ(target.Size(), 0);
    }
    EXPECT_EQ(target.Bytes(), (std::vector<uint8_t>{3, 1, 2, 3}));
}

// Every operation but writing through TGIFWriter raises the class library's
// base exception (not the GIF unit's own) with one text.
TEST(GIFWriter, RefusedOperations) {
    vcl::TMemoryStream target;
    TGIFWriter writer(target);
    // The base stream refuses Write as well, which is why that row uses bare: on the writer itself
    // Write is the permitted operation.
    TGIFStream bare(target);
    uint8_t buf[4] = {};
    const std::pair<const char*, std::function<void()>> rows[] = {
        {"Position", [&] { (void)writer.Position(); }},  {"Size", [&] { (void)writer.Size(); }},
        {"SetPosition", [&] { writer.SetPosition(0); }}, {"Seek", [&] { writer.Seek(0, vcl::TSeekOrigin::soEnd); }},
        {"Read", [&] { writer.Read(buf, 1); }},          {"SetSize", [&] { writer.SetSize(0); }},
        {"bare Write", [&] { bare.Write(buf, 1); }},     {"bare Read", [&] { bare.Read(buf, 1); }},
        {"bare Size", [&] { (void)bare.Size(); }},
    };
    for (const auto& [name, op] : rows) {
        SCOPED_TRACE(name);
        try {
            op();
            ADD_FAILURE() << "no exception";
        } catch (const GIFException&) {
            ADD_FAILURE() << "raised as GIFException";
        } catch (const vcl::Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid stream operation");
        }
    }
    // The refused calls, the bare Write among them, must leave no byte behind.
    EXPECT_EQ(target.Size(), 0);
}

// A target that takes only so many bytes and then accepts less than asked.
class TShortStream : public vcl::TMemoryStream {
public:
    explicit TShortStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Write(const void* Buffer, int64_t Count) override {
        // The limit applies to the total size, not to a single call. With a limit of 100 and
        // nothing stored, a request for 256 bytes stores 100 and returns 100; the next one returns
        // 0.
        const int64_t n = std::min(Count, FLimit - Size());
        return n <= 0 ? 0 : vcl::TMemoryStream::Write(Buffer, n);
    }

private:
    int64_t FLimit;
};

TEST(GIFWriter, ShortTargetRaisesWriteError) {
    struct Row {
        int64_t Limit;
        int Count;
        bool RaisesInWrite;
        bool RaisesInClose;
    };
    const Row rows[] = {
        {0, 300, true, false}, {100, 300, true, false}, {256, 300, false, true}, {300, 10, false, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "limit " << r.Limit << ", " << r.Count << " bytes");
        TShortStream target(r.Limit);
        std::vector<uint8_t> data(static_cast<size_t>(r.Count), 0x5A);
        // Declared after target so that it is destroyed first, while the stream it writes to still
        // exists.
        TGIFWriter writer(target);
        if (r.RaisesInWrite) {
            EXPECT_THROW(writer.Write(data.data(), r.Count), vcl::EWriteError);
            // The writer is destroyed here with its target still full, so this row also needs a
            // destructor that lets no exception out, which would terminate the program.
            continue;
        }
        writer.Write(data.data(), r.Count);
        if (r.RaisesInClose)
            EXPECT_THROW(writer.Close(), vcl::EWriteError);
        else
            EXPECT_NO_THROW(writer.Close());
    }
}

}  // namespace
