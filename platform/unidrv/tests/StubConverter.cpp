// A stand-in converter for the print job tests, installed as the install
// folder's "convert". Each start, numbered n from 1 in $PAPERLARK_STUB_DIR:
//   start-n    "pid sid pgid stdio lock": its process and session ids,
//              "null" when standard input, output and error are all the null
//              device, "held" when the job lock was handed over to it
//   fds-n      the descriptors above 2 it was started with, each as
//              "number:target" of its /proc link, one a line
//   seen-n/    the page list and the page files in Temporary/ as it found
//              them on starting, before anyone else could change them
// It then waits for the file "go" there, and with $PAPERLARK_STUB_MODE "hold"
// takes the converter's lock, lets go of the job lock (a real converter's
// order), writes locked-n and waits for "quit"; otherwise it ends at once.
// ended-n is its last word. No wait lasts beyond two minutes.
#include "win32/Mutex.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path + ".part", std::ios::binary) << text;
    std::rename((path + ".part").c_str(), path.c_str());
}

// Waits for the file, or until its test's folder has gone (the test is over).
void WaitFor(const std::string& path) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (int i = 0; i < 12000 && access(path.c_str(), F_OK) != 0 && access(folder.c_str(), F_OK) == 0; ++i)
        usleep(10000);
}

bool IsNull(int fd) {
    char buf[64];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n == 9 && std::string(buf, 9) == "/dev/null";
}

// Before the stand-in opens anything of its own.
std::string Descriptors() {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        const std::string name = e.path().filename();
        if (std::atoi(name.c_str()) <= 2) continue;
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // The listing's own descriptor.
        if (target.find("/proc/") == 0 && target.find("/fd") != std::string::npos) continue;
        out += name + ":" + target + "\n";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fds = Descriptors();
    const char* dirVar = std::getenv("PAPERLARK_STUB_DIR");
    if (!dirVar || argc < 1) return 2;
    const std::string dir = std::string(dirVar) + "/";
    const std::string self = argv[0];
    const std::string temporary = self.substr(0, self.rfind('/') + 1) + "Temporary/";

    int n = 1;
    for (;; ++n) {
        int fd = open((dir + "claim-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            break;
        }
    }
    const std::string id = std::to_string(n);
    Write(dir + "fds-" + id, fds);

    const std::string seen = dir + "seen-" + id + "/";
    std::filesystem::create_directory(seen);
    const std::string list = Read(temporary + "docfiles.dat");
    Write(seen + "docfiles.dat", list);
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find("\r\n", at);
        if (end == std::string::npos) end = list.size();
        const std::string page = list.substr(at, end - at);
        Write(seen + page.substr(page.rfind('/') + 1), Read(page));
        at = end + 2;
    }

    const bool null = IsNull(0) && IsNull(1) && IsNull(2);
    const bool held = win32::HandedOverJobLock() >= 0;
    Write(dir + "start-" + id, std::to_string(getpid()) + " " + std::to_string(getsid(0)) + " " +
                                   std::to_string(getpgrp()) + " " + (null ? "null" : "inherited") + " " +
                                   (held ? "held" : "none"));

    WaitFor(dir + "go");
    const char* mode = std::getenv("PAPERLARK_STUB_MODE");
    if (mode && std::string(mode) == "hold") {
        win32::TNamedMutex converter("paperlrk", self.substr(0, self.rfind('/') + 1));
        const bool taken = converter.TryAcquire();
        win32::ReleaseHandedOverJobLock();
        Write(dir + "locked-" + id, taken ? "taken" : "busy");
        WaitFor(dir + "quit");
    }
    Write(dir + "ended-" + id, "");
    return 0;
}
