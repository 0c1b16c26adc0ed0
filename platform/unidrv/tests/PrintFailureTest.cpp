// Jobs that must fail, and fail saying why: every one exits non-zero and
// starts no converter, and one that fails before its first page leaves the
// last document's page list and page files exactly as they were.
#include "PrintJob.h"

#include <cups/raster.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>

namespace {

using printjob::RunJob;
using printjob::RunResult;
using testfiles::Exists;

// Two pages, with a line of text on standard output before, between and
// after them, as many documents print.
const char* kChattyDocument = R"(%!PS-Adobe-3.0
(Page 1 of 2) = flush
<< /PageSize [612 792] >> setpagedevice
0.9 0.2 0.1 setrgbcolor 72 600 200 120 rectfill
showpage
(Page 2 of 2) = flush
0.1 0.5 0.9 setrgbcolor 300 300 100 0 360 arc fill
showpage
(done) = flush
)";

// The size the installed CUPS header gives the struct; the raster test steps over whole page
// headers with it and takes field positions from offsetof on the same struct, so no layout is
// written out by hand.
constexpr size_t kHeaderSize = sizeof(cups_page_header2_t);

// Reads a 32-bit header field in the host's byte order. It goes through memcpy because a header's
// position in the string need not be aligned for uint32_t. Nothing checks bounds: header + offset
// + 4 must lie within the stream.
uint32_t Field(const std::string& raster, size_t header, size_t offset) {
    uint32_t v;
    std::memcpy(&v, raster.data() + header + offset, 4);
    return v;
}

// Takes the stream by value, so the caller's copy stays intact for the next case. Four bytes
// replace four bytes, so the length and every later offset stay as they were.
std::string Patch(std::string raster, size_t header, size_t offset, uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    return raster.replace(header + offset, 4, bytes, 4);
}

// Hands on the float's bit pattern, not its converted value: 1e30f as a number would not fit a
// uint32_t at all.
std::string PatchFloat(std::string raster, size_t header, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return Patch(std::move(raster), header, offset, bits);
}

class PrintFailure : public printjob::PrintJobTest {
protected:
    void SetUp() override {
        PrintJobTest::SetUp();
        testfiles::WriteText(root + "chatty.ps", kChattyDocument);
    }
    // The last document's pages, which a job failing before its first page
    // must not touch.
    void LeaveLastDocument() {
        // Page list lines end in CR LF, the last one too; ExpectLastDocument compares the list
        // byte for byte. The page files hold plain text instead of bitmaps, so a page written over
        // one of them is sure to show.
        testfiles::WriteText(Temp("docfiles.dat"), Temp("f_1.bmp") + "\r\n" + Temp("f_2.bmp") + "\r\n");
        testfiles::WriteText(Temp("f_1.bmp"), "the last document's page 1");
        testfiles::WriteText(Temp("f_2.bmp"), "the last document's page 2");
    }
    // The stand-in converter names the case that started it, so that one wait
    // at the end covers every case of a table.
    void TagConverter(const std::string& tag) {
        testfiles::WriteText(install + "convert", "#!/bin/sh\necho '" + tag + "' >> '" + root + "starts'\n");
    }
    void ExpectNoConverterStarted() { EXPECT_EQ(Starts(), ""); }
    void ExpectLastDocument() {
        EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), Temp("f_1.bmp") + "\r\n" + Temp("f_2.bmp") + "\r\n");
        EXPECT_EQ(testfiles::ReadText(Temp("f_1.bmp")), "the last document's page 1");
        EXPECT_EQ(testfiles::ReadText(Temp("f_2.bmp")), "the last document's page 2");
        // The planted document has two pages, so a third page file could only come from the failed
        // job.
        EXPECT_FALSE(Exists(Temp("f_3.bmp")));
    }
};

// The document's own text must come out among the job's messages and not among the page data. Both
// pages in the list show that the text between them did not end the document early.
TEST_F(PrintFailure, TextADocumentPrintsIsNoEndOfItsPages) {
    RunResult r = RunJob({Printer(), root + "chatty.ps"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Starts(), "0\n");
    EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), Temp("f_1.bmp") + "\r\n" + Temp("f_2.bmp") + "\r\n");
    EXPECT_NE(r.errors.find("Page 2 of 2"), std::string::npos) << r.errors;
}

// Makes one good two-page stream, then damages copies of it at computed offsets.
TEST_F(PrintFailure, ADamagedRasterStreamFailsTheJob) {
    const std::string raster = RasterOf(root + "chatty.ps");
    // A CUPS raster stream opens with a 4-byte sync word, and the first page header follows it.
    const size_t first = 4;
    // The second header follows the first page's rows, bytes per line times height. With 2550
    // bytes per line and 1100 rows it lies 2,805,000 bytes after the end of the first header. The
    // size_t operand makes the product size_t too, so it is not cut to 32 bits.
    const size_t second = first + kHeaderSize +
                          size_t{Field(raster, first, offsetof(cups_page_header2_t, cupsBytesPerLine))} *
                              Field(raster, first, offsetof(cups_page_header2_t, cupsHeight));
    // The cuts and patches below need a whole second header. substr with a count past the end
    // returns the full stream, which would quietly turn a damaged case into a good one.
    ASSERT_GT(raster.size(), second + kHeaderSize);
    const size_t width = offsetof(cups_page_header2_t, cupsWidth);
    const size_t bytesPerLine = offsetof(cups_page_header2_t, cupsBytesPerLine);
    // The captured count follows from where the damage lies. Text after the last page leaves both
    // pages whole, so it is 2, and the 12 extra bytes are refused as page 3. A cut at second + 1
    // leaves a single header byte, which must not pass for a normal end after page 1.
    struct Case {
        const char* name;
        // A std::string, since raster data holds zero bytes that would end a C string.
        std::string stream;
        int captured;  // pages in the new page list; -1: the job failed before its first page
        // Must follow "ERROR: " directly, but may be just the beginning: "raster page 2:" accepts
        // whatever reason comes after it.
        const char* message;
    } cases[] = {
        {"cut inside the second page's header", raster.substr(0, second + 100), 1,
         "raster page 2: the stream ends inside the page header"},
        {"cut at the second page's header's first byte", raster.substr(0, second + 1), 1, "raster page 2:"},
        {"cut in the second page's rows", raster.substr(0, second + kHeaderSize + 5000), 1, "page 2:"},
        {"text after the last page", raster + "Page 2 of 2\n", 2, "raster page 3:"},
        {"second page's bytes per line patched", Patch(raster, second, bytesPerLine, 850 * 3 + 3), 1, "raster page 2:"},
        {"second page's width 0xFFFFFFFF", Patch(raster, second, width, 0xFFFFFFFF), 1, "raster page 2:"},
        {"first page's bytes per line patched", Patch(raster, first, bytesPerLine, 850 * 3 + 3), -1, "raster page 1:"},
        {"first page's width 0xFFFFFFFF", Patch(raster, first, width, 0xFFFFFFFF), -1, "raster page 1:"},
        {"first page's page size beyond any integer",
         PatchFloat(raster, first, offsetof(cups_page_header2_t, cupsPageSize), 1e30f), -1,
         "raster page 1: a page size"},
        {"cut inside the first page's header", raster.substr(0, first + 200), -1,
         "raster page 1: the stream ends inside the page header"},
        {"no page", raster.substr(0, first), -1, "the document has no pages"},
        {"empty", "", -1, "the raster stream is empty"},
        {"not raster", "%!PS\n(hello) show showpage\n", -1, "the document is not a CUPS raster stream"},
    };
    for (const Case& c : cases) {
        for (bool fromStdin : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (fromStdin ? ", from standard input" : ""));
            TagConverter(c.name);
            // Planted anew for each run, because a case that captures pages replaces the list and
            // page files.
            LeaveLastDocument();
            testfiles::WriteText(root + "in.ras", c.stream);
            // The argument order of a CUPS filter: job id, user, title, copies, options, then an
            // optional file. Without the file the filter reads standard input.
            std::vector<std::string> argv = {Printer(), "42", "user", "doc", "1", ""};
            int in = -1;
            if (fromStdin)
                in = open((root + "in.ras").c_str(), O_RDONLY | O_CLOEXEC);
            else
                argv.push_back(root + "in.ras");
            RunResult r = RunJob(argv, in);
            if (in >= 0) close(in);
            EXPECT_EQ(r.status, 1) << r.errors;
            EXPECT_NE(r.errors.find(std::string("ERROR: ") + c.message), std::string::npos) << r.errors;
            if (c.captured < 0) {
                ExpectLastDocument();
            } else {
                // The pages before the damage were captured as pages; nothing after.
                std::string list;
                // With one page captured the list is the f_1.bmp line alone, so the planted
                // two-line list must have been replaced, not kept or added to.
                for (int p = 1; p <= c.captured; ++p) list += Temp("f_" + std::to_string(p) + ".bmp") + "\r\n";
                EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), list);
            }
        }
    }
    ExpectNoConverterStarted();
}

// Each cause says what it is, and nothing else: a Ghostscript the host
// stopped itself is not reported as failing to render.
TEST_F(PrintFailure, ADocumentThatCannotBePrintedSaysWhyAndLeavesTheLastDocument) {
    // An empty folder: as the whole PATH it hides any gs the host has.
    mkdir((root + "nogs").c_str(), 0700);
    // The page size case is given in points and reported in dots, 100 to the inch: 15724 * 100 /
    // 72 rounds to 21839, and 23590 gives 32764.
    struct Case {
        const char* name;
        std::string content;
        // Looked for anywhere in the output, since some of these are only the end of a sentence.
        const char* message;
        std::string path;  // PATH for the job, when not the test's own
    } cases[] = {
        {"a text file", "Dear printer,\nplease print this.\n", "is neither a PDF nor a PostScript document", ""},
        {"an image", "\x89PNG\r\n\x1a\n", "is neither a PDF nor a PostScript document", ""},
        {"an empty file", "", "is empty", ""},
        {"no Ghostscript", kChattyDocument, "Ghostscript (gs) is not installed or not on PATH", root + "nogs"},
        {"a page beyond the largest paper", "%!PS\n<< /PageSize [15724 23590] >> setpagedevice showpage\n",
         "page 1 is 21839 x 32764 dots, larger than the printer's largest paper (1667 x 1803 dots)", ""},
        {"no page", "%!PS-Adobe-3.0\n%%EOF\n", "the document has no pages", ""},
        {"a PostScript error", "%!PS\n/undefinedthing load\n", "Ghostscript could not render the document", ""},
        {"a PDF with nothing in it", "%PDF-1.4\nbroken\n", "the document has no pages", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagConverter(c.name);
        LeaveLastDocument();
        testfiles::WriteText(root + "doc", c.content);
        std::vector<std::string> argv = {Printer(), root + "doc"};
        // The command becomes env, PATH=..., printer, document, so the changed PATH reaches the
        // job without altering the test's own environment.
        if (!c.path.empty()) argv.insert(argv.begin(), {"/usr/bin/env", "PATH=" + c.path});
        RunResult r = RunJob(argv);
        EXPECT_EQ(r.status, 1) << r.errors;
        EXPECT_NE(r.errors.find(std::string("ERROR: ")), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        // One cause, one message.
        EXPECT_EQ(r.errors.find("ERROR: "), r.errors.rfind("ERROR: ")) << r.errors;
        // The caller handed over a document, not a raster stream, so a complaint about the stream
        // would hide the real cause.
        EXPECT_EQ(r.errors.find("not a CUPS raster stream"), std::string::npos) << r.errors;
        ExpectLastDocument();
    }
    ExpectNoConverterStarted();
}

}  // namespace
