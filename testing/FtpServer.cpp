/*
 * Runs a Python FTP server as a child process for as long as the object lives. The constructor
 * prepares a folder and a log, spawns the script and waits on a pipe for the port it prints. A
 * server that does not start is recorded as a test failure and leaves the port at 0, so ask
 * Running before using Port. Commands rereads the log that the child writes, and the destructor
 * ends the child.
 */
#include "FtpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "TestFiles.h"
#include "TestProcess.h"

extern char** environ;

namespace testfiles {

TFtpServer::TFtpServer() : TFtpServer(TOptions{}) {}

TFtpServer::TFtpServer(const TOptions& Options) : FOptions(Options) {
    const std::string python = "/usr/bin/python3";
    EXPECT_TRUE(HavePeer(python));
    // Tried in a run of its own, so that a missing module is reported by name and not as a server
    // without a port.
    if (RunProgram({python, "-c", "import pyftpdlib"}).ExitCode != 0) {
        ADD_FAILURE() << "pyftpdlib is missing: install the Debian package python3-pyftpdlib";
        return;
    }
    const std::string dir = TempDir("pl-ftp");
    FRoot = dir + "root/";
    // Gives Root a value even when one of the returns below is taken.
    FSeenRoot = FRoot;
    FLog = dir + "commands.log";
    std::filesystem::create_directories(FRoot);
    WriteText(FLog, "");

    std::vector<std::string> args = {python,       PAPERLARK_SOURCE_DIR "/testing/ftp_server.py",
                                     "--root",     FRoot,
                                     "--user",     FOptions.User,
                                     "--password", FOptions.Password,
                                     "--log",      FLog};
    // A flag is repeated for each value: two entries in Refuse give --refuse MKD --refuse
    // CDUP:Images.
    for (const auto& [flag, values] :
         {std::pair{"--refuse", &FOptions.Refuse}, std::pair{"--refuse-data", &FOptions.RefuseData},
          std::pair{"--success", &FOptions.Success}})
        for (const std::string& v : *values) {
            args.push_back(flag);
            args.push_back(v);
        }
    if (FOptions.DiskBytes > 0) {
        args.push_back("--disk-bytes");
        args.push_back(std::to_string(FOptions.DiskBytes));
    }
    // These pointers lead into the strings of args, which must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps the pipe's own ends out of the child; the copy made on descriptor 1 does
    // not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&FPid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While this end stayed open here, a child that died would never show as end of file, and the
    // loop below would wait its full 30 seconds.
    close(out[1]);
    if (rc != 0) {
        FPid = -1;
        close(out[0]);
        ADD_FAILURE() << "could not start the FTP server";
        return;
    }
    // The first line is the port; a server that says nothing within the
    // bound has failed to start.
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        // Wakes at least every 200 ms to look at the deadline again.
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[64];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        // The line may arrive in pieces, so they are joined until a line break shows up.
        line.append(buf, std::size_t(n));
    }
    close(out[0]);
    if (line.find('\n') != std::string::npos) FPort = std::atoi(line.c_str());
    EXPECT_GT(FPort, 0) << "the FTP server did not report its port: " << line;
    // With a disk limit the folder is mounted only in the server's namespace, reached through
    // /proc: process 1234 gives /proc/1234/root followed by FRoot. That path lasts only as long as
    // the process.
    FSeenRoot = FOptions.DiskBytes > 0 ? "/proc/" + std::to_string(FPid) + "/root" + FRoot : FRoot;
}

TFtpServer::~TFtpServer() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int status = 0;
        // Waits for the child to end, so that no zombie process remains.
        waitpid(FPid, &status, 0);
    }
}

std::vector<std::string> TFtpServer::Commands() const {
    std::vector<std::string> lines;
    if (FLog.empty()) return lines;
    const std::string text = ReadText(FLog);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        // A last line without its line break may still be in the writing; it is left for a later
        // call.
        if (nl == std::string::npos) break;
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace testfiles
