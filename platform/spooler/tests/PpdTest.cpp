// The PPD made from the driver module's printer description: every paper at
// its exact size in dots, the whole page imageable, and CUPS's own checker
// content with it.
#include "spooler/Ppd.h"

#include <gtest/gtest.h>

#include "TestFiles.h"
#include "TestProcess.h"

#include <cmath>
#include <sstream>

namespace {

const PrinterDescription* Description() {
    std::string why;
    const PrinterDescription* d = spooler::LoadPrinterDescription(PAPERLARK_DRIVER_MODULE, &why);
    EXPECT_NE(d, nullptr) << why;
    return d;
}

// The value of a PPD line "*Key Option/Text: "value"".
std::string Value(const std::string& ppd, const std::string& key) {
    const size_t at = ppd.find("\n" + key);
    if (at == std::string::npos) return "(missing " + key + ")";
    const size_t open = ppd.find('"', at);
    return ppd.substr(open + 1, ppd.find('"', open + 1) - open - 1);
}

TEST(Ppd, EveryPaperAtItsSizeInDotsWithTheWholePageImageable) {
    const PrinterDescription* d = Description();
    ASSERT_NE(d, nullptr);
    const std::string ppd = spooler::MakePPD(*d);
    struct Case {
        const char* key;
        int dotsX, dotsY;
    } cases[] = {{"A4", 827, 1169},   {"Letter", 850, 1100}, {"Legal", 850, 1400}, {"Executive", 725, 1050},
                 {"Env10", 413, 950}, {"EnvDL", 433, 866},   {"EnvC5", 638, 902},  {"EnvC3", 1276, 1803}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::istringstream dim(Value(ppd, std::string("*PaperDimension ") + c.key + "/"));
        double w = 0, h = 0;
        dim >> w >> h;
        // Ghostscript at 100 dpi makes exactly this many dots of it.
        EXPECT_EQ(std::lround(w * 100 / 72 * 1000), c.dotsX * 1000);
        EXPECT_EQ(std::lround(h * 100 / 72 * 1000), c.dotsY * 1000);
        std::ostringstream whole;
        whole << "0 0 " << Value(ppd, std::string("*PaperDimension ") + c.key + "/");
        EXPECT_EQ(Value(ppd, std::string("*ImageableArea ") + c.key + "/"), whole.str());
        EXPECT_NE(Value(ppd, std::string("*PageSize ") + c.key + "/").find("/PageSize["), std::string::npos);
    }
    EXPECT_NE(ppd.find("*DefaultPageSize: A4\n"), std::string::npos);
    EXPECT_NE(ppd.find("*DefaultResolution: 100dpi\n"), std::string::npos);
    EXPECT_NE(ppd.find("cupsColorSpace 1/cupsBitsPerColor 8"), std::string::npos);
    EXPECT_NE(ppd.find("*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 -\""), std::string::npos);
    // The user-defined size, up to the largest paper.
    EXPECT_NE(ppd.find("*CustomPageSize True:"), std::string::npos);
    EXPECT_EQ(Value(ppd, "*MaxMediaWidth:"), "918.72");
    EXPECT_EQ(Value(ppd, "*MaxMediaHeight:"), "1298.16");
}

TEST(Ppd, CupsTestPpdPassesIt) {
    ASSERT_TRUE(testfiles::HavePeer("cupstestppd"));
    const PrinterDescription* d = Description();
    ASSERT_NE(d, nullptr);
    testfiles::TTempFolder dir("ppd");
    const std::string path = dir.Path() + "paperlrk.ppd";
    testfiles::WriteText(path, spooler::MakePPD(*d));
    testfiles::TRunResult r = testfiles::RunProgram({"cupstestppd", "-W", "translations", path});
    EXPECT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
}

// The manual-install hint names a setup file in Driver/: it is our PPD,
// the same as the queue's.
TEST(Ppd, TheDriverFolderHoldsItUnderTheHintsSetupFileNameToo) {
    const PrinterDescription* d = Description();
    ASSERT_NE(d, nullptr);
    const std::string driver = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/Driver/";
    const std::string ppd = spooler::MakePPD(*d);
    for (const char* name : {"paperlrk.ppd", "oemsetep.inf"})
        EXPECT_EQ(testfiles::ReadText(driver + name), ppd) << name;
}

TEST(Ppd, AModuleWithoutADescriptionIsRefused) {
    std::string why;
    EXPECT_EQ(spooler::LoadPrinterDescription("/nonexistent/paperlrk.so", &why), nullptr);
    EXPECT_FALSE(why.empty());
}

}  // namespace
