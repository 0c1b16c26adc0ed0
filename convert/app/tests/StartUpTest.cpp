// What the converter tells when it cannot start, on the real window.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <cerrno>
#include <cstring>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "win32/Mutex.h"

namespace {

// Both lock folders unusable: the runtime folder open to everyone, and, in a
// mount namespace of this test's own, the private /tmp folder replaced by one
// that is open to everyone too. Everything else sees /tmp as it is.
class TUnsafeLockFolders {
public:
    explicit TUnsafeLockFolders(const std::string& Scratch) {
        const std::string open = Scratch + "open";
        std::filesystem::create_directories(open);
        chmod(open.c_str(), 0777);
        setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
        FTarget = "/tmp/paperlark-" + std::to_string(geteuid());
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            Problem = std::string("no mount namespace: ") + std::strerror(errno);
            return;
        }
        mkdir(FTarget.c_str(), 0700);
        if (mount(open.c_str(), FTarget.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            Problem = std::string("no bind mount: ") + std::strerror(errno);
            return;
        }
        FMounted = true;
    }
    ~TUnsafeLockFolders() {
        if (FMounted) umount(FTarget.c_str());
    }
    TUnsafeLockFolders(const TUnsafeLockFolders&) = delete;
    TUnsafeLockFolders& operator=(const TUnsafeLockFolders&) = delete;
    std::string Problem;  // empty when the folders are in place

private:
    std::string FTarget;
    bool FMounted = false;
};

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
            win32::TNamedMutex job(win32::kJobLock);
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
        win32::TNamedMutex next("paperlrk"), nextJob(win32::kJobLock);
        EXPECT_TRUE(next.TryAcquire());
        EXPECT_TRUE(nextJob.TryAcquire());
        if (std::getenv(win32::kJobLockVariable)) {
            close(handedOver);
            unsetenv(win32::kJobLockVariable);
        }
        Windows.reset();
    }
}

// Only a lock that another converter holds is told as another converter.
TEST_F(AppTest, ALockThatCannotBeMadeIsToldAsWhatStandsInItsWay) {
    struct Case {
        const char* Name;
        std::function<std::unique_ptr<TUnsafeLockFolders>()> Prepare;
        const char* Names;  // what the box must name
    };
    const Case cases[] = {
        {"a folder in place of the lock file",
         [] {
             std::filesystem::create_directories(std::string(std::getenv("XDG_RUNTIME_DIR")) + "/paperlrk.lock");
             return nullptr;
         },
         "paperlrk.lock"},
        {"lock folders open to other users", [this] { return std::make_unique<TUnsafeLockFolders>(Home); },
         "/tmp/paperlark-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        WriteThreePages();
        const std::unique_ptr<TUnsafeLockFolders> folders = c.Prepare();
        if (folders) {
            ASSERT_EQ(folders->Problem, "");
        }
        win32::TNamedMutex probe("paperlrk");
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
