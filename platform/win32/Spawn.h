// Starting another program: posix_spawn of an argument vector. No shell ever
// sees the arguments, so blanks, quotes or semicolons in a path stay part of
// that path.
//
//   SpawnProcess(argv, options) -> pid, or -1 with errno set.
//     argv[0] is the program: a path, or with options.searchPath a name looked
//     up on PATH. The child gets default signal dispositions and an empty
//     signal mask; stdinFd/stdoutFd/stderrFd (when >= 0) become its 0, 1, 2; with
//     newProcessGroup it leads a group of its own, so that a signal meant for
//     the parent's group (a terminal's Ctrl-C, a print job cancel) leaves it
//     alone; with newSession it leads a session of its own (and so a group:
//     it outlives the parent's terminal and job control), and with nullStdio
//     its 0, 1 and 2 are the null device, so that whoever reads the parent's
//     output sees its end when the parent ends. Descriptors opened with
//     O_CLOEXEC stay out of the child, except keepFd (when >= 0), which the
//     child keeps under its own number; with onlyStdio every other
//     descriptor above 2 stays out too, whoever opened it and how (a
//     program that outlives the parent must not hold the parent's caller's
//     pipes open).
//   WaitProcess(pid) -> the exit status as waitpid gives it, or -1.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace win32 {

struct SpawnOptions {
    bool searchPath = false;
    bool newProcessGroup = false;
    bool newSession = false;
    bool nullStdio = false;
    bool onlyStdio = false;
    int keepFd = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});
int WaitProcess(pid_t pid);

}  // namespace win32
