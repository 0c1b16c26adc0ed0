// A CUPS server of the test's own and Unix users of the test's own, for the
// printer queue's tests: the machine's CUPS is never asked (every client is
// pointed at the private socket through CUPS_SERVER), and every user made
// is removed again when the test ends, also when it fails.
#pragma once

#include <gtest/gtest.h>

#include "Desktop.h"
#include "TestProcess.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testfiles {

// A user made for one test (as root: useradd with its home in HomeParent,
// which must be reachable by the user); userdel -r at the end.
class TTestUser {
public:
    TTestUser(std::string Name, const std::string& HomeParent);
    ~TTestUser();
    TTestUser(const TTestUser&) = delete;
    TTestUser& operator=(const TTestUser&) = delete;

    bool Made() const { return FMade; }
    const std::string& Why() const { return FWhy; }  // why it was not made
    std::string Name, Home;                          // Home without "/" at the end
    uid_t Uid = 0;
    gid_t Gid = 0;

private:
    bool FMade = false;
    std::string FWhy;
};

// The test may make users: it runs as root and useradd is there; else why not.
std::string CannotMakeUsers();

// Runs Args as User (null: as the test itself) with Env ("NAME=value")
// added to the test's environment (HOME, USER and LOGNAME are the user's),
// and waits for it.
TRunResult RunAs(const TTestUser* User, const std::vector<std::string>& Args, const std::vector<std::string>& Env = {},
                 int StdinFd = -1);
// The same in the background: standard output and error are appended to
// Log; the process id, to stop with TStarted.
pid_t StartAs(const TTestUser* User, const std::vector<std::string>& Args, const std::string& Log,
              const std::vector<std::string>& Env = {}, int StdinFd = -1);

// Programs a test started, stopped by their ids when it ends.
struct TStarted {
    std::vector<pid_t> Pids;
    ~TStarted();
    // SIGTERM, then SIGKILL should it not end; its exit status as waitpid gives it.
    static int Stop(pid_t Pid);
};

// cupsd in the foreground with its folders below Folder (ending in "/"),
// listening only on a local socket there, with CUPS's stock operation
// policies "default" and "authenticated" and our backend in its ServerBin
// (root's, mode 0700, so that CUPS runs it as root).
class TPrivateCups {
public:
    explicit TPrivateCups(std::string Folder);
    ~TPrivateCups();
    TPrivateCups(const TPrivateCups&) = delete;
    TPrivateCups& operator=(const TPrivateCups&) = delete;

    // Writes the configuration, checks it with cupsd -t, starts cupsd, waits
    // until it answers, and sets CUPS_SERVER for the test and its children.
    // The members of AdminGroup (besides root) may administer it, as those
    // of lpadmin may on Debian.
    testing::AssertionResult Start(const std::string& Backend, const std::string& AdminGroup = "");
    std::string Socket() const { return Folder + "run/cups.sock"; }
    std::string ErrorLog() const;
    std::string Folder;

private:
    pid_t FPid = -1;
};

}  // namespace testfiles
