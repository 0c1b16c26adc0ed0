// The named mutex: one lock file per name, held with flock. The lock goes
// with the process, so a converter that crashes never leaves it taken.
//
// A lock of an install folder (the converter's single-instance lock
// "paperlrk" and the print job lock kJobLock guard its Temporary/) lives in
// that folder, whatever the process's environment: every process that uses
// one install folder (a cron job, sudo, a session-less ssh, another user
// printing into it) meets the same lock files. They lie in the folder's
// private lock folder .locks/, mode 0700, made by the first process that
// needs it: a folder that is a link, or that belongs to someone other than
// this user (root may also use the install folder owner's), or that others
// may enter, is refused, and the lock with it, so no other user can plant or
// replace a lock file. What root makes there belongs to the install folder's
// owner, who must be able to take the same locks.
//
// A lock of the user's session (no folder given) is <name>.lock in
// $XDG_RUNTIME_DIR when that is an absolute folder of the user's own that no
// one else can write, else in /tmp/paperlark-<uid>, a 0700 folder of the
// user's own (one that is a link, someone else's or open to others is
// refused, and the lock with it).
//
//   TNamedMutex m("paperlrk", installFolder);   or   TNamedMutex m("agent");
//   m.SetFolder(f)  the install folder, for an object made before it is known
//                   (only while the lock is not held)
//   m.TryAcquire()  true when this object now holds the lock (or already did);
//                   false when another holder has it or the file can't be made
//   m.Wait(cancel)  the same, but waits while another holder has it; false
//                   once *cancel is set (a signal handler sets it) or the
//                   file can't be made
//   m.Failure()     after a false: "" when another holder has the lock, else
//                   what stands in the way, naming the folder or file
//   m.Release()     lets it go (also done by the destructor); a program it
//                   was handed over to (below) keeps it until that lets go
//
// The job lock: a print job holds kJobLock from its start until the converter
// it starts at its end has taken its own lock, so that no other job touches
// the page files in between. OfferJobLock(m) marks m's descriptor for the
// next program WinExec starts: that one child keeps it open (its number in
// $PAPERLARK_JOB_LOCK_FD), so the lock outlives the job's process. The
// started program calls ReleaseHandedOverJobLock() once it has tried its own
// lock, taken or not; if it never does, the lock goes when it ends.
// HandedOverJobLock() is the descriptor that variable names when it is an
// open descriptor of an install folder's job lock file, else -1 (any other
// value is ignored).
#pragma once

#include <csignal>
#include <string>

namespace win32 {

constexpr const char* kJobLock = "paperlrk-job";
constexpr const char* kJobLockVariable = "PAPERLARK_JOB_LOCK_FD";

class TNamedMutex {
public:
    explicit TNamedMutex(std::string name, std::string folder = {});
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    void SetFolder(std::string folder);
    bool TryAcquire();
    bool Wait(const volatile sig_atomic_t* cancel);
    void Release();
    bool Held() const { return fd_ >= 0; }
    const std::string& Failure() const { return failure_; }
    int Descriptor() const { return fd_; }

    // The session lock file's path, or "" when no safe folder could be found
    // (*why, when given, then says what is wrong).
    static std::string LockPath(const std::string& name, std::string* why = nullptr);
    // An install folder's lock file's path (the folder ending in "/" or not).
    static std::string LockPathIn(const std::string& folder, const std::string& name);

private:
    bool Open();
    bool OpenInFolder();
    std::string Path() const;
    std::string name_;
    std::string folder_;
    std::string failure_;
    int fd_ = -1;
};

void OfferJobLock(const TNamedMutex& job);
int HandedOverJobLock();
void ReleaseHandedOverJobLock();

}  // namespace win32
