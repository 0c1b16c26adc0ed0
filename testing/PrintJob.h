// A print job as a new user runs it: paperlark-print into a temporary install
// folder, with a stand-in converter that only records that it was started.
#pragma once

#include "win32/Spawn.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace printjob {

struct RunResult {
    int status = -1;
    std::string errors;
};

// argv run to its end, stdin from stdinFd and stdout to stdoutFd when >= 0.
// With running, the job is left to run: its pid goes there and its standard
// error is not kept.
inline RunResult RunJob(const std::vector<std::string>& argv, int stdinFd = -1, int stdoutFd = -1,
                        pid_t* running = nullptr) {
    RunResult r;
    char errName[] = "/tmp/job-stderr-XXXXXX";
    int err = mkstemp(errName);
    win32::SpawnOptions o;
    o.stdinFd = stdinFd;
    o.stdoutFd = stdoutFd;
    o.stderrFd = err;
    pid_t pid = win32::SpawnProcess(argv, o);
    EXPECT_GT(pid, 0) << argv[0];
    if (running) {
        *running = pid;
        close(err);
        unlink(errName);
        return r;
    }
    int status = pid > 0 ? win32::WaitProcess(pid) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(err);
    r.errors = testfiles::ReadText(errName);
    unlink(errName);
    return r;
}

class PrintJobTest : public testing::Test {
protected:
    void SetUp() override {
        root = testfiles::TempDir(Prefix);
        for (const char* d : {"cfg", "cfg/paperlark", "data", "run", "inst", "inst/Temporary"})
            mkdir((root + d).c_str(), 0700);
        install = root + "inst/";
        setenv("XDG_CONFIG_HOME", (root + "cfg").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
        testfiles::WriteText(root + "cfg/paperlark/paperlrk.dat", install + "\r\n");
        testfiles::WriteText(install + "convert", "#!/bin/sh\necho \"$#\" >> '" + root + "starts'\n");
        chmod((install + "convert").c_str(), 0700);
    }
    std::string Printer() const { return std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/paperlark-print"; }
    std::string Temp(const std::string& name) const { return install + "Temporary/" + name; }
    // The converter runs on its own; give it time to record a start.
    std::string Starts() const {
        for (int i = 0; i < 100 && !testfiles::Exists(root + "starts"); ++i) usleep(10000);
        usleep(100000);
        return testfiles::ReadText(root + "starts");
    }
    // Ghostscript's CUPS raster of a document, as the print host asks for it.
    std::string RasterOf(const std::string& doc) {
        const std::string path = root + "gs.ras";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        RunResult r =
            RunJob({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr", "-sDEVICE=cups",
                    "-r100", "-dcupsColorSpace=1", "-dcupsBitsPerColor=8", "-sOutputFile=-", doc},
                   -1, fd);
        close(fd);
        EXPECT_EQ(r.status, 0) << r.errors;
        return testfiles::ReadText(path);
    }
    void TearDown() override { testfiles::RemoveTree(root); }
    const char* Prefix = "printjob";
    std::string root, install;
};

}  // namespace printjob
