// Writing a whole buffer to a descriptor: write(2) may take less than it is
// given, or be interrupted by a signal, and a caller that takes one call for
// the whole write loses the rest without knowing.
#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace win32 {

// True when all n bytes went out; false (errno set) on the first failure.
inline bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace win32
