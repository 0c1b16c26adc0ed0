// Printing as a new user would: a real document through paperlark-print,
// Ghostscript and the driver module into a temporary install folder, with a
// stand-in converter that only records that it was started.
#include "win32/Mutex.h"
#include "PageFile.h"
#include "win32/Spawn.h"

#include <gtest/gtest.h>

#include "PrintJob.h"
#include "TestFiles.h"
#include "TestProcess.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The pages differ in height so that a size carried over from the first would show: at 100 dpi,
// 792 points make 1100 rows and 1008 make 1400. Both are 850 dots wide.
const char* kDocument = R"(%!PS-Adobe-3.0
%%Pages: 2
%%Page: 1 1
<< /PageSize [612 792] >> setpagedevice
0.9 0.2 0.1 setrgbcolor 72 600 200 120 rectfill
0.1 0.5 0.9 setrgbcolor 300 300 100 0 360 arc fill
0 setgray /Helvetica findfont 36 scalefont setfont 72 700 moveto (Paperlark page one) show
showpage
%%Page: 2 2
<< /PageSize [612 1008] >> setpagedevice
0.2 0.7 0.3 setrgbcolor 50 50 moveto 545 950 lineto 8 setlinewidth stroke
0 0 0.6 setrgbcolor /Times-Roman findfont 48 scalefont setfont 80 400 moveto (Second page) show
showpage
%%EOF
)";

// A4 is 826.4 dots wide at 100 dpi: Ghostscript makes 826 of it, the
// printer description 827. Its 1169.4 rows put every rule at a fraction of
// a row.
const char* kA4Document = R"(%!PS-Adobe-3.0
<< /PageSize [595 842] >> setpagedevice
0.2 0.7 0.3 setrgbcolor 50 50 moveto 545 792 lineto 8 setlinewidth stroke
0 0 0.6 setrgbcolor /Times-Roman findfont 48 scalefont setfont 80 400 moveto (An A4 page) show
1 0 0 setrgbcolor 560 0 35 842 rectfill
0 setgray 1 setlinewidth 0 50 800 { dup 10 exch moveto 500 exch lineto stroke } for
showpage
)";

using printjob::RunJob;
using printjob::RunResult;

// Ghostscript's own rendering of one page: rows top first, B,G,R.
struct GsPage {
    int width = 0, height = 0;
    std::string rows;  // width * 3 bytes per row
};

// A header field of a PPM file from `at` on, past blanks and comments.
int PpmNumber(const std::string& b, size_t* at) {
    for (;;) {
        while (*at < b.size() && std::isspace(static_cast<unsigned char>(b[*at]))) ++*at;
        if (*at >= b.size() || b[*at] != '#') break;
        *at = b.find('\n', *at);
        if (*at == std::string::npos) *at = b.size();
    }
    int v = 0;
    while (*at < b.size() && std::isdigit(static_cast<unsigned char>(b[*at]))) v = v * 10 + (b[(*at)++] - '0');
    return v;
}

// Ghostscript's own 100-dpi rendering, from its ppmraw device as a user would
// ask for it.
std::vector<GsPage> RenderWithGs(const std::string& doc, const std::string& dir) {
    EXPECT_TRUE(testfiles::HavePeer("gs"));
    const testfiles::TRunResult r =
        testfiles::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r100",
                               "-sOutputFile=" + dir + "gs-%d.ppm", doc});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    std::vector<GsPage> pages;
    for (int n = 1; testfiles::Exists(dir + "gs-" + std::to_string(n) + ".ppm"); ++n) {
        const std::string b = testfiles::ReadText(dir + "gs-" + std::to_string(n) + ".ppm");
        EXPECT_EQ(b.substr(0, 2), "P6");
        size_t at = 2;
        GsPage p;
        p.width = PpmNumber(b, &at);
        p.height = PpmNumber(b, &at);
        EXPECT_EQ(PpmNumber(b, &at), 255);
        ++at;
        EXPECT_EQ(b.size() - at, size_t(p.width) * p.height * 3);
        p.rows = b.substr(at);
        for (size_t i = 0; i + 2 < p.rows.size(); i += 3) std::swap(p.rows[i], p.rows[i + 2]);
        pages.push_back(p);
    }
    return pages;
}

// The page file the driver must leave for a page gs renders as `gs`, on
// paper `width` dots wide (wider paper is white beyond gs's columns).
std::string ExpectedPageFile(const GsPage& gs, int width, const std::string& dir) {
    const size_t stride = RowBytes(width);
    // Zero filling also sets the row padding, which the later byte comparison includes: 827 dots
    // take 2481 bytes of a 2484-byte row.
    std::vector<uint8_t> rows(stride * gs.height, 0);
    for (int y = 0; y < gs.height; ++y) {
        uint8_t* o = rows.data() + y * stride;
        std::memcpy(o, gs.rows.data() + size_t(y) * gs.width * 3, size_t(gs.width) * 3);
        // Needs width >= gs.width, as a negative difference would become a huge size_t. For A4 it
        // whitens one column, 827 - 826.
        std::memset(o + gs.width * 3, 0xFF, size_t(width - gs.width) * 3);
    }
    std::string error;
    // The same writer adds the header here, so a comparison with this result tests the rows and
    // the page size, not the header layout itself.
    EXPECT_TRUE(WritePageFile(dir + "expected.bmp", width, gs.height, rows.data(), 64, &error)) << error;
    return testfiles::ReadText(dir + "expected.bmp");
}

// The pages a document leaves must be Ghostscript's own 100-dpi rendering,
// byte for byte, on the printer description's paper (columns beyond
// Ghostscript's are paper: white).
void ExpectGsRendering(const std::string& doc, const std::string& root, const std::string& file, int page, int width,
                       int height) {
    const std::vector<GsPage> gs = RenderWithGs(doc, root);
    ASSERT_GE(gs.size(), size_t(page));
    const GsPage& g = gs[page - 1];
    ASSERT_EQ(g.height, height);
    const std::string bytes = testfiles::ReadText(file);
    int32_t w, h;
    ASSERT_GE(bytes.size(), 54u);
    std::memcpy(&w, bytes.data() + 18, 4);
    std::memcpy(&h, bytes.data() + 22, 4);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    ASSERT_EQ(bytes.size(), RowBytes(width) * height);
    const std::string expect = ExpectedPageFile(g, width, root);
    size_t differ = 0;
    for (size_t i = 0; i < bytes.size(); ++i) differ += bytes[i] != expect[i];
    EXPECT_EQ(differ, 0u) << "bytes differ from Ghostscript's own rendering";
}

// Gives the tests a printable doc.ps in root. Printer(), Temp() and Starts() come from the base
// fixture, as does the folder they share within a test.
class PrintEndToEnd : public printjob::PrintJobTest {
protected:
    void SetUp() override {
        // Keep this order: the prefix is in place before the base SetUp runs, and root is used
        // only after it.
        Prefix = "e2e";
        PrintJobTest::SetUp();
        testfiles::WriteText(root + "doc.ps", kDocument);
    }
    // Returns the document as 8-bit RGB CUPS raster and leaves the same bytes in doc.ras. The
    // raster travels on standard output, so -q is needed to keep Ghostscript's messages out of it.
    std::string RasterOfDocument() {
        EXPECT_TRUE(testfiles::HavePeer("gs"));
        const testfiles::TRunResult r =
            testfiles::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=cups", "-r100",
                                   "-dcupsColorSpace=1", "-dcupsBitsPerColor=8", "-sOutputFile=-", root + "doc.ps"});
        EXPECT_EQ(r.ExitCode, 0) << r.Errors;
        // Kept on disk too: the filter tests hand the printer this file.
        testfiles::WriteText(root + "doc.ras", r.Output);
        return r.Output;
    }
};

TEST_F(PrintEndToEnd, APostScriptDocumentBecomesPageFilesAPageListAndOneConverterStart) {
    RunResult r = RunJob({Printer(), root + "doc.ps"});
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Starts(), "0\n");
    EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), Temp("f_1.bmp") + "\r\n" + Temp("f_2.bmp") + "\r\n");
    EXPECT_FALSE(testfiles::Exists(Temp("f_3.bmp")));

    const std::vector<GsPage> gs = RenderWithGs(root + "doc.ps", root);
    // Must stop the test on failure, because the loop below indexes gs by page number.
    ASSERT_EQ(gs.size(), 2u);
    struct Case {
        int page, width, height;  // the printer description's paper
    } cases[] = {{1, 850, 1100}, {2, 850, 1400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const GsPage& g = gs[c.page - 1];
        ASSERT_EQ(g.height, c.height);
        const std::string file = testfiles::ReadText(Temp("f_" + std::to_string(c.page) + ".bmp"));
        int32_t width, height;
        std::memcpy(&width, file.data() + 18, 4);
        std::memcpy(&height, file.data() + 22, 4);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        // The length is that of the rows alone, since the header lies over them: 2552 x 1100 =
        // 2807200 bytes for page one.
        EXPECT_EQ(file.size(), RowBytes(c.width) * c.height);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of pixels.
        EXPECT_TRUE(file == ExpectedPageFile(g, c.width, root)) << "page bytes differ from Ghostscript's rendering";
        struct stat st;
        ASSERT_EQ(stat(Temp("f_" + std::to_string(c.page) + ".bmp").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(PrintEndToEnd, DocumentNamesAreNeitherOptionsNorShellText) {
    // If a shell ever expanded one of the last three names, it would create a file called pwned.
    // In the first of those, the # turns the trailing .ps into a comment, so the name comes out
    // exact.
    const std::string names[] = {"-dNOSAFER.ps", "a b; touch pwned #.ps", "$(touch pwned).ps", "`touch pwned`.ps"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The runs share one folder, so the previous run's record has to go before this one is
        // counted.
        unlink((root + "starts").c_str());
        testfiles::WriteText(root + name, kDocument);
        RunResult r = RunJob({Printer(), root + name});
        EXPECT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Starts(), "0\n");
        EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), Temp("f_1.bmp") + "\r\n" + Temp("f_2.bmp") + "\r\n");
    }
    // The command would create its file in the working directory of whatever ran it, so both the
    // job folder and the test's own directory are checked.
    EXPECT_FALSE(testfiles::Exists(root + "pwned"));
    EXPECT_FALSE(testfiles::Exists("pwned"));
}

// A name is only ever a file: never one of Ghostscript's devices, and a
// document read through a pipe prints whole.
TEST_F(PrintEndToEnd, ADocumentNameIsOnlyEverTheFileOrStreamItNames) {
    const std::string onePage =
        "%!PS-Adobe-3.0\n<< /PageSize [612 792] >> setpagedevice\n"
        "0 0 1 setrgbcolor 100 100 300 300 rectfill showpage\n";
    // A manual's worth of bytes, far more than the first kilobyte, and more
    // than a pipe holds.
    const std::string manual = std::string(kDocument) + "%" + std::string(200000, 'x') + "\n";
    mkdir((root + "cwd").c_str(), 0700);
    mkdir((root + "tmp").c_str(), 0700);
    setenv("TMPDIR", (root + "tmp").c_str(), 1);
    testfiles::WriteText(root + "cwd/other.ps", kDocument);
    struct Case {
        std::string name;                  // as printed, from root + "cwd"
        std::string file;                  // written under that name when not ""
        std::optional<std::string> input;  // standard input
        int pages;                         // 0: refused
        std::string message;
    } cases[] = {
        {"%pipe%cat other.ps; touch pwned.txt", onePage, std::nullopt, 1, ""},
        {"%stdin", onePage, std::string(kDocument), 1, ""},
        {"/dev/stdin", "", manual, 2, ""},
        {"/dev/zero", "", std::nullopt, 0, "the document /dev/zero is a device, not a file"},
        {root + "cwd", "", std::nullopt, 0, "the document " + root + "cwd is a folder, not a file"},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((root + "cwd").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((root + "starts").c_str());
        testfiles::WriteText(Temp("docfiles.dat"), "the last document\r\n");
        if (!c.file.empty()) testfiles::WriteText(root + "cwd/" + c.name, c.file);
        const testfiles::TRunResult r = testfiles::RunProgram({Printer(), c.name}, c.input);
        EXPECT_FALSE(testfiles::Exists(root + "cwd/pwned.txt"));
        if (c.pages == 0) {
            EXPECT_EQ(r.ExitCode, 1);
            EXPECT_NE(r.Errors.find("ERROR: " + c.message), std::string::npos) << r.Errors;
            EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), "the last document\r\n");
            EXPECT_EQ(Starts(), "");
            continue;
        }
        EXPECT_EQ(r.ExitCode, 0) << r.Errors;
        std::string list;
        for (int p = 1; p <= c.pages; ++p) list += Temp("f_" + std::to_string(p) + ".bmp") + "\r\n";
        EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), list);
        EXPECT_EQ(Starts(), "0\n");
        testfiles::WriteText(root + "expected.ps", c.file.empty() ? *c.input : c.file);
        ExpectGsRendering(root + "expected.ps", root, Temp("f_1.bmp"), 1, 850, 1100);
    }
    ASSERT_EQ(chdir(cwd), 0);
    unsetenv("TMPDIR");
    // The copy of the piped document went with the job.
    EXPECT_TRUE(std::filesystem::is_empty(root + "tmp"));
}

TEST_F(PrintEndToEnd, AnA4PageTakesThePrinterDescriptionsSize) {
    testfiles::WriteText(root + "a4.ps", kA4Document);
    RunResult r = RunJob({Printer(), root + "a4.ps"});
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<GsPage> gs = RenderWithGs(root + "a4.ps", root);
    ASSERT_EQ(gs.size(), 1u);
    ASSERT_EQ(gs[0].width, 826);
    ExpectGsRendering(root + "a4.ps", root, Temp("f_1.bmp"), 1, 827, 1169);
    // The red band at the right edge is where Ghostscript puts it.
    const std::string file = testfiles::ReadText(Temp("f_1.bmp"));
    EXPECT_EQ(file.substr(500 * RowBytes(827) + 800 * 3, 3), std::string("\x00\x00\xFF", 3));
}

// Pages are captured in colour whatever the document asks of the device.
TEST_F(PrintEndToEnd, EveryPageIsCapturedInColourWhateverTheDocumentAsks) {
    const std::string asks[] = {
        "/cupsColorSpace 0",                      // grey
        "/cupsBitsPerColor 1",                    // 1-bit colour
        "/cupsColorSpace 3 /cupsBitsPerColor 1",  // black and white
        "/ProcessColorModel /DeviceGray",
    };
    for (const std::string& ask : asks) {
        SCOPED_TRACE(ask);
        unlink((root + "starts").c_str());
        testfiles::WriteText(root + "ask.ps", "%!PS-Adobe-3.0\n<< /PageSize [612 792] " + ask +
                                                  " >> setpagedevice\n"
                                                  "1 0 0 setrgbcolor 72 72 200 200 rectfill\n"
                                                  "0 0 1 setrgbcolor 300 300 100 0 360 arc fill showpage\n");
        RunResult r = RunJob({Printer(), root + "ask.ps"});
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Starts(), "0\n");
        ExpectGsRendering(root + "ask.ps", root, Temp("f_1.bmp"), 1, 850, 1100);
        // Red stays red: B,G,R bottom-left of the page.
        const std::string file = testfiles::ReadText(Temp("f_1.bmp"));
        EXPECT_EQ(file.substr(900 * RowBytes(850) + 200 * 3, 3), std::string("\x00\x00\xFF", 3));
    }
}

// User-defined sizes print up to the printer description's maximum page,
// 16.67 inches square; only beyond it is a page larger than the printer.
TEST_F(PrintEndToEnd, UserDefinedSizesUpToThePrintersMaximumPrint) {
    struct Case {
        const char* points;
        int dots;  // 0: refused
    } cases[] = {{"1008 1008", 1400}, {"1200.24 1200.24", 1667}, {"1200.24 1303", 0}, {"1224 1224", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        unlink((root + "starts").c_str());
        unlink(Temp("f_1.bmp").c_str());
        testfiles::WriteText(root + "user.ps", std::string("%!PS-Adobe-3.0\n<< /PageSize [") + c.points +
                                                   "] >> setpagedevice\n"
                                                   "0 0.5 0 setrgbcolor 100 100 moveto 900 900 lineto 20 "
                                                   "setlinewidth stroke showpage\n");
        RunResult r = RunJob({Printer(), root + "user.ps"});
        if (c.dots == 0) {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.errors.find("larger than the printer's largest paper (1667 x 1803 dots)"), std::string::npos)
                << r.errors;
            EXPECT_EQ(Starts(), "");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Starts(), "0\n");
        ExpectGsRendering(root + "user.ps", root, Temp("f_1.bmp"), 1, c.dots, c.dots);
    }
}

TEST_F(PrintEndToEnd, AsACupsFilterItReadsRasterFromAFileOrStandardInput) {
    // Called for the doc.ras it leaves on disk, which both cases read.
    const std::string raster = RasterOfDocument();
    struct Case {
        bool fromStdin;
    } cases[] = {{false}, {true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromStdin);
        unlink((root + "starts").c_str());
        // Without this, the second case could pass on the first case's page.
        unlink(Temp("f_1.bmp").c_str());
        // The CUPS filter arguments: job, user, title, copies and options. A file name may follow;
        // without one the raster comes from standard input.
        std::vector<std::string> argv = {Printer(), "42", "user", "doc", "1", ""};
        int in = -1;
        if (c.fromStdin)
            in = open((root + "doc.ras").c_str(), O_RDONLY | O_CLOEXEC);
        else
            argv.push_back(root + "doc.ras");
        RunResult r = RunJob(argv, in);
        if (in >= 0) close(in);
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(Starts(), "0\n");
        EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), Temp("f_1.bmp") + "\r\n" + Temp("f_2.bmp") + "\r\n");
        EXPECT_EQ(testfiles::ReadText(Temp("f_1.bmp")).substr(0, 2), "BM");
    }
}

TEST_F(PrintEndToEnd, ABrokenStreamAbortsTheDocument) {
    const std::string raster = RasterOfDocument();
    // Page one has 1100 of the document's 2500 rows, so a quarter of the stream ends inside it.
    // Dropping 1000 bytes, less than one 2550-byte row, leaves the last row of page two
    // incomplete.
    struct Case {
        const char* name;
        std::string stream;
        bool pageFileLeft;
    } cases[] = {
        {"cut in the first page", raster.substr(0, raster.size() / 4), true},
        {"cut in the last page", raster.substr(0, raster.size() - 1000), true},
        {"not raster at all", "%!PS\nnot a raster stream\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink((root + "starts").c_str());
        // Both pages are removed so that one found afterwards was written by this run.
        unlink(Temp("f_1.bmp").c_str());
        unlink(Temp("f_2.bmp").c_str());
        testfiles::WriteText(root + "cut.ras", c.stream);
        // The cases run in order, so the third one starts with the list left by the second, which
        // names f_1.bmp, and must leave it unchanged.
        const std::string before = testfiles::ReadText(Temp("docfiles.dat"));
        RunResult r = RunJob({Printer(), "42", "user", "doc", "1", "", root + "cut.ras"});
        EXPECT_NE(r.status, 0);
        if (c.pageFileLeft) {
            EXPECT_NE(r.errors.find("ERROR:"), std::string::npos) << r.errors;
            // The page being written keeps its raw rows: no header over them.
            const std::string last =
                Temp(std::string("f_") + (std::string(c.name).find("last") != std::string::npos ? "2" : "1") + ".bmp");
            ASSERT_TRUE(testfiles::Exists(last));
            EXPECT_NE(testfiles::ReadText(last).substr(0, 2), "BM");
        }
        // The list is emptied when a document's first page begins, and a page is entered once it
        // is complete. A cut in page one therefore leaves it empty, and a cut in page two leaves
        // page one's name.
        const std::string list = testfiles::ReadText(Temp("docfiles.dat"));
        if (std::string(c.name).find("last") != std::string::npos)
            EXPECT_EQ(list, Temp("f_1.bmp") + "\r\n");
        else if (c.pageFileLeft)
            EXPECT_EQ(list, "");
        else
            EXPECT_EQ(list, before);  // no page came: the last document's list stays
        EXPECT_EQ(Starts(), "");
    }
    // A file Ghostscript cannot render ends the same way, with nothing started.
    unlink((root + "starts").c_str());
    // Looking up an undefined name is a PostScript error, so Ghostscript fails before any page is
    // shown.
    testfiles::WriteText(root + "bad.ps", "%!PS\n/undefinedthing load\n");
    RunResult r = RunJob({Printer(), root + "bad.ps"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(Starts(), "");
}

TEST_F(PrintEndToEnd, ACancelledJobIsAborted) {
    const std::string raster = RasterOfDocument();
    int fds[2];
    // Close-on-exec keeps the write end out of the printer process. If it held a copy, it would
    // never see the end of its own input.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t pid = -1;
    // Asking for the pid leaves the process running, so the test can feed it and must wait for it
    // itself.
    RunJob({Printer(), "42", "user", "doc", "1", ""}, fds[0], -1, &pid);
    close(fds[0]);
    // Half a page, then the job is cancelled while the filter waits for more.
    ASSERT_EQ(write(fds[1], raster.data(), raster.size() / 4), ssize_t(raster.size() / 4));
    // Waits up to 2 seconds (200 x 10 ms) for the page to be started, then a little longer so that
    // the job is blocked on input when the signal arrives.
    for (int i = 0; i < 200 && !testfiles::Exists(Temp("f_1.bmp")); ++i) usleep(10000);
    usleep(100000);
    // The signal must come before the pipe is closed. The other way round, the job could fail on a
    // stream that ends early, and the cancelling would not be tested.
    kill(pid, SIGTERM);
    close(fds[1]);
    int status = win32::WaitProcess(pid);
    // The process has to exit by itself with a failure code; death by the signal does not pass.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), "");
    EXPECT_NE(testfiles::ReadText(Temp("f_1.bmp")).substr(0, 2), "BM");
    EXPECT_EQ(Starts(), "");
}

TEST_F(PrintEndToEnd, AConverterStillOpenRefusesTheJobUntilItCloses) {
    // The pages of the last job, which that converter is showing.
    testfiles::WriteText(Temp("docfiles.dat"), Temp("f_1.bmp") + "\r\n");
    testfiles::WriteText(Temp("f_1.bmp"), "the page on show");
    win32::TNamedMutex converter("paperlrk", install);
    ASSERT_TRUE(converter.TryAcquire());
    RunResult r = RunJob({Printer(), root + "doc.ps"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(
        r.errors.find("You must close all other instances of Paperlark you have running. Then reprint the document."),
        std::string::npos)
        << r.errors;
    EXPECT_EQ(testfiles::ReadText(Temp("f_1.bmp")), "the page on show");
    EXPECT_EQ(testfiles::ReadText(Temp("docfiles.dat")), Temp("f_1.bmp") + "\r\n");
    EXPECT_EQ(Starts(), "");

    // Once it has closed, the job prints, and the converter it starts can take
    // the lock: the job let it go.
    converter.Release();
    r = RunJob({Printer(), root + "doc.ps"});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(Starts(), "0\n");
    EXPECT_TRUE(converter.TryAcquire());
}

}  // namespace
