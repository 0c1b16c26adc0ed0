#include "spooler/Spooler.h"

#include "spooler/Ppd.h"
#include "win32/Folders.h"
#include "win32/Spawn.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace spooler {

// A handle holds just the queue name and no connection, so each use of it addresses CUPS afresh by
// name.
struct TPrinter {
    std::string Queue;
};

namespace {

TProcessRunner gProcessRunner;
// Borrowed, not owned: a runner set here must outlive its use.
ICommandRunner* gRunner = &gProcessRunner;
thread_local uint32_t gLastError = 0;
thread_local std::string gLastDetail;
int gOpenHandles = 0;

// Code and detail are replaced together, so a detail from an earlier CUPS failure cannot stay
// beside a newer code.
void Fail(uint32_t code, std::string detail = {}) {
    gLastError = code;
    gLastDetail = std::move(detail);
}

// A command's output, read back from the memory file it was written to:
// no pipe to drain while the command runs, so none can fill up.
std::string ReadBack(int fd) {
    std::string out;
    // The child wrote through the same open file description, which leaves the offset at the end;
    // without the seek nothing would be read.
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return out;
    char buf[4096];
    // Reads on to the end even past the limit. The size is tested before the append, so the text
    // can exceed 1 MiB by at most 4095 bytes.
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // CUPS's tools say a line or two; a flood is cut, not kept.
        if (out.size() < (1u << 20)) out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// CUPS's reason, for the error box: the last line a CUPS tool said. The
// lines before it are warnings (lpadmin -P first says that printer drivers
// are deprecated, whatever then happens).
std::string Reason(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const size_t newline = text.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

// A CUPS program by name: on PATH, else where CUPS installs its programs.
// A user's PATH on Debian holds no sbin folder, where lpadmin lives.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    folders += ":/usr/sbin:/usr/bin:/sbin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Runs a CUPS command and sets the last error when it fails. A tool that
// cannot start means CUPS is not installed; one that cannot reach the
// scheduler, that it is not running; anything else is a refusal.
bool RunCups(const std::vector<std::string>& argv, TCommandResult* result = nullptr) {
    TCommandResult r = CommandRunner().Run(argv);
    if (result) *result = r;
    if (!r.Started) {
        Fail(ERROR_SPOOLER_UNAVAILABLE, argv[0] + " is not installed (Debian package cups-client)");
        return false;
    }
    if (r.ExitCode == 0) return true;
    const std::string said = Reason(r.Errors.empty() ? r.Output : r.Errors);
    const bool unreachable = said.find("connect") != std::string::npos || said.find("not running") != std::string::npos;
    Fail(unreachable ? ERROR_SPOOLER_UNAVAILABLE : ERROR_SPOOLER_REFUSED, said);
    return false;
}

// The return value says whether CUPS answered, and *exists counts only when it is true. For an
// unknown queue RunCups has already set ERROR_SPOOLER_REFUSED, which stays set although this
// returns true.
bool QueueExists(const std::string& queue, bool* exists) {
    TCommandResult r;
    if (RunCups({"lpstat", "-p", queue}, &r)) {
        *exists = true;
        return true;
    }
    // lpstat says "Invalid destination name" (or "No destinations added") for
    // an unknown queue: that is an answer, not a failure.
    if (r.Started && r.ExitCode != 0 && GetLastError() == ERROR_SPOOLER_REFUSED) {
        *exists = false;
        return true;
    }
    return false;
}

}  // namespace

TCommandResult TProcessRunner::Run(const std::vector<std::string>& Argv) {
    TCommandResult r;
    const int out = memfd_create("spooler-out", MFD_CLOEXEC);
    const int err = memfd_create("spooler-err", MFD_CLOEXEC);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    win32::SpawnOptions o;
    o.stdinFd = in;
    o.stdoutFd = out;
    o.stderrFd = err;
    std::vector<std::string> argv = Argv;
    if (!argv.empty()) argv[0] = FindProgram(argv[0]);
    if (!argv.empty() && argv[0].empty()) errno = ENOENT;
    const pid_t pid =
        out >= 0 && err >= 0 && in >= 0 && !argv.empty() && !argv[0].empty() ? win32::SpawnProcess(argv, o) : -1;
    if (pid > 0) {
        const int status = win32::WaitProcess(pid);
        r.Started = true;
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        r.Output = ReadBack(out);
        r.Errors = ReadBack(err);
    } else {
        r.ExitCode = errno;
    }
    for (int fd : {out, err, in})
        if (fd >= 0) close(fd);
    return r;
}

ICommandRunner& CommandRunner() { return *gRunner; }
void SetCommandRunner(ICommandRunner* Runner) { gRunner = Runner ? Runner : &gProcessRunner; }

uint32_t GetLastError() { return gLastError; }
// Also clears the detail, since Fail gets none here.
void SetLastError(uint32_t Code) { Fail(Code); }
const std::string& LastErrorDetail() { return gLastDetail; }

std::string ErrorText(uint32_t Code) {
    switch (Code) {
    case ERROR_PRINTER_DRIVER_ALREADY_INSTALLED:
        return "The specified printer driver is already installed.";
    case ERROR_UNKNOWN_PRINTER_DRIVER:
        return "The printer driver is unknown.";
    case ERROR_INVALID_PRINTER_NAME:
        return "The printer name is invalid.";
    case ERROR_PRINTER_ALREADY_EXISTS:
        return "The printer already exists.";
    case ERROR_SPOOLER_UNAVAILABLE:
        return "The print spooler (CUPS) is not available.";
    case ERROR_SPOOLER_REFUSED:
        return "The print spooler (CUPS) refused the request.";
    default:
        return std::strerror(static_cast<int>(Code));
    }
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. Names that differ only
// in replaced characters, such as "a b" and "a_b", give the same queue.
std::string QueueName(const std::string& PrinterName) {
    std::string q = PrinterName;
    for (char& c : q)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            c = '_';
    return q;
}

std::string PPDFileName(const std::string& DriverName) { return QueueName(DriverName) + ".ppd"; }

// Folder is written only on success. The search starts at 1 to skip the root slash and makes one
// folder per slash: "/h/data/" makes "/h", then "/h/data". The last folder is made only because
// the path ends in a slash.
bool GetPrinterDriverDirectory(std::string& Folder) {
    const std::string f = win32::GetPrinterDriverFolder();
    if (f.empty()) {
        Fail(ENOENT);
        return false;
    }
    // The folder and the ones above it, private: it holds the user's driver.
    for (size_t at = f.find('/', 1); at != std::string::npos; at = f.find('/', at + 1)) {
        const std::string part = f.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            Fail(static_cast<uint32_t>(errno));
            return false;
        }
    }
    // mkdir reports EEXIST for a plain file as well, so only this check proves that the path is a
    // folder.
    struct stat st;
    if (stat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Fail(ENOTDIR);
        return false;
    }
    Folder = f;
    return true;
}

bool AddPrinterDriver(const TDriverInfo& Info) {
    std::string folder;
    if (Info.pName.empty() || !GetPrinterDriverDirectory(folder)) {
        if (Info.pName.empty()) Fail(EINVAL);
        return false;
    }
    const std::string ppd = folder + PPDFileName(Info.pName);
    // An installed driver is made again all the same, from the module just
    // copied: a PPD kept as it was, damaged or from an older module, would
    // fail every job the queue is given.
    struct stat st;
    const bool installed = lstat(ppd.c_str(), &st) == 0;
    std::string why;
    const PrinterDescription* desc = LoadPrinterDescription(Info.pDataFile, &why);
    if (!desc) {
        Fail(ERROR_UNKNOWN_PRINTER_DRIVER, why);
        return false;
    }
    const std::string text = MakePPD(*desc);
    // Written under a temporary name and renamed, so that no half PPD ever
    // counts as an installed driver.
    std::string temp = ppd + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        Fail(static_cast<uint32_t>(errno));
        return false;
    }
    int err = 0;
    size_t done = 0;
    while (done < text.size() && err == 0) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<size_t>(n);
    }
    if (err == 0 && fchmod(fd, 0644) != 0) err = errno;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && rename(temp.c_str(), ppd.c_str()) != 0) err = errno;
    if (err != 0) {
        unlink(temp.c_str());
        Fail(static_cast<uint32_t>(err));
        return false;
    }
    if (installed) {
        Fail(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
        return false;
    }
    return true;
}

HANDLE AddPrinter(const TPrinterInfo& Info) {
    std::string folder;
    if (Info.pPrinterName.empty()) {
        Fail(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    if (!GetPrinterDriverDirectory(folder)) return nullptr;
    const std::string ppd = folder + PPDFileName(Info.pDriverName);
    if (access(ppd.c_str(), R_OK) != 0) {
        Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    const std::string queue = QueueName(Info.pPrinterName);
    // Each job hands its document into the home of the user it names: the
    // queue is kept off the network, and CUPS takes a job only from the user
    // it names (a local client proves who it is by its socket's peer
    // credentials, with no password to type), so that no one can print into
    // someone else's session.
    bool exists = false;
    if (!QueueExists(queue, &exists)) return nullptr;
    if (exists) {
        // Adding a printer changes nothing else of a queue that exists, but
        // one added by an earlier build may still be shared under the default
        // policy: it is closed as a new one is.
        if (!RunCups({"lpadmin", "-p", queue, "-o", kQueueNotShared, "-o", kQueuePolicy})) return nullptr;
        Fail(ERROR_PRINTER_ALREADY_EXISTS);
        return nullptr;
    }
    if (!RunCups({"lpadmin", "-p", queue, "-D", Info.pPrinterName, "-E", "-v", kDeviceURI, "-P", ppd, "-o",
                  kQueueNotShared, "-o", kQueuePolicy}))
        return nullptr;
    ++gOpenHandles;
    return new TPrinter{queue};
}

bool OpenPrinter(const std::string& PrinterName, HANDLE* Printer) {
    if (Printer) *Printer = nullptr;
    const std::string queue = QueueName(PrinterName);
    bool exists = false;
    if (!Printer || PrinterName.empty() || !QueueExists(queue, &exists)) {
        // Only bad arguments are reported here; when QueueExists failed, its own error must stay.
        if (!Printer || PrinterName.empty()) Fail(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    if (!exists) {
        Fail(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    ++gOpenHandles;
    *Printer = new TPrinter{queue};
    return true;
}

bool ClosePrinter(HANDLE Printer) {
    if (!Printer) {
        Fail(EBADF);
        return false;
    }
    --gOpenHandles;
    delete Printer;
    return true;
}

bool DeletePrinter(HANDLE Printer) {
    if (!Printer) {
        Fail(EBADF);
        return false;
    }
    // Removes the queue but leaves the handle open, still to be closed.
    return RunCups({"lpadmin", "-x", Printer->Queue});
}

bool DeletePrinterDriver(const std::string& DriverName) {
    std::string folder;
    if (!GetPrinterDriverDirectory(folder)) return false;
    if (unlink((folder + PPDFileName(DriverName)).c_str()) != 0) {
        // A PPD that is not there means the driver was never registered or is already gone.
        Fail(errno == ENOENT ? ERROR_UNKNOWN_PRINTER_DRIVER : static_cast<uint32_t>(errno));
        return false;
    }
    return true;
}

int OpenPrinterHandles() { return gOpenHandles; }

}  // namespace spooler
