// The spooler calls against a recording command runner (what CUPS is asked,
// what its answers make of the call) and the real command runner.
#include "spooler/Spooler.h"

#include <gtest/gtest.h>

#include "RecordingRunner.h"
#include "TempHome.h"
#include "TestFiles.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

using testfiles::TRecordingRunner;

// The queue name that "Paperlark Printer" turns into, with its blank as an underscore. The
// expected command lines below are built from it.
const std::string kQueue = "Paperlark_Printer";

// GoogleTest makes a new fixture for each test, and the driver folder lies under its home, so a
// driver registered in one test is absent from the next.
struct SpoolerTest : testing::Test {
    testfiles::TTempHome home;
    TRecordingRunner cups;
    std::string DriverFolder() const { return home.Folder + "/data/paperlark/driver/"; }
    spooler::TDriverInfo Driver() const {
        spooler::TDriverInfo d;
        d.pName = "Paperlark Driver";
        // Driver path and data file are the same built module. The PPD's text comes out of the
        // data file, as the test with a missing one shows.
        d.pDriverPath = d.pDataFile = PAPERLARK_DRIVER_MODULE;
        d.pConfigFile = "unidrv.so";
        return d;
    }
    spooler::TPrinterInfo Printer() const { return {"Paperlark Printer", "LPT1:", "Paperlark Driver", "Winprint"}; }
};

TEST_F(SpoolerTest, TheDriverIsThePpdAndASecondOneIsAlreadyInstalled) {
    ASSERT_TRUE(spooler::AddPrinterDriver(Driver()));
    const std::string ppd = DriverFolder() + "Paperlark_Driver.ppd";
    const std::string first = testfiles::ReadText(ppd);
    EXPECT_NE(first.find("*ModelName: \"Paperlark Driver\""), std::string::npos);
    // The added line makes the file differ from what the module yields, so the comparison below
    // can tell a PPD written again from one left alone.
    testfiles::WriteText(ppd, first + "*% changed since\n");
    // False here does not mean nothing was done: the call reports the driver as installed and
    // still renews its PPD.
    EXPECT_FALSE(spooler::AddPrinterDriver(Driver()));
    EXPECT_EQ(spooler::GetLastError(), spooler::ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
    EXPECT_EQ(testfiles::ReadText(ppd), first) << "made again from the module";
    EXPECT_TRUE(cups.Commands.empty()) << "registering the driver asks nothing of CUPS";

    EXPECT_TRUE(spooler::DeletePrinterDriver("Paperlark Driver"));
    EXPECT_FALSE(testfiles::Exists(ppd));
    EXPECT_FALSE(spooler::DeletePrinterDriver("Paperlark Driver"));
    EXPECT_EQ(spooler::GetLastError(), spooler::ERROR_UNKNOWN_PRINTER_DRIVER);
}

TEST_F(SpoolerTest, ADriverModuleWithoutADescriptionIsUnknown) {
    spooler::TDriverInfo d = Driver();
    // Only the data file is replaced. The driver path still names the real module, so the failure
    // shows that it is not used as a substitute.
    d.pDataFile = home.Folder + "/nothing.so";
    EXPECT_FALSE(spooler::AddPrinterDriver(d));
    EXPECT_EQ(spooler::GetLastError(), spooler::ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_FALSE(testfiles::Exists(DriverFolder() + "Paperlark_Driver.ppd"));
}

// What AddPrinter asks CUPS for, and what each answer makes of it.
TEST_F(SpoolerTest, AddPrinterAsksCupsForANewQueueOnOurBackend) {
    ASSERT_TRUE(spooler::AddPrinterDriver(Driver()));
    // Commands are compared as their arguments joined by "|", so "Paperlark Printer" between two
    // bars is one argument, blank included.
    const std::string lpstat = "lpstat|-p|" + kQueue;
    // The place of -E matters: after -p, lpadmin enables the queue and accepts jobs; before it, -E
    // would ask for an encrypted connection.
    const std::string lpadmin = "lpadmin|-p|" + kQueue + "|-D|Paperlark Printer|-E|-v|paperlark:/|-P|" +
                                DriverFolder() +
                                "Paperlark_Driver.ppd|-o|printer-is-shared=false|-o|printer-op-policy=authenticated";
    // For a queue that exists, only sharing and policy are set again. Without -v and -P its device
    // and PPD stay as they are.
    const std::string tighten =
        "lpadmin|-p|" + kQueue + "|-o|printer-is-shared=false|-o|printer-op-policy=authenticated";
    struct Case {
        const char* name;
        // Exit 0 means the queue exists; 1 goes with the text for an unknown queue and leads on to
        // lpadmin.
        int lpstatExit;
        int lpadminExit;
        const char* lpadminSays;
        bool missing;
        uint32_t error;  // 0: added
        std::vector<std::string> commands;
        // Expected without the final newline: "lpadmin: Forbidden\n" is kept as "lpadmin:
        // Forbidden". Compared only when error is not 0.
        const char* detail;
    } cases[] = {
        {"new queue", 1, 0, "", false, 0, {lpstat, lpadmin}, ""},
        {"queue exists", 0, 0, "", false, spooler::ERROR_PRINTER_ALREADY_EXISTS, {lpstat, tighten}, ""},
        {"no lpadmin right",
         1,
         1,
         "lpadmin: Forbidden\n",
         false,
         spooler::ERROR_SPOOLER_REFUSED,
         {lpstat, lpadmin},
         "lpadmin: Forbidden"},
        {"no scheduler",
         1,
         1,
         "lpadmin: Unable to connect to server: No such file or directory\n",
         false,
         spooler::ERROR_SPOOLER_UNAVAILABLE,
         {lpstat, lpadmin},
         "lpadmin: Unable to connect to server: No such file or directory"},
        {"CUPS not installed",
         1,
         0,
         "",
         true,
         spooler::ERROR_SPOOLER_UNAVAILABLE,
         {lpstat},
         "lpstat is not installed (Debian package cups-client)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture and one registered driver, so the recorder is emptied each
        // time; otherwise commands and missing programs would carry over into the next case.
        cups.Commands.clear();
        cups.Answers.clear();
        cups.Missing.clear();
        cups.Answer(lpstat, c.lpstatExit, c.lpstatExit ? testfiles::kNoSuchQueue : "");
        cups.Answer(lpadmin, c.lpadminExit, c.lpadminSays);
        if (c.missing) cups.Missing = {"lpstat", "lpadmin"};
        spooler::HANDLE h = spooler::AddPrinter(Printer());
        EXPECT_EQ(h != nullptr, c.error == 0);
        if (c.error) {
            EXPECT_EQ(spooler::GetLastError(), c.error);
            EXPECT_EQ(spooler::LastErrorDetail(), c.detail);
        }
        // Equality covers order and number, so a retry or an extra question to CUPS fails the case
        // too.
        EXPECT_EQ(cups.Commands, c.commands);
        if (h) {
            EXPECT_TRUE(spooler::ClosePrinter(h));
        }
        // Checked after failures as well: a call that returns null must not leave a handle counted
        // as open.
        EXPECT_EQ(spooler::OpenPrinterHandles(), 0);
    }
}

TEST_F(SpoolerTest, APrinterWithoutItsDriverIsNotAdded) {
    // No driver was registered in this test's home, and the call fails before it runs any command.
    EXPECT_EQ(spooler::AddPrinter(Printer()), nullptr);
    EXPECT_EQ(spooler::GetLastError(), spooler::ERROR_UNKNOWN_PRINTER_DRIVER);
    EXPECT_TRUE(cups.Commands.empty());
}

TEST_F(SpoolerTest, OpenAndDeleteNameTheQueue) {
    cups.Answer("lpstat|-p|" + kQueue, 0);
    spooler::HANDLE h = nullptr;
    ASSERT_TRUE(spooler::OpenPrinter("Paperlark Printer", &h));
    EXPECT_EQ(spooler::OpenPrinterHandles(), 1);
    EXPECT_TRUE(spooler::DeletePrinter(h));
    // Deleting the queue does not use up the handle: it must still be closed, and closing sends
    // CUPS nothing.
    EXPECT_TRUE(spooler::ClosePrinter(h));
    EXPECT_EQ(spooler::OpenPrinterHandles(), 0);
    EXPECT_EQ(cups.Commands, (std::vector<std::string>{"lpstat|-p|" + kQueue, "lpadmin|-x|" + kQueue}));

    cups.Answer("lpstat|-p|" + kQueue, 1, testfiles::kNoSuchQueue);
    EXPECT_FALSE(spooler::OpenPrinter("Paperlark Printer", &h));
    // h still held the closed handle from above, so null here shows that a failed open overwrites
    // it.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(spooler::GetLastError(), spooler::ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(spooler::OpenPrinterHandles(), 0);
}

TEST(SpoolerNames, QueueNamesHoldNoBlanks) {
    EXPECT_EQ(spooler::QueueName("Paperlark Printer"), "Paperlark_Printer");
    // CUPS allows no blank, "/" or "#" in a queue name. As each becomes "_", different printer
    // names can share a queue: "a/b" and "a b" both give "a_b".
    EXPECT_EQ(spooler::QueueName("a/b#c d"), "a_b_c_d");
    EXPECT_EQ(spooler::PPDFileName("Paperlark Driver"), "Paperlark_Driver.ppd");
}

TEST(SpoolerErrors, OwnCodesHaveTextsAndOthersAreErrnoTexts) {
    EXPECT_EQ(spooler::ErrorText(spooler::ERROR_PRINTER_DRIVER_ALREADY_INSTALLED),
              "The specified printer driver is already installed.");
    EXPECT_EQ(spooler::ErrorText(spooler::ERROR_PRINTER_ALREADY_EXISTS), "The printer already exists.");
    // ENOENT is no spooler code, so its text is the C library's, in English while the locale is
    // unchanged.
    EXPECT_EQ(spooler::ErrorText(ENOENT), "No such file or directory");
}

TEST(ProcessRunner, RunsAnArgumentVectorAndKeepsItsOutput) {
    spooler::TProcessRunner runner;
    // The last argument, "a b", only becomes the script's $0. The script writes to both streams
    // and exits with 3, so mixed-up streams or a lost status would show.
    spooler::TCommandResult r = runner.Run({"sh", "-c", "echo out; echo err >&2; exit 3", "a b"});
    EXPECT_TRUE(r.Started);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_EQ(r.Output, "out\n");
    EXPECT_EQ(r.Errors, "err\n");
    // printf repeats its format for each argument, giving "a b|", "$HOME|" and ";ls|". A shell in
    // between would split the first, expand the second and run the third.
    r = runner.Run({"printf", "%s|", "a b", "$HOME", ";ls"});
    EXPECT_EQ(r.Output, "a b|$HOME|;ls|") << "no shell sees the arguments";
    r = runner.Run({"paperlark-no-such-program"});
    // Started tells a program that could not be run from one that ran and failed, such as the exit
    // 3 above.
    EXPECT_FALSE(r.Started);
}

}  // namespace
