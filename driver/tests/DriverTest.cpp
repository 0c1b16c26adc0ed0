/*
 * Runs the driver's exported entry points against recording peers that take the place of UNIDRV
 * and the companion library. The peers and the hooks for message boxes and program starts write to
 * one shared log, so a test can check the order of calls across all of them. A document test
 * scripts its bands in Rec().pages, calls ENABLE, sends STARTDOC, NEXTBAND and ENDDOC or ABORTDOC
 * through CONTROL, and finishes with DISABLE. Page files are really written, into a temporary
 * install folder, and are read back from there.
 */
#include "Config.h"
#include "PageFile.h"
#include "RecordingPeers.h"
#include "minidriv.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <filesystem>
#include <vector>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shows nothing and answers as if OK had been pressed. The "caption|text" form is what the
// expected log entries are spelled in.
int RecordBox(const char* text, const char* caption, WORD /*type*/) {
    Rec().log.push_back(std::string("MessageBox(") + caption + "|" + text + ")");
    return IDOK;
}

// Starts nothing. WinExec reports success with a value above 31, hence 33.
WORD RecordExec(const char* cmd, WORD show) {
    Rec().log.push_back(Format("WinExec", cmd, show));
    return 33;
}

// Holds one device and one install folder. The job record behind the device exists only between
// ENABLE and DISABLE, so Job() must not be dereferenced outside that span.
class Driver : public testing::Test {
protected:
    // Tests with a table of cases also call this at the start of each case, to get an empty log
    // and a new folder.
    void SetUp() override {
        ResetRecorder();
        SetMessageBoxHook(RecordBox);
        SetWinExecHook(RecordExec);
        dir = testfiles::TempDir("driver");
        // The driver does not create this folder itself; without it no page file can be opened.
        mkdir((dir + "Temporary").c_str(), 0700);
        Rec().installPath = dir;
        InitDevice(&dev);
    }
    void TearDown() override {
        // The hooks are set outside the fixture object, so they are taken out again when the test
        // ends.
        SetMessageBoxHook(nullptr);
        SetWinExecHook(nullptr);
    }
    EXTPDEV* Job() { return static_cast<EXTPDEV*>(dev.pdev.lpMd); }
    SHORT Escape(WORD fn, void* in = nullptr, void* out = nullptr) { return CONTROL(&dev.pdev, fn, in, out); }
    // One page band by band, as GDI does it; the last NEXTBAND's result.
    SHORT PrintPage() {
        // Ends on an error or on the empty rectangle that marks the end of a page. The rectangle
        // is cleared each round, so a band from the previous call cannot be mistaken for a new
        // one.
        for (;;) {
            RECT r{};
            SHORT s = Escape(NEXTBAND, nullptr, &r);
            if (s <= 0 || IsRectEmpty(&r)) return s;
        }
    }
    // Page numbers start at 1 here, while the scripts in Rec().pages are indexed from 0.
    std::string Page(int n) const { return dir + "Temporary/f_" + std::to_string(n) + ".bmp"; }
    // The calls on the companion library, WinExec and the escapes UNIDRV saw,
    // without the per-band traffic.
    std::vector<std::string> Milestones() const {
        std::vector<std::string> out;
        for (const std::string& s : Rec().log)
            if (s != "dump" && s != "UniControl(NEXTBAND)") out.push_back(s);
        return out;
    }
    // Builds the raw rows of script page p, band after band. The finished file differs from them
    // in its first 54 bytes, where the header is written over the rows, so callers compare from
    // offset 54.
    std::vector<uint8_t> ExpectedPage(size_t p) const {
        std::vector<uint8_t> data;
        const auto& bands = Rec().pages[p];
        // The byte pattern depends on page, band and offset, so bands that are swapped, repeated
        // or lost show up as a difference.
        for (size_t b = 0; b < bands.size(); ++b)
            for (size_t i = 0; i < size_t{bands[b].widthBytes} * bands[b].height; ++i)
                data.push_back(BandByte(p, b, i));
        return data;
    }

    std::string dir;
    TestDevice dev;
};

// Entry points that UNIDRV serves: the same arguments in the same order
// reach it, and its result comes back.
TEST_F(Driver, PassThroughEntryPointsHandEverythingOnUnchanged) {
    PDEVICE* p = &dev.pdev;
    // Made-up addresses that the entry points only hand on. They differ from one another so that
    // swapped arguments change the log entry.
    void* a = reinterpret_cast<void*>(0x1110);
    void* b = reinterpret_cast<void*>(0x2220);
    void* c = reinterpret_cast<void*>(0x3330);
    void* d = reinterpret_cast<void*>(0x4440);
    SHORT* w = reinterpret_cast<SHORT*>(0x5550);
    DEVMODE* m1 = reinterpret_cast<DEVMODE*>(0x6660);
    DEVMODE* m2 = reinterpret_cast<DEVMODE*>(0x7770);
    // Pairs a call with the exact log entry it must leave. The last row sends CONTROL a function
    // number it has no case for, which has to reach UNIDRV like any other pass-through.
    struct Case {
        std::function<long long()> call;
        std::string expect;
    } cases[] = {
        {[&] { return DEVBITBLT(p, 1, 2, a, 3, 4, 5, 6, 0xCC0020, b, c); },
         Format("UniBitBlt", p, 1, 2, a, 3, 4, 5, 6, 0xCC0020, b, c)},
        {[&] { return COLORINFO(p, 0x123456, a); }, Format("UniColorInfo", p, 0x123456, a)},
        {[&] { return ENUMDFONTS(p, "Roman", a, b); }, Format("UniEnumDFonts", p, "Roman", a, b)},
        {[&] { return ENUMOBJ(p, 2, a, b); }, Format("UniEnumObj", p, 2, a, b)},
        {[&] { return OUTPUT(p, 4, 5, a, b, c, d, w); }, Format("UniOutput", p, 4, 5, a, b, c, d, w)},
        {[&] { return PIXEL(p, 7, 8, 0xFF, a); }, Format("UniPixel", p, 7, 8, 0xFF, a)},
        {[&] { return REALIZEOBJECT(p, -3, a, b, c); }, Format("UniRealizeObject", p, -3, a, b, c)},
        {[&] { return DEVICEMODE(9, 10, "Dev", "LPT1:"); }, Format("UniDeviceMode", 9, 10, "Dev", "LPT1:")},
        {[&] { return DEVEXTTEXTOUT(p, 1, 2, a, "txt", 3, b, c, d, w, a, 6); },
         Format("UniExtTextOut", p, 1, 2, a, "txt", 3, b, c, d, w, a, 6)},
        {[&] { return DEVGETCHARWIDTH(p, w, 32, 255, a, b, c); }, Format("UniGetCharWidth", p, w, 32, 255, a, b, c)},
        {[&] { return DIBBLT(a, 1, 2, 3, b, c, d, a); }, Format("UniDIBBlt", a, 1, 2, 3, b, c, d, a)},
        {[&] { return SETDIBITSTODEVICE(p, 1, 2, 3, 4, a, b, c, d, a); },
         Format("UniSetDIBitsToDevice", p, 1, 2, 3, 4, a, b, c, d, a)},
        {[&] { return DEVSTRETCHBLT(p, 1, 2, 3, 4, a, 5, 6, 7, 8, 0x42, b, c, d); },
         Format("UniStretchBlt", p, 1, 2, 3, 4, a, 5, 6, 7, 8, 0x42, b, c, d)},
        {[&] { return STRETCHDIB(p, 1, 2, 3, 4, 5, 6, 7, 8, 9, a, b, c, 0x99, d, a, b); },
         Format("UniStretchDIB", p, 1, 2, 3, 4, 5, 6, 7, 8, 9, a, b, c, 0x99, d, a, b)},
        {[&] { return DEVICESELECTBITMAP(p, a, b, 3); }, Format("UniDeviceSelectBitmap", p, a, b, 3)},
        {[&] { return BITMAPBITS(p, 1, 2, a); }, Format("UniBitmapBits", p, 1, 2, a)},
        {[&] { return ADVANCEDSETUPDIALOG(1, 2, m1, m2); }, Format("UniAdvancedSetUpDialog", 1, 2, m1, m2)},
        {[&] { return DEVINSTALL(1, "Dev", "LPT1:", "LPT2:"); }, Format("UniDevInstall", 1, "Dev", "LPT1:", "LPT2:")},
        {[&] { return EXTDEVICEMODEPROPSHEET(1, 2, "Dev", "LPT1:", 3, a, 4); },
         Format("UniExtDeviceModePropSheet", 1, 2, "Dev", "LPT1:", 3, a, 4)},
        {[&] { return CONTROL(p, 27, a, b); }, Format("UniControl", 27, a, b)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        // Emptied before each call, so that the size check below proves there was exactly one call
        // on a peer.
        Rec().log.clear();
        EXPECT_EQ(c.call(), Rec().passResult);
        ASSERT_EQ(Rec().log.size(), 1u);
        EXPECT_EQ(Rec().log[0], c.expect);
    }
}

// The counterpart of the pass-through test: these entry points must answer by themselves, so the
// log has to stay empty throughout.
TEST_F(Driver, EntryPointsOfItsOwnReturnTheirValuesAndCallNothing) {
    PDEVICE* p = &dev.pdev;
    struct Case {
        std::function<long long()> call;
        long long result;
    } cases[] = {
        {[&] { return STRBLT(p, 1, 2, nullptr, "x", 1, nullptr, nullptr, nullptr); }, 0},
        {[&] { return SCANLR(p, 1, 2, 0, 0); }, 0},
        {[&] { return DEVICEBITMAP(p, 0, nullptr, nullptr); }, 0},
        {[&] { return FASTBORDER(nullptr, 1, 1, 0, p, nullptr, nullptr, nullptr); }, 0},
        {[&] { return SETATTRIBUTE(p, 1, 2, 3); }, 0},
        {[&] { return CREATEDIBITMAP(); }, 0},
        {[&] { return WEP(0); }, 1},
        {[&] { return LibMain(1, 2, 0, ""); }, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(Rec().log.empty());
    }
}

// The rows cover success with style 0, failure with style 0, and two other styles whose nonzero
// answers come back unchanged and without a record.
TEST_F(Driver, EnableMakesAZeroFilledJobRecordOnlyForStyleZero) {
    struct Case {
        WORD style;
        SHORT uniResult;
        SHORT result;
        bool record;
    } cases[] = {{0, 1, 1, true}, {0, 0, 0, false}, {1, 5, 5, false}, {0x8001, 3, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // Each case starts from a fresh device, since the check on hMd would otherwise see what
        // the previous case left.
        InitDevice(&dev);
        Rec().enableResult = c.uniResult;
        EXPECT_EQ(ENABLE(&dev.pdev, c.style, "Paperlark Driver", "LPT1:", nullptr), c.result);
        // The size reported to UNIDRV is a fixed 12, whatever the structure measures in this
        // build.
        EXPECT_EQ(Rec().custom.cbSize, 12);
        EXPECT_EQ(Rec().custom.hMd, GetModuleHandle("LARKBMP"));
        EXPECT_EQ(Rec().custom.fnOEMDump, &FNDUMP);
        EXPECT_EQ(Rec().custom.fnOEMOutputChar, nullptr);
        EXPECT_EQ(dev.pdev.hMd != 0, c.record);
        if (c.record) {
            const auto* bytes = static_cast<const uint8_t*>(dev.pdev.lpMd);
            EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(EXTPDEV), [](uint8_t v) { return v == 0; }));
            // The unary plus turns the field into a temporary value. EXPECT_EQ takes its arguments
            // by reference, and a field of a packed structure cannot be bound to one.
            EXPECT_EQ(+Job()->iPageNum, 0);
        }
        // Also called in the cases without a record, where it still has to reach UniDisable.
        DISABLE(&dev.pdev);
        EXPECT_EQ(dev.pdev.hMd, 0);
        EXPECT_EQ(Rec().log.back(), Format("UniDisable", &dev.pdev));
    }
}

// One condition is dropped at a time: UNIDRV's OK, a nonzero mode, and the output structure. The
// result must be UNIDRV's own in every row.
TEST_F(Driver, ExtDeviceModeReportsColourOnlyWhenUnidrvSaidOk) {
    struct Case {
        SHORT uniResult;
        WORD mode;
        bool out;
        SHORT color;
    } cases[] = {{IDOK, DM_COPY, true, DMCOLOR_COLOR},
                 {IDOK, DM_COPY | DM_PROMPT, true, DMCOLOR_COLOR},
                 {IDCANCEL, DM_COPY | DM_PROMPT, true, DMCOLOR_MONOCHROME},
                 {IDOK, 0, true, DMCOLOR_MONOCHROME},
                 {IDOK, DM_COPY, false, DMCOLOR_MONOCHROME}};
    for (const Case& c : cases) {
        DEVMODE dm{};
        // Starts as monochrome so that the driver's change to colour can be seen.
        dm.dmColor = DMCOLOR_MONOCHROME;
        Rec().extDeviceModeResult = c.uniResult;
        EXPECT_EQ(EXTDEVICEMODE(1, 2, c.out ? &dm : nullptr, "Dev", "LPT1:", nullptr, nullptr, c.mode), c.uniResult);
        EXPECT_EQ(dm.dmColor, c.color);
    }
}

TEST_F(Driver, DeviceCapabilitiesAddsTheModuleHandleAsSixthArgument) {
    char out[64];
    EXPECT_EQ(DEVICECAPABILITIES("Dev", "LPT1:", DC_PAPERS, out, nullptr), 9u);
    // The null is cast so that it is formatted as a DEVMODE pointer, the type the entry point
    // passes on.
    EXPECT_EQ(Rec().log.back(), Format("UniDeviceCapabilities", "Dev", "LPT1:", DC_PAPERS, out,
                                       static_cast<DEVMODE*>(nullptr), GetModuleHandle("LARKBMP")));
}

// The 200-character name is cut to 127, which with the terminator fills szDIBFile. Command 99
// belongs to no button, so the dialog stays open, seen here as a result of -1.
TEST_F(Driver, PrintToFileDialogCopiesTheNameOnOkOnly) {
    struct Case {
        WORD command;
        std::string text;
        SHORT result;
        int ended;
        std::string name;
    } cases[] = {{IDOK, "out.bmp", 1, 1, "out.bmp"},
                 {IDCANCEL, "other.bmp", 0, 0, "before"},
                 {IDOK, std::string(200, 'n'), 1, 1, std::string(127, 'n')},
                 {99, "x", 0, -1, "before"}};
    HWND16 hwnd = 40;
    for (const Case& c : cases) {
        EXTPDEV x{};
        std::strcpy(x.szDIBFile, "before");
        // A new window handle for each case keeps the dialog result of the previous one from being
        // read again.
        ++hwnd;
        SetDlgItemText(hwnd, 100, c.text.c_str());
        EXPECT_EQ(FILEDLGPROC(hwnd, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&x)), 1);
        EXPECT_EQ(FILEDLGPROC(hwnd, WM_COMMAND, c.command, 0), c.result);
        EXPECT_EQ(DialogResult(hwnd), c.ended);
        EXPECT_EQ(std::string(x.szDIBFile), c.name);
        // A message the procedure has no case for must be answered with 0.
        EXPECT_EQ(FILEDLGPROC(hwnd, 0x000F, 0, 0), 0);
    }
}

TEST_F(Driver, ThePrintToFileDialogIsDescribedAsTheModuleHoldsIt) {
    EXPECT_STREQ(kFileDlg.name, "FILEDLG");
    EXPECT_STREQ(kFileDlg.caption, "Print To File");
    EXPECT_EQ(std::vector<int>({kFileDlg.x, kFileDlg.y, kFileDlg.cx, kFileDlg.cy}),
              std::vector<int>({97, 60, 200, 52}));
    EXPECT_STREQ(kFileDlg.font, "MS Sans Serif");
    EXPECT_EQ(kFileDlg.pointSize, 8);
    // The sum of 0x80000000, 0x00C00000, 0x00080000 and 0x80.
    EXPECT_EQ(kFileDlg.style, 0x80C80080u);  // popup, caption, system menu, modal frame
    struct Case {
        WORD id;
        const char* className;
        const char* text;
        std::vector<int> rect;
        DWORD flag;  // the one style bit that sets the item apart
    } cases[] = {{101, "STATIC", "&Output File Name:", {8, 6, 63, 10}, 0},
                 {100, "EDIT", "", {9, 18, 140, 12}, 0x80},  // scrolls horizontally
                 {1, "BUTTON", "OK", {160, 6, 35, 14}, 1},   // the default button
                 {2, "BUTTON", "Cancel", {160, 25, 35, 14}, 0}};
    // Asserted rather than expected, because the loop below indexes both arrays with the same
    // counter.
    ASSERT_EQ(std::size(kFileDlg.items), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const DIALOGITEM& item = kFileDlg.items[i];
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(item.id, cases[i].id);
        EXPECT_STREQ(item.className, cases[i].className);
        EXPECT_STREQ(item.text, cases[i].text);
        EXPECT_EQ(std::vector<int>({item.x, item.y, item.cx, item.cy}), cases[i].rect);
        // The child, visible, border and tab stop bits all lie above the low byte, so the mask
        // leaves just the bits that belong to the control's class.
        EXPECT_EQ(item.style & 0xFF, cases[i].flag);
    }
}

// Width, height and bytes per row: 10 pixels of 3 bytes make 30, padded to 32. This band therefore
// holds 4 * 32 = 128 bytes and the short one 2 * 32 = 64.
constexpr ScriptBand kBand{10, 4, 32};
constexpr ScriptBand kShortBand{10, 2, 32};

// Whole documents against the recording peers: which pages reach the
// companion library, in which order, and when the converter starts.
TEST_F(Driver, DocumentsReportFinishedPagesAndStartTheConverterAfterTheLast) {
    // ENDDOC starts the converter unless a page has failed, so it also runs after a document
    // without pages and after one ended in the middle of a page. The unfinished page is never
    // reported to the companion library.
    struct Case {
        const char* name;
        std::vector<std::vector<ScriptBand>> pages;
        int pagesPrinted;  // pages played to their end
        int bandsOfNext;   // then this many NEXTBANDs of the next page
        WORD end;          // ENDDOC or ABORTDOC
        bool converter;
    } cases[] = {
        {"three pages", {{kBand, kShortBand}, {kBand}, {kBand, kBand, kShortBand}}, 3, 0, ENDDOC, true},
        {"no page", {}, 0, 0, ENDDOC, true},
        {"aborted in a page", {{kBand}, {kBand, kBand}}, 1, 2, ABORTDOC, false},
        {"ended in a page", {{kBand}, {kBand, kBand}}, 1, 2, ENDDOC, true},
        {"aborted between pages", {{kBand}}, 1, 0, ABORTDOC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Rec().pages = c.pages;
        ASSERT_EQ(ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr), 1);
        HDC16 hdc = 77;
        Escape(SETABORTPROC, &hdc);
        // CONTROL copies the handle into the record before it passes the escape on.
        EXPECT_EQ(+Job()->hAppDC, 77);
        char title[] = "doc";
        // The driver must not forward this structure but one of its own; the expected entry below
        // shows size 18 and the output name "nul".
        DOCINFO callers{};
        EXPECT_EQ(Escape(STARTDOC, title, &callers), 1);
        for (int p = 0; p < c.pagesPrinted; ++p) EXPECT_EQ(PrintPage(), 1);
        RECT r{};
        // The first NEXTBAND only hands out a band to draw, and its rows are dumped during the
        // following call. Two calls on a two-band page thus leave one band written and the page
        // still open.
        for (int i = 0; i < c.bandsOfNext; ++i) EXPECT_EQ(Escape(NEXTBAND, nullptr, &r), 1);
        Escape(c.end);
        EXPECT_EQ(+Job()->bFileOpen, 0);

        std::vector<std::string> expect = {
            Format("UniControl", "SETABORTPROC", static_cast<void*>(&hdc), static_cast<void*>(nullptr)),
            "ConfigStartDoc()",
            Format("UniControl", "STARTDOC", static_cast<void*>(title), 18, static_cast<const char*>(nullptr), "nul",
                   static_cast<const char*>(nullptr), 0)};
        for (int p = 1; p <= c.pagesPrinted; ++p) {
            expect.push_back("ConfigGetPath()");
            // The page number is already advanced when the page is reported, so page 1 is
            // announced with number 2.
            expect.push_back(Format("ConfigPageDone", Page(p).c_str(), p + 1));
        }
        // The unfinished page looked up the folder to open its file, but no report follows.
        if (c.bandsOfNext) expect.push_back("ConfigGetPath()");
        if (c.converter) {
            expect.push_back("ConfigGetPath()");
            expect.push_back(Format("WinExec", (dir + "convert").c_str(), SW_SHOW));
        }
        // Comes last because CONTROL starts the converter before it passes ENDDOC to UNIDRV.
        expect.push_back(c.end == ENDDOC ? "UniControl(ENDDOC)" : "UniControl(ABORTDOC)");
        expect.insert(expect.begin(),
                      Format("UniEnable", &dev.pdev, 0, "Paperlark Driver", "LPT1:", static_cast<void*>(nullptr)));
        EXPECT_EQ(Milestones(), expect);

        for (int p = 0; p < c.pagesPrinted; ++p) {
            std::vector<uint8_t> file = testfiles::ReadBytes(Page(p + 1));
            std::vector<uint8_t> data = ExpectedPage(p);
            // A page with less data than the header would still be 54 bytes long.
            ASSERT_EQ(file.size(), std::max<size_t>(54, data.size()));
            EXPECT_EQ(file[0], 'B');
            EXPECT_EQ(file[1], 'M');
            EXPECT_TRUE(std::equal(data.begin() + 54, data.end(), file.begin() + 54));
            int rows = 0;
            for (const ScriptBand& b : c.pages[p]) rows += b.height;
            // Offset 22 of a BMP file holds the height, low byte first. Two bytes are enough here:
            // the first page of the first case has 4 + 2 = 6 rows.
            EXPECT_EQ(file[22] | file[23] << 8, rows);
            // The record the companion library saw: headers written and the file
            // closed, the page's own sizes and flags still in place.
            ASSERT_GT(Rec().pagesDone.size(), size_t(p));
            const EXTPDEV& done = Rec().pagesDone[p];
            EXPECT_EQ(std::string(done.szDIBFile), Page(p + 1));
            // Here p counts from 0, so the first page is p + 1 = 1 and the advanced number p + 2 =
            // 2.
            EXPECT_EQ(+done.iPageNum, p + 2);
            EXPECT_EQ(+done.bFileOpen, 1);
            EXPECT_EQ(+done.bBmpProps, 1);
            EXPECT_EQ(+done.wHdrSize, 54);
            EXPECT_EQ(DWORD{done.dwTotalBytes}, data.size());
            EXPECT_EQ(+done.sHeight, rows);
            EXPECT_EQ(+done.sWidth, c.pages[p][0].width);
            EXPECT_EQ(+done.sWidthBytes, c.pages[p][0].widthBytes);
            EXPECT_EQ(+done.cBPP, 24);
            EXPECT_EQ(+done.cPlanes, 1);
        }
        EXPECT_EQ(Rec().pagesDone.size(), size_t(c.pagesPrinted));
        // ENDDOC and ABORTDOC close the file but do not reset the page's sizes. After one written
        // band the count still stands at 32 * 4 = 128 bytes.
        EXPECT_EQ(+Job()->bBmpProps, c.bandsOfNext ? 1 : 0);
        EXPECT_EQ(DWORD{Job()->dwTotalBytes}, c.bandsOfNext ? size_t{kBand.widthBytes} * kBand.height : 0u);
        if (c.bandsOfNext) {
            // The unfinished page keeps its raw rows: no header over them.
            std::vector<uint8_t> file = testfiles::ReadBytes(Page(c.pagesPrinted + 1));
            ASSERT_FALSE(file.empty());
            EXPECT_EQ(file[0], BandByte(c.pagesPrinted, 0, 0));
        }
        DISABLE(&dev.pdev);
    }
}

TEST_F(Driver, ANewDocumentReusesPageNamesFromOne) {
    ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
    // One script serves both documents: the first prints three pages and the second takes up the
    // fourth.
    Rec().pages = {{kBand}, {kBand}, {kBand}, {kShortBand}};
    Escape(STARTDOC);
    for (int i = 0; i < 3; ++i) PrintPage();
    Escape(ENDDOC);
    // Kept to show that the second document, with its single page, replaces f_1.bmp and leaves the
    // other two files alone.
    const std::vector<uint8_t> two = testfiles::ReadBytes(Page(2)), three = testfiles::ReadBytes(Page(3));
    Escape(STARTDOC);
    EXPECT_EQ(+Job()->iPageNum, 1);
    PrintPage();
    Escape(ENDDOC);
    EXPECT_EQ(testfiles::ReadBytes(Page(1)).size(), 64u);  // the short band's 64 bytes, the header over the first 54
    EXPECT_EQ(testfiles::ReadBytes(Page(2)), two);
    EXPECT_EQ(testfiles::ReadBytes(Page(3)), three);
    DISABLE(&dev.pdev);
}

TEST_F(Driver, APageFileThatCannotBeCreatedIsTriedAgainUnderTheSameName) {
    ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
    Rec().pages = {{kBand}};
    Escape(STARTDOC);
    // Possible because the folder is still empty: STARTDOC creates no page file, the first
    // NEXTBAND does.
    rmdir((dir + "Temporary").c_str());
    RECT r{};
    Rec().log.clear();
    EXPECT_EQ(Escape(NEXTBAND, nullptr, &r), -1);
    // UNIDRV is not called; the box names the file and the reason.
    EXPECT_EQ(Rec().log,
              (std::vector<std::string>{"ConfigGetPath()", "MessageBox(Paperlark|Page 1 could not be written to " +
                                                               Page(1) + " (No such file or directory).)"}));
    EXPECT_EQ(+Job()->bFileOpen, 0);
    mkdir((dir + "Temporary").c_str(), 0700);
    // A file that could not be created does not mark the document as failed, so the same page can
    // be printed once the folder is back.
    EXPECT_EQ(PrintPage(), 1);
    EXPECT_EQ(Milestones().back(), Format("ConfigPageDone", Page(1).c_str(), 2));
    DISABLE(&dev.pdev);
}

TEST_F(Driver, AnUnsuccessfulLastBandDoesNotFinishThePage) {
    ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
    Rec().pages = {{kBand}};
    // The last band then returns an empty rectangle together with 0. The driver finishes a page
    // only when the rectangle is empty and the result is positive, so file and page number stay as
    // they are.
    Rec().lastBandResult = 0;
    Escape(STARTDOC);
    EXPECT_EQ(PrintPage(), 0);
    EXPECT_EQ(+Job()->bFileOpen, 1);
    EXPECT_EQ(+Job()->iPageNum, 1);
    Escape(ABORTDOC);
    for (const std::string& s : Rec().log) EXPECT_EQ(s.find("ConfigPageDone"), std::string::npos);
    DISABLE(&dev.pdev);
}

// A page has nowhere to go without a usable install folder: a bare name
// would land in the printing program's folder. The document ends there.
TEST_F(Driver, ABrokenInstallPathShowsTheReinstallMessageAndEndsTheDocument) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // A well-formed folder of 122 characters. With "Temporary/" and "f_1.bmp" the name grows to
    // 122 + 10 + 7 = 139, more than the 127 that fit.
    const std::string longPath = "/" + std::string(120, 'd') + "/";
    struct Case {
        std::string path;
        std::string where;  // the page box: "could not be written to <where> (<why>)"
    } cases[] = {
        {"", "f_1.bmp (no install folder is recorded)"},
        {"relative/", "the install folder \"relative/\" (not an absolute folder path ending in \"/\")"},
        {"/no/trailing/slash",
         "the install folder \"/no/trailing/slash\" (not an absolute folder path ending in \"/\")"},
        {longPath, longPath + "Temporary/f_1.bmp (File name too long: at most 127 characters)"},
    };
    const std::string box = "MessageBox(Path:|An error has occured and you will need to reinstall Paperlark!)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SetUp();
        // Makes the temporary folder the current one, so a page written under its bare name would
        // turn up there and be caught by the check on f_1.bmp below.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        Rec().installPath = c.path;
        Rec().pages = {{kBand}};
        ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
        Escape(STARTDOC);
        EXPECT_EQ(PrintPage(), SP_ERROR);
        RECT r{};
        EXPECT_EQ(Escape(NEXTBAND, nullptr, &r), SP_ERROR);  // the document is over
        Escape(ENDDOC);
        std::vector<std::string> m = Milestones();
        // The exact end of the log also proves that the second NEXTBAND showed no further boxes
        // and did not look the folder up again.
        std::vector<std::string> expect = {
            "ConfigGetPath()", box,
            "MessageBox(Paperlark|Page 1 could not be written to " + c.where + ". The document has been cancelled.)",
            "UniControl(ENDDOC)"};
        // Guards the iterator arithmetic below, which needs at least four entries.
        ASSERT_GE(m.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(m.end() - 4, m.end()), expect);
        for (const std::string& s : m) {
            EXPECT_EQ(s.find("ConfigPageDone"), std::string::npos) << s;
            EXPECT_EQ(s.find("WinExec"), std::string::npos) << s;
        }
        EXPECT_FALSE(testfiles::Exists(dir + "f_1.bmp"));
        EXPECT_EQ(std::string(Job()->szDIBFile), "f_1.bmp");
        DISABLE(&dev.pdev);
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Driver, APageThatLosesDataIsNotReportedAndEndsTheDocument) {
    // Each row exceeds one limit. A band of 10 * 1200 = 12000 bytes does not fit into a file of
    // 5000; 30000 + 2768 = 32768 rows are one more than the 32767 allowed, and so are 32768
    // columns.
    struct Case {
        const char* name;
        std::vector<ScriptBand> bands;
        rlim_t fileLimit;
        const char* message;
    } cases[] = {
        {"write fails", {{400, 10, 1200}, {400, 10, 1200}}, 5000, "could not be written"},
        {"too many rows", {{1, 30000, 4}, {1, 2768, 4}}, RLIM_INFINITY, "too large"},
        {"too many columns", {{32768, 1, 4}}, RLIM_INFINITY, "too large"},
    };
    // Writing past the file size limit raises this signal, which would end the test process. When
    // it is ignored, the write fails with an error the driver can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The second page gives a driver that wrongly carried on something to print.
        Rec().pages = {c.bands, {kBand}};
        ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
        Escape(STARTDOC);
        rlimit lim = old;
        // Only the soft limit is lowered; a process may raise that again up to the hard limit
        // without special rights.
        lim.rlim_cur = c.fileLimit;
        setrlimit(RLIMIT_FSIZE, &lim);
        EXPECT_EQ(PrintPage(), SP_ERROR);
        // Restored at once so that the limit applies to nothing but the page being printed.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(+Job()->bFileOpen, 0);
        RECT r{};
        EXPECT_EQ(Escape(NEXTBAND, nullptr, &r), SP_ERROR);  // the document is over
        Escape(ENDDOC);
        bool box = false;
        for (const std::string& s : Rec().log) {
            EXPECT_EQ(s.find("ConfigPageDone"), std::string::npos) << s;
            EXPECT_EQ(s.find("WinExec"), std::string::npos) << s;
            // Matches the start of the box and a fragment of its message, since the reason in
            // brackets comes from the system's error text.
            if (s.find("MessageBox(Paperlark|Page 1 ") == 0 && s.find(c.message) != std::string::npos) box = true;
        }
        EXPECT_TRUE(box);
        DISABLE(&dev.pdev);
    }
}

TEST_F(Driver, DisableClosesAPageFileStillOpen) {
    ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
    Rec().pages = {{kBand, kBand}};
    Escape(STARTDOC);
    RECT r{};
    Escape(NEXTBAND, nullptr, &r);
    Escape(NEXTBAND, nullptr, &r);
    ASSERT_EQ(+Job()->bFileOpen, 1);
    // Read beforehand, because DISABLE frees the record that holds it.
    const int fd = Job()->hDIBFile;
    DISABLE(&dev.pdev);
    // Asking for the flags of a closed descriptor fails with -1.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(Driver, APageListNotStartedAnewCancelsTheDocumentBeforeItsFirstPage) {
    struct Case {
        const char* name;
        bool pathOk;
        std::string box;
    } cases[] = {
        {"the list cannot be replaced", true,
         "MessageBox(Paperlark|The page list %sTemporary/docfiles.dat could not be started anew (Permission denied). "
         "The document has been cancelled.)"},
        {"no install path", false, "MessageBox(Path:|An error has occured and you will need to reinstall Paperlark!)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (!c.pathOk) Rec().installPath = "";
        // The peer reports failure and leaves EACCES in errno, which the driver has to save before
        // anything else can change it. It appears in the box as "Permission denied".
        Rec().startDocResult = 0;
        Rec().startDocErrno = EACCES;
        Rec().pages = {{kBand}};
        ENABLE(&dev.pdev, 0, "Paperlark Driver", "LPT1:", nullptr);
        char title[] = "doc";
        DOCINFO callers{};
        EXPECT_EQ(Escape(STARTDOC, title, &callers), SP_ERROR);
        RECT r{};
        EXPECT_EQ(Escape(NEXTBAND, nullptr, &r), SP_ERROR);
        Escape(ENDDOC);
        std::string box = c.box;
        // The table is written without knowing the temporary folder, so its place is filled in
        // here.
        if (c.pathOk) box.replace(box.find("%s"), 2, dir);
        std::vector<std::string> expect = {
            Format("UniEnable", &dev.pdev, 0, "Paperlark Driver", "LPT1:", static_cast<void*>(nullptr)),
            "ConfigStartDoc()", "ConfigGetPath()", box};
        // Without a folder the page box takes the place of the one about the page list, and it
        // names page 1 although no page was begun.
        if (!c.pathOk)
            expect.push_back(
                "MessageBox(Paperlark|Page 1 could not be written to f_1.bmp (no install folder is "
                "recorded). The document has been cancelled.)");
        expect.push_back("UniControl(ENDDOC)");
        // The log holds no STARTDOC for UNIDRV and no WinExec: the document ends before UNIDRV
        // hears of it, and only ENDDOC is passed on.
        EXPECT_EQ(Milestones(), expect);
        EXPECT_FALSE(testfiles::Exists(Page(1)));
        DISABLE(&dev.pdev);
    }
}

}  // namespace
