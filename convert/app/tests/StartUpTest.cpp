// What the converter tells when it cannot start, on the real window.
#include <sys/stat.h>
#include <unistd.h>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "win32/Mutex.h"

namespace {

void SetRootValue(const std::function<void(win32::TRegistry&)>& Write) {
    win32::TRegistry reg;
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Tarnwick Software\\Paperlark", true));
    reg.DeleteValue("Root");
    Write(reg);
}

}  // namespace

// The error's own text in a box, then the end: no lock is kept, so the next
// job and the next converter find them free.
TEST_F(AppTest, AStartThatFailsIsToldAndLetsTheLocksGo) {
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        std::string Shown;
    };
    const Case cases[] = {
        {"a Root value of the wrong type", [] { SetRootValue([](win32::TRegistry& r) { r.WriteInteger("Root", 5); }); },
         "Invalid data type for 'Root'"},
        {"a page list over 64 MiB",
         [this] {
             WriteThreePages();
             std::filesystem::resize_file(Root + "Temporary/docfiles.dat", (64u << 20) + 1);
         },
         "Stream read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        c.Prepare();
        int handedOver = -1;
        {
            win32::TNamedMutex job(win32::kJobLock, Root);
            ASSERT_TRUE(job.TryAcquire());
            handedOver = dup(job.Descriptor());
            setenv(win32::kJobLockVariable, std::to_string(handedOver).c_str(), 1);
        }
        Recorder.dialogs.Messages.clear();
        ASSERT_NO_THROW(Create());
        EXPECT_TRUE(Form().Terminated());
        EXPECT_TRUE(Form().StartFailed());
        EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>{c.Shown});
        // While the failed window still exists.
        win32::TNamedMutex next("paperlrk", Root), nextJob(win32::kJobLock, Root);
        EXPECT_TRUE(next.TryAcquire());
        EXPECT_TRUE(nextJob.TryAcquire());
        if (std::getenv(win32::kJobLockVariable)) {
            close(handedOver);
            unsetenv(win32::kJobLockVariable);
        }
        Windows.reset();
    }
}

// Only a lock that another converter holds is told as another converter; a
// lock file the install folder cannot give is told as what stands in its way.
TEST_F(AppTest, ALockThatCannotBeMadeIsToldAsWhatStandsInItsWay) {
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        const char* Names;  // what the box must name
    };
    const Case cases[] = {
        {"a folder in place of the lock file",
         [this] {
             mkdir((Root + ".locks").c_str(), 0700);
             mkdir(win32::TNamedMutex::LockPathIn(Root, "paperlrk").c_str(), 0700);
         },
         "paperlrk.lock"},
        {"a lock folder open to other users",
         [this] {
             std::filesystem::create_directories(Root + ".locks");
             chmod((Root + ".locks").c_str(), 0777);
         },
         ".locks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        WriteThreePages();
        c.Prepare();
        win32::TNamedMutex probe("paperlrk", Root);
        ASSERT_FALSE(probe.TryAcquire());
        ASSERT_NE(probe.Failure(), "");
        Recorder.dialogs.Messages.clear();
        Create();
        EXPECT_TRUE(Form().Terminated());
        ASSERT_EQ(Recorder.dialogs.Messages.size(), 1u);
        const std::string& shown = Recorder.dialogs.Messages[0];
        EXPECT_NE(shown, msg::OtherInstance);
        EXPECT_NE(shown.find(probe.Failure()), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.Names), std::string::npos) << shown;
        Windows.reset();
    }
}
