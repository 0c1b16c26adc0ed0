/*
 * Runs the external programs that tests compare against and collects their exit code and output.
 * RunProgram does the work, and RunForOutput and Run reduce its result to a text or a yes or no. A
 * program that is missing or cannot be spawned fails the current test, with the Debian package to
 * install where it is known; a nonzero exit code does not and is left to the caller. RemoveTree,
 * which clears temporary folders, is here too.
 */
#include "TestProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "TestFiles.h"

extern char** environ;

namespace testfiles {

void RemoveTree(const std::string& Path) {
    // The error_code overloads keep these calls from throwing on file errors. That matters because
    // destructors call this function, and an exception leaving one would end the test program.
    std::error_code ec;
    // A folder without write or search permission keeps its entries: open the
    // modes first, top down (permissions of symbolic links are never followed).
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // The iterator enters a folder only when it is incremented, after the loop body has opened
    // that folder's mode.
    for (auto it = std::filesystem::recursive_directory_iterator(Path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(Path, ec);
}

// Looks the name up exactly as the caller writes it, so "gs" and "/usr/bin/gs" need an entry each.
// An unknown name gives an empty string, and the message then leaves out the install hint.
std::string PeerPackage(const std::string& Program) {
    static const std::map<std::string, std::string> packages = {
        {"djpeg", "libjpeg-turbo-progs"},
        {"cjpeg", "libjpeg-turbo-progs"},
        {"convert", "imagemagick"},
        {"identify", "imagemagick"},
        {"gifsicle", "gifsicle"},
        {"giftext", "giflib-tools"},
        {"gif2rgb", "giflib-tools"},
        {"gifbuild", "giflib-tools"},
        {"gs", "ghostscript"},
        {"/usr/bin/gs", "ghostscript"},
        {"python3", "python3"},
        {"/usr/bin/python3", "python3"},
        {"lpadmin", "cups-client"},
        {"lpstat", "cups-client"},
        {"lp", "cups-client"},
        {"cupstestppd", "cups-client"},
        {"cupsd", "cups-daemon"},
        {"chromium", "chromium"},
        {"dbus-run-session", "dbus"},
        {"gnome-keyring-daemon", "gnome-keyring"},
        {"secret-tool", "libsecret-tools"},
        {"xvfb-run", "xvfb"},
        {"Xvfb", "xvfb"},
        {"xprop", "x11-utils"},
        {"xdotool", "xdotool"},
        {"xclip", "xclip"},
        {"rsvg-convert", "librsvg2-bin"},
        {"lftp", "lftp"},
    };
    const auto it = packages.find(Program);
    return it == packages.end() ? std::string() : it->second;
}

namespace {

std::string MissingMessage(const std::string& Program) {
    const std::string package = PeerPackage(Program);
    return Program + " not found" + (package.empty() ? std::string() : ": install " + package);
}

// A name with a slash is checked as a path and PATH is not searched, the same rule posix_spawnp
// follows.
bool Found(const std::string& Program) {
    if (Program.find('/') != std::string::npos) return access(Program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    const std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // Walks the parts between colons: in "/usr/bin:/bin" (13 characters) the first ends at 8 and
    // the second at 13, then start becomes 14 and the loop ends. Empty parts are skipped.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string dir = p.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + Program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

testing::AssertionResult HavePeer(const std::string& Program) {
    if (Found(Program)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << MissingMessage(Program);
}

TRunResult RunProgram(const std::vector<std::string>& Args, const std::optional<std::string>& Input) {
    TRunResult r;
    if (Args.empty()) {
        ADD_FAILURE() << "RunProgram without a program";
        return r;
    }
    if (!Found(Args[0])) {
        ADD_FAILURE() << MissingMessage(Args[0]);
        return r;
    }
    // Files, not pipes, for the three streams: a peer that writes much while
    // it still reads can never block against the test.
    TTempFolder dir("pl-run");
    const std::string in = dir.File("stdin"), out = dir.File("stdout"), err = dir.File("stderr");
    if (Input) WriteText(in, *Input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, Input ? in.c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself instead of setting errno, so rc is what
    // strerror gets.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << Args[0] << " could not be started: " << std::strerror(rc);
        return r;
    }
    int status = 0;
    // A signal handled by the test can interrupt the wait, which is then repeated so that status
    // is filled in before it is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    r.Started = true;
    // Follows the shell's convention: a program killed by signal 9 gives 137.
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    r.Output = ReadText(out);
    r.Errors = ReadText(err);
    return r;
}

// An empty result can mean failure or a program that printed nothing; use RunProgram where the
// difference matters.
std::string RunForOutput(const std::vector<std::string>& Args) {
    TRunResult r = RunProgram(Args);
    return r.Started && r.ExitCode == 0 ? r.Output : std::string();
}

bool Run(const std::vector<std::string>& Args) {
    TRunResult r = RunProgram(Args);
    return r.Started && r.ExitCode == 0;
}

}  // namespace testfiles
