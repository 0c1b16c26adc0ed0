// The FTP passwords in a real keyring: gnome-keyring's Secret Service on a
// private session bus that the test starts under dbus-run-session and stops
// by its process id. secret-tool reads back what the store wrote.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <vector>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "forms/KeychainStore.h"
#include "TestFiles.h"
#include "TestProcess.h"
#include "USettings.h"
#include "win32/Spawn.h"

namespace {

class Keyring : public ::testing::Test {
protected:
    // Per test, so that a keyring that does not come up fails the test
    // rather than skipping it.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "keychain_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        Dir = testfiles::TempDir("pl-keyring");
        for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) {
            const std::string d = Dir + v;
            std::filesystem::create_directories(d);
            std::filesystem::permissions(d, std::filesystem::perms::owner_all);
            setenv(v, d.c_str(), 1);
        }
        const std::string bus = Dir + "bus";
        std::ofstream(Dir + "session.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << bus
            << "</listen><standard_session_servicedirs/><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
               "</policy></busconfig>\n";
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
        // The keyring is created and unlocked with the password on its input.
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);  // the daemon must see the end of its input
        win32::SpawnOptions o;
        o.searchPath = true;
        o.stdinFd = in[0];
        o.stdoutFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        o.stderrFd = o.stdoutFd;
        Session = win32::SpawnProcess({"dbus-run-session", "--config-file=" + Dir + "session.conf", "--",
                                       "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                                      o);
        close(in[0]);
        close(o.stdoutFd);
        ASSERT_GT(Session, 0);
        ASSERT_EQ(write(in[1], "keyring-test", 12), 12);
        close(in[1]);
        for (int i = 0; i < 200 && !Registered(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(Registered()) << "the keyring did not come up";
    }
    // The keyring is dbus-run-session's child; when it ends, the session ends
    // and takes its bus with it.
    void TearDown() override {
        if (Session <= 0) return;
        for (pid_t child : Children(Session)) kill(child, SIGTERM);
        win32::WaitProcess(Session);
    }
    static std::vector<pid_t> Children(pid_t Parent) {
        std::vector<pid_t> found;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = testfiles::ReadText(e.path().string() + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == Parent)
                found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
        return found;
    }
    // The Secret Service answers once it owns its name on the bus.
    static bool Registered() {
        const std::string reply = testfiles::RunForOutput(
            {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        return reply.find("boolean true") != std::string::npos;
    }
    std::string Lookup(const std::string& Config) {
        return testfiles::RunForOutput({"secret-tool", "lookup", "server", forms::CredentialService, "user", Config});
    }

    std::string Dir;
    pid_t Session = -1;
};

}  // namespace

TEST_F(Keyring, StoredPasswordsAreFoundAgainAndRemovedWhenEmpty) {
    forms::TKeychainStore store;
    const std::string file = Dir + "Basic Settings";
    TSettings s;
    s.FTPServer = "ftp.example.com";
    s.FTPPassword = "s3cret pass";
    WriteSettingsFile(file, "Basic Settings", s, &store);
    EXPECT_EQ(Lookup("Basic Settings"), "s3cret pass");
    EXPECT_EQ(testfiles::ReadBytes(file), [&] {
        TSettings none = s;
        none.FTPPassword.clear();
        const TSettingsBytes b = SettingsToBytes(none);
        return std::vector<uint8_t>(b.begin(), b.end());
    }());
    EXPECT_EQ(ReadSettingsFile(file, "Basic Settings", &store).FTPPassword, "s3cret pass");

    s.FTPPassword.clear();
    WriteSettingsFile(file, "Basic Settings", s, &store);
    EXPECT_EQ(Lookup("Basic Settings"), "");
    std::string got;
    EXPECT_FALSE(store.Get("Basic Settings", got));
}
