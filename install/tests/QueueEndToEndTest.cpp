// The printer queue end to end, against a real CUPS of the test's own: a
// cupsd in the foreground with its own folders and socket, our backend in
// its ServerBin; a user of the test's own (one of CUPS's administrators
// there, as a member of lpadmin is on Debian) runs "install ADD" from an
// install tree in its home, which adds the queue; the session agent runs as
// that user for a temporary session, "lp" as that user prints a three-page
// PDF, and the driver starts the (stand-in) converter once on three pages;
// "install REMOVE" takes the queue away. The machine's own CUPS is never
// asked: every client is pointed at the private socket. Users can be made
// only as root: elsewhere the test says so and skips.
#include <gtest/gtest.h>

#include "PrivateCups.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "Watchdog.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* kThreePages = R"(%!PS-Adobe-3.0
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 48 scalefont setfont
1 1 3 { 0.2 0.3 0.8 setrgbcolor 72 600 moveto (Page ) show 3 string cvs show showpage } for
)";

void Copy(const std::string& from, const std::string& to, fs::perms mode) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, mode);
}

TEST(QueueEndToEnd, PrintingToTheQueueOpensTheConverterOnThePages) {
    if (const std::string why = testfiles::CannotMakeUsers(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(testfiles::HavePeer("/usr/bin/gs"));
    const std::string t = testfiles::TempDir("queue");
    fs::create_directories(t + "home");
    for (const char* reachable : {"", "home"}) chmod((t + reachable).c_str(), 0755);
    testfiles::TTestUser user("plqueue" + std::to_string(getpid()) + "e", t + "home");
    ASSERT_TRUE(user.Made()) << user.Why();
    testfiles::TPrivateCups cups(testfiles::TempDir("cups"));
    const std::string stage = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/";
    ASSERT_TRUE(cups.Start(stage + "backend/paperlark", user.Name));

    // The install tree in the user's home, with the stand-in converter as
    // "convert", and the user's session folders.
    const std::string h = user.Home + "/";
    const std::string root = h + "Paper lark/";
    fs::create_directories(root + "Driver");
    for (const char* p : {"install", "paperlark-print", "paperlark-agent"})
        Copy(stage + p, root + p, fs::perms::owner_all);
    for (const auto& f : fs::directory_iterator(stage + "Driver"))
        Copy(f.path(), root + "Driver/" + f.path().filename().string(), fs::perms::owner_all);
    Copy(PAPERLARK_STUB_CONVERTER, root + "convert", fs::perms::owner_all);
    const std::string stub = h + "stub";
    for (const std::string& d : {stub, h + "config", h + "data", h + "cache", h + "run"}) fs::create_directories(d);
    for (const auto& e : fs::recursive_directory_iterator(h))
        ASSERT_EQ(lchown(e.path().c_str(), user.Uid, user.Gid), 0);
    chmod((h + "run").c_str(), 0700);
    const std::vector<std::string> session{"XDG_CONFIG_HOME=" + h + "config",
                                           "XDG_DATA_HOME=" + h + "data",
                                           "XDG_CACHE_HOME=" + h + "cache",
                                           "XDG_RUNTIME_DIR=" + h + "run",
                                           "PAPERLARK_STUB_DIR=" + stub,
                                           "QT_QPA_PLATFORM=offscreen",
                                           "DISPLAY="};

    testfiles::TRunResult add;
    {
        // A failing step would show its box, which no one closes here.
        testfiles::TWatchdog guard("install ADD", std::chrono::seconds(120));
        add = testfiles::RunAs(&user, {root + "install", "ADD"}, session);
    }
    ASSERT_EQ(add.ExitCode, 0) << add.Errors;
    EXPECT_TRUE(testfiles::Run({"lpstat", "-p", "Paperlark_Printer"}));
    EXPECT_EQ(testfiles::RunForOutput({"lpstat", "-v", "Paperlark_Printer"}),
              "device for Paperlark_Printer: paperlark:/\n");
    EXPECT_EQ(testfiles::ReadText(cups.Folder + "etc/ppd/Paperlark_Printer.ppd"),
              testfiles::ReadText(root + "Driver/paperlrk.ppd"));

    testfiles::TStarted started;
    started.Pids.push_back(testfiles::StartAs(&user, {root + "paperlark-agent"}, t + "agent.out", session));
    testfiles::WriteText(t + "three.ps", kThreePages);
    ASSERT_TRUE(testfiles::Run({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + t + "three.pdf", t + "three.ps"}));
    chmod((t + "three.pdf").c_str(), 0644);
    testfiles::TRunResult lp = testfiles::RunAs(&user, {"lp", "-d", "Paperlark_Printer", t + "three.pdf"});
    ASSERT_EQ(lp.ExitCode, 0) << lp.Errors;

    ASSERT_TRUE(testfiles::WaitFor([&] { return testfiles::Exists(stub + "/start-1"); }, 60))
        << cups.ErrorLog() << testfiles::ReadText(t + "agent.out");
    const std::string seen = stub + "/seen-1/";
    const std::string temp = root + "Temporary/";
    EXPECT_EQ(testfiles::ReadText(seen + "docfiles.dat"),
              temp + "f_1.bmp\r\n" + temp + "f_2.bmp\r\n" + temp + "f_3.bmp\r\n");
    for (const char* page : {"f_1.bmp", "f_2.bmp", "f_3.bmp"})
        EXPECT_EQ(testfiles::ReadBytes(seen + page).size(), 54u + 828u * 3 / 4 * 4 * 1169u - 54u) << page;
    testfiles::WriteText(stub + "/go", "");
    ASSERT_TRUE(testfiles::WaitFor([&] { return testfiles::Exists(stub + "/ended-1"); }, 30));
    // The document is gone from the spool folder once printed, and the
    // converter was started once.
    ASSERT_TRUE(testfiles::WaitFor([&] { return fs::is_empty(h + ".local/share/paperlark/spool"); }, 30));
    EXPECT_FALSE(testfiles::Exists(stub + "/claim-2"));

    testfiles::TRunResult remove;
    {
        testfiles::TWatchdog guard("install REMOVE", std::chrono::seconds(120));
        remove = testfiles::RunAs(&user, {root + "install", "REMOVE"}, session);
    }
    EXPECT_EQ(remove.ExitCode, 0) << remove.Errors;
    EXPECT_FALSE(testfiles::Run({"lpstat", "-p", "Paperlark_Printer"}));
}

}  // namespace
