// Publishes a folder to an FTP server with our client and the publish
// command's walk (CWD, else MKD and CWD; STOR per file; CDUP), and prints the
// wall time and the process's CPU time over it: the CPU share says how much
// the waits cost beyond the bytes themselves.
//   publish_bench PORT USER PASSWORD LOCAL_FOLDER REMOTE_FOLDER [passive|active]
//   publish_bench --silent SECONDS   one call waiting on a server that never
//                                    answers: the CPU a wait costs by itself
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ics/FtpClient.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool Walk(ics::TFtpClient& c, const std::string& Dir) {
    DIR* d = opendir(Dir.c_str());
    if (!d) return false;
    bool ok = true;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat((Dir + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            c.HostDirName = c.HostFileName = name;
            if (!c.Cwd() && !(c.Mkd() && c.Cwd())) {
                ok = false;
                continue;
            }
            ok = Walk(c, Dir + "/" + name) && ok;
            if (!c.CDup()) return false;
        } else {
            c.LocalFileName = Dir + "/" + name;
            c.HostFileName = name;
            ok = c.Put() && ok;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

int SilentWait(int Seconds) {
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    ics::TFtpClient c;
    c.HostName = "127.0.0.1";
    c.Port = std::to_string(silent.serverPort());
    c.UserName = "u";
    c.TimeoutMs = Seconds * 1000;
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    const bool ok = c.Login();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("%s wall_s=%.4f cpu_s=%.4f cpu_share=%.2f%% (%s)\n", ok ? "FAILED" : "ok", wall, cpu,
                100.0 * cpu / wall, c.ErrorMessage().c_str());
    return ok ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--silent") {
        QCoreApplication app(argc, argv);
        return SilentWait(std::atoi(argv[2]));
    }
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s PORT USER PASSWORD LOCAL_FOLDER REMOTE_FOLDER [passive|active]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    ics::TFtpClient c;
    c.HostName = "127.0.0.1";
    c.Port = argv[1];
    c.UserName = argv[2];
    c.PassWord = argv[3];
    c.Passive = argc < 7 || std::string(argv[6]) != "active";
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    bool ok = c.Login();
    c.HostDirName = argv[5];
    ok = ok && c.Cwd() && Walk(c, argv[4]);
    c.Quit();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("%s wall_s=%.4f cpu_s=%.4f cpu_share=%.2f%%\n", ok ? "ok" : "FAILED", wall, cpu, 100.0 * cpu / wall);
    return ok ? 0 : 1;
}
