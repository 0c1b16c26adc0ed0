/*
 * Runs WinExec on a real shell script whose path contains a blank, and on two paths that name no
 * file. A result above 31 means started; the script then records its argument count, which must be
 * 0.
 */
#include "unidrv/Win16.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void WaitFor(const std::string& path) {
    for (int i = 0; i < 500 && access(path.c_str(), F_OK) != 0; ++i) usleep(10000);
}

TEST(WinExec, TheWholeCommandLineIsOneProgramPathStartedWithoutArguments) {
    const std::string dir = testfiles::TempDir("kernel16") + "with blank/";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string program = dir + "convert";
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started\"\n";
    chmod(program.c_str(), 0700);
    EXPECT_GT(WinExec(program.c_str(), SW_SHOW), 31);
    WaitFor(dir + "started");
    // The shell creates the file before echo fills it, so its existence alone does not mean the
    // count is there.
    usleep(50000);
    EXPECT_EQ(testfiles::ReadText(dir + "started"), "0\n");
    EXPECT_LE(WinExec((dir + "nothing here").c_str(), SW_SHOW), 31);
    EXPECT_LE(WinExec((program + " --flag").c_str(), SW_SHOW), 31);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {}
}

}  // namespace
