/*
 * Checks the memory stream, the file stream and the string list on real files, devices and pipes.
 * The memory stream is tested first on its own, because it later serves as the model: the last
 * test sends the same random operations to it and to a file stream and compares the two after each
 * step. Between them come the file stream's refusals and error texts, and a count of system calls
 * showing that small reads go through a buffer. The tests share no objects, but the special files
 * and the call counter tie them to Linux.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "Watchdog.h"
#include "vcl/Classes.h"

using namespace vcl;

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    m.SetPosition(4);
    char buf[8] = {};
    // Read may return less than asked: from position 4 of 6 only two bytes are left. ReadBuffer
    // insists on the full count and throws.
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
    m.SetSize(2);
    // Shrinking pulls the position back to the new end, here from 6 to 2.
    EXPECT_EQ(m.Position(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 2), "ab");
    struct Seek {
        int64_t first;
        TSeekOrigin origin;
        int64_t second, expect;
    };
    // Targets are held between 0 and INT64_MAX instead of overflowing. From 1, a step of -5 gives
    // 0; from the end at 2, adding INT64_MAX stays at INT64_MAX; INT64_MAX plus INT64_MIN is -1
    // and gives 0. A position past the end is allowed, and reading there returns nothing.
    const Seek seeks[] = {
        {1, TSeekOrigin::soCurrent, -5, 0},
        {INT64_MAX, TSeekOrigin::soCurrent, INT64_MAX, INT64_MAX},
        {0, TSeekOrigin::soEnd, INT64_MAX, INT64_MAX},
        {INT64_MAX, TSeekOrigin::soCurrent, INT64_MIN, 0},
    };
    for (const auto& c : seeks) {
        SCOPED_TRACE(c.second);
        m.SetPosition(c.first);
        EXPECT_EQ(m.Seek(c.second, c.origin), c.expect);
        EXPECT_EQ(m.Read(buf, 1), c.expect < m.Size() ? 1 : 0);
    }
    // One byte written here would end beyond the largest 64-bit position, so the write must fail
    // and leave the size alone.
    m.SetPosition(INT64_MAX);
    EXPECT_THROW(m.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(m.Size(), 2);
    struct Case {
        int64_t count, copied;
    };
    // A count of 0 means the whole source, here two bytes, and a negative count copies nothing.
    const Case copies[] = {{0, 2}, {1, 1}, {-1, 0}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.count);
        TMemoryStream to;
        m.SetPosition(0);
        EXPECT_EQ(to.CopyFrom(m, c.count), c.copied);
        EXPECT_EQ(to.Size(), c.copied);
    }
}

TEST(Streams, FileStreamErrorsCarryTheirTexts) {
    try {
        TFileStream f("/nonexistent-dir/x", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // rfind with position 0 tests for a prefix, so whatever follows the quoted name is left
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent-dir/x\".", 0), 0u);
    }
    EXPECT_THROW(TFileStream("/nonexistent-dir/x", fmCreate), EFCreateError);
}

// A FIFO or a device planted under a file's name would hang a read (or a
// write nobody reads) or hand back something that is not the file; a NUL in
// the name would open a shorter path. All are refused with the open or
// create error, before anything is read, written or created.
TEST(Streams, FileStreamOpensOnlyRegularFiles) {
    const std::string dir = testfiles::TempDir("filestream");
    const std::string fifo = dir + "fifo", file = dir + "file", missing = dir + "new";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testfiles::WriteText(file, "abc");
    // The NUL is added as a counted string, because a literal containing it would be cut there
    // when converted.
    const std::string cutFile = file + std::string(1, '\0') + "more";
    const std::string cutMissing = missing + std::string(1, '\0') + "more";
    struct Case {
        std::string name;
        uint16_t mode;
        bool opens;
    };
    // /dev/full is the one device here that opens, and ShortWriteRaises needs it; /dev/null is
    // refused.
    const Case cases[] = {
        {file, fmOpenRead, true},         {file, fmOpenReadWrite, true},     {"/dev/full", fmOpenWrite, true},
        {fifo, fmOpenRead, false},        {fifo, fmOpenWrite, false},        {fifo, fmOpenReadWrite, false},
        {fifo, fmCreate, false},          {dir, fmOpenRead, false},          {dir, fmCreate, false},
        {"/dev/null", fmOpenRead, false}, {"/dev/null", fmCreate, false},    {cutFile, fmOpenRead, false},
        {cutFile, fmOpenWrite, false},    {cutFile, fmOpenReadWrite, false}, {cutFile, fmCreate, false},
        {cutMissing, fmCreate, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.c_str()
                                        << (c.name.size() > std::strlen(c.name.c_str()) ? " (NUL)" : "") << " mode "
                                        << std::hex << c.mode);
        // Opening a FIFO normally blocks until the other end is opened, so the watchdog is there
        // for a case that hangs instead of throwing.
        testfiles::TWatchdog watchdog("opening " + std::string(c.name.c_str()));
        if (c.opens) {
            EXPECT_NO_THROW(TFileStream(c.name, c.mode));
            continue;
        }
        // c_str ends at the NUL, so for the cut names the message is expected to quote only the
        // part before it.
        const std::string expect =
            std::string(c.mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + c.name.c_str() + "\".";
        try {
            TFileStream f(c.name, c.mode);
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError& e) {
            // Each handler also checks the mode: fmCreate must raise the create error and the
            // other modes the open error.
            EXPECT_NE(c.mode, fmCreate);
            EXPECT_EQ(std::string(e.what()).rfind(expect, 0), 0u) << e.what();
        } catch (const EFCreateError& e) {
            EXPECT_EQ(c.mode, fmCreate);
            EXPECT_EQ(std::string(e.what()).rfind(expect, 0), 0u) << e.what();
        }
    }
    // Nothing was created or cut short under the names the NUL would have left.
    EXPECT_EQ(testfiles::ReadText(file), "abc");
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
    struct stat st;
    // The path must still be a FIFO, so a refused fmCreate hasn't replaced it with a regular file.
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Streams, ShortWriteRaises) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    // Linux lets this device be opened for writing but fails each write as if the disk were full.
    TFileStream f("/dev/full", fmOpenWrite);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
}

TEST(StringList, TextUsesCrLfAndLoadingAcceptsEveryLineBreak) {
    TStringList l;
    l.SetText("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l[3], "four");
    // Text ends each line with CR LF, including the last, which had no break when it was set.
    // Loading that file again must not yield a fifth, empty line, which the comparison of the
    // items below checks.
    EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
    EXPECT_EQ(l.IndexOf("TWO"), 1);
    EXPECT_THROW(l[4], EListError);
    // mkstemp replaces the X's in place, so this must be a writable array. It also creates and
    // opens the file; the descriptor is closed because the list works by name.
    char tmpl[] = "/tmp/sltestXXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    l.SaveToFile(tmpl);
    TStringList back;
    back.LoadFromFile(tmpl);
    EXPECT_EQ(back.Items(), l.Items());
    unlink(tmpl);
}

namespace {

// Read system calls this process has made so far.
int64_t ReadCalls() {
    const std::string io = testfiles::ReadText("/proc/self/io");
    const size_t at = io.find("syscr:");
    EXPECT_NE(at, std::string::npos) << io;
    // 6 is the length of "syscr:", and atoll skips the blank before the number. Reading this file
    // costs a few calls itself, which the limit of 100 below has to absorb.
    return at == std::string::npos ? 0 : std::atoll(io.c_str() + at + 6);
}

}  // namespace

// Readers of small blocks ask a file stream for a byte at a time; that must
// not cost a system call per byte.
TEST(Streams, FileStreamReadsSmallPiecesThroughABuffer) {
    testfiles::TTempFolder dir;
    const std::string path = dir.File("bytes");
    std::vector<uint8_t> bytes(200000);
    // i * 7 alone repeats every 256 bytes; the slowly growing second term breaks that, so data
    // taken from the wrong buffer offset doesn't match by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    testfiles::WriteBytes(path, bytes);
    TFileStream f(path, fmOpenRead);
    const int64_t before = ReadCalls();
    std::vector<uint8_t> back;
    uint8_t b = 0;
    while (f.Read(&b, 1) == 1) {
        back.push_back(b);
        // As the GIF reader does: where am I, how long is it, a step back and on.
        if (back.size() % 97 == 0) {
            EXPECT_EQ(f.Position(), static_cast<int64_t>(back.size()));
            EXPECT_EQ(f.Size(), static_cast<int64_t>(bytes.size()));
            // The step back and the repeated read leave the position where it was. This happens
            // about 2060 times, so a Seek that threw the buffer away each time would break the
            // limit on calls.
            f.Seek(-1, TSeekOrigin::soCurrent);
            ASSERT_EQ(f.Read(&b, 1), 1);
        }
    }
    const int64_t calls = ReadCalls() - before;
    EXPECT_TRUE(back == bytes);
    EXPECT_LT(calls, 100);
}

// Reads, writes, seeks from every origin and size changes in any order give
// what a memory stream gives, and the file holds what the memory holds.
TEST(Streams, FileStreamAgreesWithAMemoryStream) {
    testfiles::TTempFolder dir;
    const std::string path = dir.File("mixed");
    std::vector<uint8_t> seed(150000);
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(i ^ (i >> 9));
    testfiles::WriteBytes(path, seed);
    TFileStream f(path, fmOpenReadWrite);
    TMemoryStream m;
    m.WriteBuffer(seed.data(), static_cast<int64_t>(seed.size()));
    m.SetPosition(0);
    // The fixed start makes the sequence the same on each run, so a failing step number can be
    // reproduced.
    uint32_t rng = 12345;
    auto next = [&rng](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so the result is taken from the higher
        // ones. It lies in 0 to n - 1, and n must not be 0; that is why the calls below add to a
        // size that may be 0.
        return (rng >> 8) % n;
    };
    std::vector<uint8_t> a(200000), b(200000);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // Mostly small reads, some larger than the buffer.
        const int64_t count = next(10) == 0 ? 70000 + next(60000) : next(300);
        switch (next(8)) {
        case 0:
        case 1:
        case 2: {
            const int64_t got = m.Read(a.data(), count);
            ASSERT_EQ(f.Read(b.data(), count), got);
            ASSERT_EQ(std::memcmp(a.data(), b.data(), static_cast<size_t>(got)), 0);
            break;
        }
        case 3:
            for (int64_t i = 0; i < count; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(next(256));
            ASSERT_EQ(f.Write(a.data(), count), m.Write(a.data(), count));
            break;
        case 4: {
            // The target can lie up to 99 bytes past the end, so a later write may have to bridge
            // a gap, and both streams must do so alike.
            const int64_t to = static_cast<int64_t>(next(static_cast<uint32_t>(m.Size() + 100)));
            ASSERT_EQ(f.Seek(to, TSeekOrigin::soBeginning), m.Seek(to, TSeekOrigin::soBeginning));
            break;
        }
        case 5: {
            // The step never leads below 0: from position 300 it ranges from -300 to 1699, and
            // from 1000 on it is -1000 to 999.
            const int64_t by = static_cast<int64_t>(next(2000)) - std::min<int64_t>(m.Position(), 1000);
            ASSERT_EQ(f.Seek(by, TSeekOrigin::soCurrent), m.Seek(by, TSeekOrigin::soCurrent));
            break;
        }
        case 6: {
            const int64_t back = -static_cast<int64_t>(next(static_cast<uint32_t>(m.Size() + 1)));
            ASSERT_EQ(f.Seek(back, TSeekOrigin::soEnd), m.Seek(back, TSeekOrigin::soEnd));
            break;
        }
        default:
            if (next(4) == 0) {
                const int64_t size = static_cast<int64_t>(next(200000));
                f.SetSize(size);
                m.SetSize(size);
            }
            break;
        }
        ASSERT_EQ(f.Position(), m.Position());
        ASSERT_EQ(f.Size(), m.Size());
    }
    TMemoryStream onDisk;
    // The file stream is still open here, so its writes must have reached the file without waiting
    // for it to be closed.
    onDisk.LoadFromFile(path);
    EXPECT_TRUE(onDisk.Bytes() == m.Bytes());
}
