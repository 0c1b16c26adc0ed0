// The named mutex: one lock file per name, held with flock. The lock goes
// with the process, so a converter that crashes never leaves it taken.
//
// The file is <name>.lock in $XDG_RUNTIME_DIR when that is an absolute
// folder, else in /tmp/paperlark-<uid>, a 0700 folder of the user's own (one
// that is a link, someone else's or open to others is refused).
//
//   TNamedMutex m("paperlrk");
//   m.TryAcquire()  true when this object now holds the lock (or already did);
//                   false when another holder has it or the file can't be made
//   m.Release()     lets it go (also done by the destructor)
#pragma once

#include <string>

namespace win32 {

class TNamedMutex {
public:
  explicit TNamedMutex(std::string name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  bool TryAcquire();
  void Release();
  bool Held() const { return fd_ >= 0; }

  // The lock file's path, or "" when no safe folder could be found.
  static std::string LockPath(const std::string& name);

private:
  std::string name_;
  int fd_ = -1;
};

// Lets go of the job lock the print host handed to the program it started.
// Placeholder until the print host hands one over.
void ReleaseHandedOverJobLock();

}  // namespace win32
