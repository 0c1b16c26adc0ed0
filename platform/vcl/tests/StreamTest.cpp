#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "vcl/Classes.h"

using namespace vcl;

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream m;
    m.WriteBuffer("abcdef", 6);
    EXPECT_EQ(m.Size(), 6);
    m.SetPosition(4);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 2);
    EXPECT_STREQ(buf, "ef");
    EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
    m.SetSize(2);
    EXPECT_EQ(m.Position(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 2), "ab");
    struct Seek { int64_t first; TSeekOrigin origin; int64_t second, expect; };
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
    m.SetPosition(INT64_MAX);
    EXPECT_THROW(m.WriteBuffer("x", 1), EWriteError);
    EXPECT_EQ(m.Size(), 2);
    struct Case { int64_t count, copied; };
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
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent-dir/x\".", 0), 0u);
    }
    EXPECT_THROW(TFileStream("/nonexistent-dir/x", fmCreate), EFCreateError);
}

TEST(Streams, ShortWriteRaises) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    TFileStream f("/dev/full", fmOpenWrite);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
}

TEST(StringList, TextUsesCrLfAndLoadingAcceptsEveryLineBreak) {
    TStringList l;
    l.SetText("one\r\ntwo\nthree\rfour");
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l[3], "four");
    EXPECT_EQ(l.Text(), "one\r\ntwo\r\nthree\r\nfour\r\n");
    EXPECT_EQ(l.IndexOf("TWO"), 1);
    EXPECT_THROW(l[4], EListError);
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
