// The FTP client against a real server (pyftpdlib on loopback): what each
// call sends, what arrives, and what is refused before anything is sent.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FtpServer.h"
#include "TestFiles.h"
#include "Watchdog.h"
#include "ics/FtpClient.h"

namespace {

// Drives TFtpClient through whole uploads and through single failing calls, then checks the
// results against what the server holds: the files under its root and the list of commands it
// received. Where a server is reached, Configure fills in its port and account, Login opens the
// session and the calls under test follow. The command list keeps growing while a server lives, so
// tests that reuse one server across rows note its length first and compare only what a row added.
// The application object made here is needed by Qt's event loops, and is created once, on the
// first call.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "ics_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Every byte value, CR LF pairs, lone CRs and LFs: what an ASCII transfer
// would rewrite.
std::string BinaryBytes(std::size_t Size) {
    std::string s;
    s.reserve(Size);
    // The step of 7 shares no factor with 256, so 256 passes in a row yield each byte value once;
    // i = 75 gives 525 % 256 = 13, a CR with no LF after it. One pass can add four bytes, as i = 0
    // does, so the string may overshoot Size by three and is cut back afterwards.
    for (std::size_t i = 0; s.size() < Size; ++i) {
        s += char(i * 7 % 256);
        if (i % 13 == 0) s += "\r\n";
        if (i % 29 == 0) s += "\n";
    }
    s.resize(Size);
    return s;
}

class FtpClientTest : public ::testing::Test {
protected:
    // Called for its side effect: the application object has to exist before a client call starts
    // its event loop.
    void SetUp() override { App(); }

    void Configure(ics::TFtpClient& c, const testfiles::TFtpServer& s, bool Passive) {
        c.HostName = "127.0.0.1";
        c.Port = std::to_string(s.Port());
        c.UserName = s.Options().User;
        c.PassWord = s.Options().Password;
        c.Passive = Passive;
        c.TimeoutMs = 10000;
    }
    std::string Local = testfiles::TempDir("pl-ftp-local");
};

TEST_F(FtpClientTest, SendsTheTableCommandsAndStoresBytesUnchanged) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        testfiles::TWatchdog dog("upload");
        testfiles::TFtpServer server;
        ASSERT_TRUE(server.Running());
        std::filesystem::create_directories(server.Root() + "site/Images");
        const std::string page = "<html>\r\n<body>\r\n</body>\r\n</html>\r\n";
        const std::string image = BinaryBytes(3 * 1024 * 1024 + 17);
        testfiles::WriteText(Local + "page.htm", page);
        testfiles::WriteText(Local + "pic.gif", image);

        ics::TFtpClient c;
        Configure(c, server, passive);
        ASSERT_TRUE(c.Login()) << c.ErrorMessage();
        c.HostDirName = "site";
        ASSERT_TRUE(c.Cwd()) << c.ErrorMessage();
        c.LocalFileName = Local + "page.htm";
        c.HostFileName = "page.htm";
        ASSERT_TRUE(c.Put()) << c.ErrorMessage();
        // Cwd works from HostDirName; the HostFileName set along with it is replaced before the
        // next Put.
        c.HostDirName = c.HostFileName = "Images";
        ASSERT_TRUE(c.Cwd());
        c.LocalFileName = Local + "pic.gif";
        c.HostFileName = "pic.gif";
        ASSERT_TRUE(c.Put()) << c.ErrorMessage();
        ASSERT_TRUE(c.CDup());
        // CDup has moved the session from Images back to site, which is why the new folder is
        // looked for at site/Fresh.
        c.HostFileName = "Fresh";
        ASSERT_TRUE(c.Mkd()) << c.ErrorMessage();
        EXPECT_TRUE(c.Quit());

        EXPECT_EQ(testfiles::ReadText(server.Root() + "site/page.htm"), page);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 3 MB each.
        EXPECT_TRUE(testfiles::ReadText(server.Root() + "site/Images/pic.gif") == image);
        EXPECT_TRUE(std::filesystem::is_directory(server.Root() + "site/Fresh"));

        std::vector<std::string> got = server.Commands();
        // The arguments of PORT name a listening port that differs from run to run, so only the
        // verb is compared.
        for (std::string& l : got)
            if (l.rfind("PORT ", 0) == 0) l = "PORT";
        const std::string data = passive ? "PASV" : "PORT";
        const std::vector<std::string> want = {"USER publisher", "PASS s3cret", "TYPE I", "CWD site",     data,
                                               "STOR page.htm",  "CWD Images",  data,     "STOR pic.gif", "CDUP",
                                               "MKD Fresh",      "QUIT"};
        EXPECT_EQ(got, want);
    }
}

// Each row fails one call; Sent says what the server saw of it.
TEST_F(FtpClientTest, FailedCallsReportFalse) {
    struct Case {
        const char* Name;
        std::function<bool(ics::TFtpClient&)> Call;
        std::vector<std::string> Sent;  // after USER, PASS, TYPE I
    };
    const std::vector<Case> cases = {
        {"missing folder",
         [](ics::TFtpClient& c) {
             c.HostDirName = "nowhere";
             return c.Cwd();
         },
         {"CWD nowhere"}},
        {"empty folder",
         [](ics::TFtpClient& c) {
             c.HostDirName = "";
             return c.Cwd();
         },
         {}},
        {"existing folder made",
         [](ics::TFtpClient& c) {
             c.HostFileName = "here";
             return c.Mkd();
         },
         {"MKD here"}},
        {"CDUP refused",
         [](ics::TFtpClient& c) {
             c.HostDirName = "here";
             // A failed Cwd would make this false as well; the expected list, which includes CDUP,
             // proves that the second call was the one refused.
             return c.Cwd() && c.CDup();
         },
         {"CWD here", "CDUP"}},
        {"missing local file",
         [](ics::TFtpClient& c) {
             c.LocalFileName = "/nonexistent/x.htm";
             c.HostFileName = "x.htm";
             return c.Put();
         },
         {}},
        {"CR LF in a file name",
         [](ics::TFtpClient& c) {
             // The local file has to be one that exists, or Put could fail for the same reason as
             // the row above. Sent as it stands, the name would put a second command line on the
             // control connection.
             c.LocalFileName = "/etc/hostname";
             c.HostFileName = "x\r\nDELE y";
             return c.Put();
         },
         {}},
        {"LF in a folder",
         [](ics::TFtpClient& c) {
             c.HostDirName = "a\nRMD here";
             return c.Cwd();
         },
         {}},
        {"NUL in a made folder",
         [](ics::TFtpClient& c) {
             // The explicit length keeps the NUL and the b; built from the literal alone, the
             // string would end after a.
             c.HostFileName = std::string("a\0b", 3);
             return c.Mkd();
         },
         {}},
    };
    testfiles::TWatchdog dog("failures");
    testfiles::TFtpServer::TOptions refusing;
    refusing.Refuse = {"CDUP:here"};
    testfiles::TFtpServer server(refusing);
    ASSERT_TRUE(server.Running());
    std::filesystem::create_directories(server.Root() + "here");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const std::size_t before = server.Commands().size();
        ics::TFtpClient c;
        Configure(c, server, true);
        ASSERT_TRUE(c.Login()) << c.ErrorMessage();
        EXPECT_FALSE(k.Call(c));
        EXPECT_FALSE(c.ErrorMessage().empty());
        // A refused call must leave the session usable, so QUIT still has to be answered.
        EXPECT_TRUE(c.Quit());
        std::vector<std::string> got = server.Commands();
        // Skips the earlier rows and this row's USER, PASS and TYPE I. The first row starts at 0
        // and logs five commands, of which CWD nowhere and QUIT remain; the second row then starts
        // at 5.
        got.erase(got.begin(), got.begin() + long(before) + 3);
        std::vector<std::string> want = k.Sent;
        want.push_back("QUIT");
        EXPECT_EQ(got, want);
    }
}

// Sent shows how far each log-in got. A line break or NUL in either credential stops it before
// USER, even when only the password is at fault, while an empty password is noticed only once USER
// has gone out.
TEST_F(FtpClientTest, LogInFailsOnABadPasswordAndRefusesUnsafeCredentials) {
    struct Case {
        const char* Name;
        std::string User, Password;
        std::vector<std::string> Sent;
    };
    const std::vector<Case> cases = {
        {"wrong password", "publisher", "wrong", {"USER publisher", "PASS wrong"}},
        {"unknown user", "nobody", "s3cret", {"USER nobody", "PASS s3cret"}},
        {"empty user", "", "s3cret", {}},
        {"empty password", "publisher", "", {"USER publisher"}},
        {"CR LF in the user", "publisher\r\nDELE x", "s3cret", {}},
        {"LF in the password", "publisher", "s3cret\nDELE x", {}},
        {"NUL in the password", "publisher", std::string("s3\0cret", 7), {}},
    };
    testfiles::TWatchdog dog("log-in");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const std::size_t before = server.Commands().size();
        ics::TFtpClient c;
        Configure(c, server, true);
        c.UserName = k.User;
        c.PassWord = k.Password;
        EXPECT_FALSE(c.Login());
        // An empty string is found at position 0 of any text, so the check would fail for the row
        // without a password.
        if (!k.Password.empty()) {
            EXPECT_EQ(c.ErrorMessage().find(k.Password), std::string::npos);
        }
        // The server sees the connection end before the next row logs in.
        ics::TFtpClient probe;
        Configure(probe, server, true);
        ASSERT_TRUE(probe.Login());
        probe.Quit();
        std::vector<std::string> got = server.Commands();
        got.erase(got.begin(), got.begin() + long(before));
        // The wrong password row logs two commands and the probe four, so cutting six to two
        // leaves USER and PASS. The count holds only because the probe's Login was asserted.
        got.resize(got.size() - 4);  // the probe's USER, PASS, TYPE I, QUIT
        EXPECT_EQ(got, k.Sent);
    }
}

TEST_F(FtpClientTest, NoConnectionFailsTheLogIn) {
    ics::TFtpClient c;
    c.HostName = "127.0.0.1";
    // Relies on nothing listening on loopback port 1.
    c.Port = "1";
    c.UserName = "u";
    c.PassWord = "p";
    c.TimeoutMs = 5000;
    EXPECT_FALSE(c.Login());
    EXPECT_FALSE(c.Connected());
}

}  // namespace
