// The install and remove steps against a temporary install folder, a
// temporary registry store and platform folders, and a recording command
// runner in place of CUPS.
#include "InstallSteps.h"

#include "InstallerMessages.h"
#include "spooler/Spooler.h"
#include "vcl/SysUtils.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include "RecordingRunner.h"
#include "TempHome.h"
#include "TestDialogs.h"
#include "TestFiles.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testfiles::Exists;
using testfiles::ReadText;

// Expected commands are written as their words joined by "|", so a word containing a space stays
// one argument. The queue name has an underscore where the printer name has a space; the add
// command's -D keeps the name as "Paperlark Printer".
const std::string kLpstat = "lpstat|-p|Paperlark_Printer";
// An existing queue is closed to other users before "already exists".
const std::string kCloseQueue =
    "lpadmin|-p|Paperlark_Printer|-o|printer-is-shared=false|-o|printer-op-policy=authenticated";
const std::string kDelete = "lpadmin|-x|Paperlark_Printer";

// Every test here gets its own home, install folder, scripted CUPS answers and message log. The
// only setting that outlives a test is the install folder, which TearDown puts back.
class InstallStepsTest : public testing::Test {
protected:
    void SetUp() override {
        // The space in the folder name makes a path that is split or left unquoted show up in the
        // tests. The "/" at the end is required, because file names are appended to root directly.
        root = home.Folder + "/Paper lark/";
        mkdir(root.c_str(), 0700);
        mkdir((root + "Driver").c_str(), 0700);
        // The staged driver files: the PPD is made from the real module.
        const std::string stage = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/Driver/";
        for (const char* f : {DriverModuleFile, CompanionLibraryFile, UnidrvFile})
            testfiles::WriteBytes(root + "Driver/" + f, testfiles::ReadBytes(stage + f));
        SetInstallFolder(root);
        // The starting state is a machine without the printer: lpstat exits with 1 and names no
        // such queue. A test that needs an existing printer answers kLpstat again with 0.
        cups.Answer(kLpstat, 1, testfiles::kNoSuchQueue);
    }
    // This runs after a failed ASSERT too, so the handle count is checked on success and error
    // paths alike, including the refused ones.
    void TearDown() override {
        SetInstallFolder("");
        EXPECT_EQ(spooler::OpenPrinterHandles(), 0) << "every printer handle is closed";
    }
    std::string DriverFolder() const { return home.Folder + "/data/paperlark/driver/"; }
    std::string PathFile() const { return home.Folder + "/config/paperlark/paperlrk.dat"; }
    std::string Autostart() const { return home.Folder + "/config/autostart/paperlark-agent.desktop"; }
    // The sharing and policy options are part of the command that creates the queue, so it is
    // never open to other users in between. It is a method because the PPD path depends on this
    // test's home.
    std::string AddCommand() const {
        return "lpadmin|-p|Paperlark_Printer|-D|Paperlark Printer|-E|-v|paperlark:/|-P|" + DriverFolder() +
               "Paperlark_Driver.ppd|-o|printer-is-shared=false|-o|printer-op-policy=authenticated";
    }
    // A status is recorded before its step runs, so the last entry names the step that ended the
    // sequence, or the printer step when all earlier ones returned true. Whether the last step
    // itself succeeded cannot be read from the list.
    std::vector<std::string> Install() {
        std::vector<std::string> seen;
        RunInstallSteps([&seen](const std::string& s) { seen.push_back(s); });
        return seen;
    }
    // Read-only opening keeps the check from creating the key it looks for, and "(no key)" tells a
    // missing key from an empty Root value.
    std::string RootValue() {
        win32::TRegistry reg;
        reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKeyReadOnly("SOFTWARE\\Tarnwick Software\\Paperlark")) return "(no key)";
        return reg.ReadString("Root");
    }

    // Declared first, so it is constructed before the two recorders and destroyed after them; the
    // temporary home is there for their whole life.
    testfiles::TTempHome home;
    testfiles::TRecordingRunner cups;
    // Messages pile up over the calls within one test, so tests that loop clear them before each
    // round.
    testfiles::TRecorder shown;
    std::string root;
};

TEST(InstallCommand, OneWordAddOrRemoveInAnyCase) {
    struct Case {
        std::vector<std::string> params;
        TInstallAction action;
    } cases[] = {
        {{"add"}, TInstallAction::Add},
        {{"Add"}, TInstallAction::Add},
        {{"ADD"}, TInstallAction::Add},
        {{"remove"}, TInstallAction::Remove},
        {{"ADD", "REMOVE"}, TInstallAction::None},
        {{}, TInstallAction::None},
        {{"foo"}, TInstallAction::None},
        {{"ADDX"}, TInstallAction::None},
    };
    // The cases carry no name, so the parameters are printed to show which one failed.
    for (const Case& c : cases) EXPECT_EQ(CommandAction(c.params), c.action) << testing::PrintToString(c.params);
}

TEST_F(InstallStepsTest, AddSetsUpEverythingAndAddsTheQueue) {
    // All five texts appearing proves only that the first four steps returned true; the printer
    // step's outcome is proved by the commands and the empty message list below.
    EXPECT_EQ(Install(),
              (std::vector<std::string>{StatusRegistry, StatusFolders, StatusFiles, StatusSettings, StatusPrinter}));
    EXPECT_EQ(RootValue(), root);
    for (const char* d : {"Configuration", "Output", "Temporary"}) EXPECT_TRUE(Exists(root + d)) << d;
    EXPECT_EQ(ReadText(PathFile()), root + "\r\n");
    for (const char* f : {DriverModuleFile, CompanionLibraryFile, UnidrvFile})
        EXPECT_EQ(testfiles::ReadBytes(DriverFolder() + f), testfiles::ReadBytes(root + "Driver/" + f)) << f;
    EXPECT_TRUE(Exists(DriverFolder() + "Paperlark_Driver.ppd"));
    // The query comes first, and its "no such queue" answer leads to the add. kCloseQueue is
    // absent because the add already carries the same two options.
    EXPECT_EQ(cups.Commands, (std::vector<std::string>{kLpstat, AddCommand()}));
    EXPECT_NE(ReadText(Autostart()).find("Exec=\"" + root + "paperlark-agent\"\n"), std::string::npos);
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // element.
    EXPECT_TRUE(shown.dialogs.Messages.empty()) << shown.dialogs.Messages.front();
}

TEST_F(InstallStepsTest, AFailedRegistryStepCreatesNothingAndSaysNothing) {
    // The registry store cannot be made where a file stands.
    mkdir((home.Folder + "/config").c_str(), 0700);
    testfiles::WriteText(home.Folder + "/config/paperlark", "in the way");
    // The registry step returned false, so the sequence ended before the folders step was even
    // announced.
    EXPECT_EQ(Install(), std::vector<std::string>{StatusRegistry});
    for (const char* d : {"Configuration", "Output", "Temporary"}) EXPECT_FALSE(Exists(root + d)) << d;
    EXPECT_FALSE(Exists(DriverFolder()));
    EXPECT_TRUE(cups.Commands.empty());
    EXPECT_TRUE(shown.dialogs.Messages.empty());
}

TEST_F(InstallStepsTest, AddTwiceReplacesTheDriverKeepsUnidrvAndFindsThePrinterThere) {
    Install();
    // Put in place by rename, as an installer replaces it: this process has
    // the module loaded, and rewriting a loaded module in place faults it.
    testfiles::WriteText(root + "old", "old module");
    ASSERT_EQ(rename((root + "old").c_str(), (DriverFolder() + DriverModuleFile).c_str()), 0);
    testfiles::WriteText(root + "own", "the machine's own UNIDRV");
    ASSERT_EQ(rename((root + "own").c_str(), (DriverFolder() + UnidrvFile).c_str()), 0);
    testfiles::WriteText(DriverFolder() + "Paperlark_Driver.ppd", "*% installed PPD\n");
    testfiles::WriteText(PathFile(), "old\r\n");
    cups.Commands.clear();
    // From here lpstat reports the queue as present, which turns the second install onto the
    // "already exists" path.
    cups.Answer(kLpstat, 0);
    Install();
    EXPECT_EQ(RootValue(), root);
    EXPECT_EQ(ReadText(PathFile()), root + "\r\n");
    EXPECT_EQ(testfiles::ReadBytes(DriverFolder() + DriverModuleFile),
              testfiles::ReadBytes(root + "Driver/" + DriverModuleFile));
    // UNIDRV is the one entry in DriverFiles with Replace false, so the copy already in the folder
    // survives while the module beside it is overwritten.
    EXPECT_EQ(ReadText(DriverFolder() + UnidrvFile), "the machine's own UNIDRV");
    EXPECT_NE(ReadText(DriverFolder() + "Paperlark_Driver.ppd").find("*ModelName: \"Paperlark Driver\""),
              std::string::npos)
        << "made again from the module just copied";
    // An existing queue is not added again; only its sharing and policy options are set. The
    // driver files and the PPD were renewed all the same.
    EXPECT_EQ(cups.Commands, (std::vector<std::string>{kLpstat, kCloseQueue}));
    EXPECT_EQ(shown.dialogs.Messages, (std::vector<std::string>{"The printer already exists.", ManualInstallHint}));
}

// Where CUPS refuses or is missing, the printer step fails with the
// spooler's message and the hint; the install before it stands.
TEST_F(InstallStepsTest, CupsRefusingOrMissingShowsTheErrorAndTheHint) {
    // Here says is what lpadmin prints, and message is the first box shown for it. In the second
    // case the deprecation line is dropped and only the "Forbidden" line reaches the user.
    struct Case {
        const char* name;
        bool missing;
        const char* says;
        std::string message;
    } cases[] = {
        {"no lpadmin right", false, "lpadmin: Forbidden\n",
         "The print spooler (CUPS) refused the request.\nlpadmin: Forbidden"},
        {"a warning before the reason", false,
         "lpadmin: Printer drivers are deprecated and will stop working in a future version of CUPS.\n"
         "lpadmin: Forbidden\n",
         "The print spooler (CUPS) refused the request.\nlpadmin: Forbidden"},
        {"CUPS missing", true, "",
         "The print spooler (CUPS) is not available.\nlpstat is not installed (Debian package cups-client)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.dialogs.Messages.clear();
        cups.Answer(AddCommand(), 1, c.says);
        // Missing is not reset afterwards, so this case has to stay last. The step already stops
        // at lpstat, so the answer set for the add command plays no part in it.
        if (c.missing) cups.Missing = {"lpstat", "lpadmin"};
        EXPECT_FALSE(InstallPrinter());
        EXPECT_EQ(shown.dialogs.Messages, (std::vector<std::string>{c.message, ManualInstallHint}));
    }
    // A refusal by the spooler does not undo the copy: the driver files stay in the folder.
    EXPECT_TRUE(Exists(DriverFolder() + DriverModuleFile));
}

TEST_F(InstallStepsTest, AFailedCopyOfTheModuleOrItsLibraryStopsBeforeRegistering) {
    for (const char* file : {DriverModuleFile, CompanionLibraryFile}) {
        SCOPED_TRACE(file);
        // Without this, a file copied in the round before could hide the missing source of this
        // one.
        testfiles::RemoveTree(DriverFolder());
        const std::string source = root + "Driver/" + file;
        // The bytes are kept so that the end of the round can restore the file. Otherwise the
        // second round would still lack the module and never test the library's own failure.
        const auto bytes = testfiles::ReadBytes(source);
        unlink(source.c_str());
        shown.dialogs.Messages.clear();
        cups.Commands.clear();
        EXPECT_FALSE(InstallPrinter());
        EXPECT_EQ(shown.dialogs.Messages, (std::vector<std::string>{"No such file or directory", ManualInstallHint}));
        // Not even lpstat was run, so copying the files comes before any contact with the spooler.
        EXPECT_TRUE(cups.Commands.empty());
        EXPECT_FALSE(Exists(DriverFolder() + "Paperlark_Driver.ppd"));
        testfiles::WriteBytes(source, bytes);
    }
}

// A source that is no file says so, not what an earlier call left behind.
TEST_F(InstallStepsTest, AModuleSourceThatIsAFolderFailsWithItsOwnError) {
    const std::string source = root + "Driver/" + DriverModuleFile;
    unlink(source.c_str());
    // The name exists but cannot be read as a file, so the expected text is "Is a directory" and
    // not the "No such file or directory" of a missing source.
    mkdir(source.c_str(), 0700);
    EXPECT_FALSE(InstallPrinter());
    EXPECT_EQ(shown.dialogs.Messages, (std::vector<std::string>{"Is a directory", ManualInstallHint}));
    EXPECT_TRUE(cups.Commands.empty());
}

// The copy's failure goes unnoticed: the module and its library are in
// place and the step goes on. (Whether the module then loads without its
// UNIDRV depends on what this process has loaded already, so the
// registration's outcome is not checked here.)
TEST_F(InstallStepsTest, AMissingUnidrvCopyGoesUnnoticed) {
    unlink((root + "Driver/" + UnidrvFile).c_str());
    InstallPrinter();
    EXPECT_TRUE(Exists(DriverFolder() + DriverModuleFile));
    EXPECT_TRUE(Exists(DriverFolder() + CompanionLibraryFile));
    EXPECT_FALSE(Exists(DriverFolder() + UnidrvFile));
    // Only the text of a failed copy is ruled out; a message from the registration may still
    // appear.
    for (const std::string& m : shown.dialogs.Messages) EXPECT_NE(m, "No such file or directory");
}

TEST_F(InstallStepsTest, RemoveWithoutThePrinterIsSilent) {
    Install();
    cups.Commands.clear();
    // The runner replays scripted answers and does not learn from the add, so lpstat still reports
    // no queue although Install ran. The removal then returns false before it deletes any file.
    EXPECT_FALSE(RemovePrinter());
    EXPECT_EQ(cups.Commands, std::vector<std::string>{kLpstat});
    EXPECT_TRUE(shown.dialogs.Messages.empty());
    EXPECT_TRUE(Exists(DriverFolder() + DriverModuleFile));
}

TEST_F(InstallStepsTest, RemoveDeletesWhatTheInstallCopiedUnderTheSameNames) {
    Install();
    cups.Commands.clear();
    cups.Answer(kLpstat, 0);
    EXPECT_TRUE(RemovePrinter());
    EXPECT_EQ(cups.Commands, (std::vector<std::string>{kLpstat, kDelete}));
    for (const char* gone : {DriverModuleFile, CompanionLibraryFile, "Paperlark_Driver.ppd"})
        EXPECT_FALSE(Exists(DriverFolder() + gone)) << gone;
    // The removal leaves UNIDRV behind, in keeping with the install, which does not replace one it
    // finds there.
    EXPECT_TRUE(Exists(DriverFolder() + UnidrvFile));
    EXPECT_FALSE(Exists(Autostart()));
    // Left in place: the registry value, the folders and the path file.
    EXPECT_EQ(RootValue(), root);
    EXPECT_TRUE(Exists(PathFile()));
    EXPECT_TRUE(shown.dialogs.Messages.empty());
}

// The agent's autostart entry goes with the printer, even where the
// driver folder is no longer there to clean.
TEST_F(InstallStepsTest, RemoveTakesTheAgentsAutostartAwayWithoutADriverFolder) {
    Install();
    ASSERT_TRUE(Exists(Autostart()));
    testfiles::RemoveTree(home.Folder + "/data/paperlark");
    // A plain file now stands where the parent of the driver folder was, so that folder can be
    // neither found nor made again. The removal must still succeed without a message.
    testfiles::WriteText(home.Folder + "/data/paperlark", "in the way");
    cups.Commands.clear();
    cups.Answer(kLpstat, 0);
    EXPECT_TRUE(RemovePrinter());
    EXPECT_EQ(cups.Commands, (std::vector<std::string>{kLpstat, kDelete}));
    EXPECT_FALSE(Exists(Autostart()));
    EXPECT_TRUE(shown.dialogs.Messages.empty());
}

TEST_F(InstallStepsTest, ARefusedRemovalShowsTheHintAndClosesThePrinter) {
    Install();
    cups.Answer(kLpstat, 0);
    cups.Answer(kDelete, 1, "lpadmin: Forbidden\n");
    EXPECT_FALSE(RemovePrinter());
    // Unlike a refused install, this shows a single box with the manual hint and the printer's
    // name, without the "Forbidden" from lpadmin. The module checked next shows that files are
    // deleted only once the queue is gone.
    EXPECT_EQ(shown.dialogs.Messages,
              std::vector<std::string>{std::string(ManualRemoveHintStart) + "Paperlark Printer" + ManualRemoveHintEnd});
    EXPECT_TRUE(Exists(DriverFolder() + DriverModuleFile));
}

TEST_F(InstallStepsTest, APathFileThatCannotBeWrittenRaises) {
    // The registry step has to come first: it makes config/paperlark, and mkdir below creates only
    // the last folder of its path.
    ASSERT_TRUE(CreateRegistryEntries());
    // A folder under the file's name blocks writing even for root, which a change of permissions
    // would not.
    mkdir(PathFile().c_str(), 0700);
    EXPECT_THROW(CreateProgramFiles(), vcl::Exception);
}

TEST_F(InstallStepsTest, TheInstallRootIsTheRegistrysRootElseTheInstallFolder) {
    std::string s;
    // No key exists yet, so this first call takes the fallback to the install folder.
    GetInstallRoot(s);
    EXPECT_EQ(s, root);
    win32::TRegistry reg;
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tarnwick Software\\Paperlark", true));
    reg.WriteString("Root", "/elsewhere");
    GetInstallRoot(s);
    // The stored value has no "/" at its end; "/elsewhere" comes back as "/elsewhere/", so callers
    // can append a file name directly.
    EXPECT_EQ(s, "/elsewhere/");
}

// Two layers of escaping apply. Quoting puts a backslash before ", $, ` and \, then the entry's
// string rules double every backslash: a quote ends up behind two backslashes, and one backslash
// becomes four. A % is doubled so that it is not read as a field code. The second case also shows
// a missing "/" being added after the folder.
TEST(AgentAutostart, TheProgramPathIsQuotedForTheExecLine) {
    struct Case {
        const char* folder;
        const char* exec;
    } cases[] = {
        {"/home/ann/Paperlark/", "Exec=\"/home/ann/Paperlark/paperlark-agent\""},
        {"/home/ann/Paper lark", "Exec=\"/home/ann/Paper lark/paperlark-agent\""},
        {"/h/a\"b$c`d\\e%f/", "Exec=\"/h/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/paperlark-agent\""},
    };
    for (const Case& c : cases) {
        const std::string entry = AgentAutostartEntry(c.folder);
        // The line breaks around the expected text make it match a whole line, so nothing may
        // follow the closing quote.
        EXPECT_NE(entry.find(std::string("\n") + c.exec + "\n"), std::string::npos) << entry;
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the entry begins with its group header.
        EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    }
}

}  // namespace
