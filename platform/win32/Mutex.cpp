#include "Mutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

namespace {

bool IsPrivateFolder(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    struct stat st;
    if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  }
  std::string dir = "/tmp/paperlark-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (!IsPrivateFolder(dir)) return {};
  return dir;
}

}  // namespace

TNamedMutex::TNamedMutex(std::string name) : name_(std::move(name)) {}

TNamedMutex::~TNamedMutex() { Release(); }

std::string TNamedMutex::LockPath(const std::string& name) {
  std::string dir = LockFolder();
  if (dir.empty()) return {};
  if (dir.back() != '/') dir += '/';
  return dir + name + ".lock";
}

bool TNamedMutex::TryAcquire() {
  if (fd_ >= 0) return true;
  std::string path = LockPath(name_);
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void TNamedMutex::Release() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

// Nothing is handed over yet.
void ReleaseHandedOverJobLock() {}

}  // namespace win32
