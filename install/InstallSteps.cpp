#include "InstallSteps.h"
#include "win32/WriteAll.h"

#include "InstallerMessages.h"
#include "UGlobal.h"
#include "spooler/Spooler.h"
#include "vcl/Classes.h"
#include "vcl/Dialogs.h"
#include "win32/Folders.h"
#include "win32/Registry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string gInstallFolder;

std::string WithSlash(std::string s) {
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}

bool Failed(int err) {
    spooler::SetLastError(static_cast<uint32_t>(err));
    return false;
}

// The folder and the ones above it (0700 where missing).
bool MakeFolders(const std::string& folder) {
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        if (mkdir(folder.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return Failed(errno);
    return true;
}

// CopyFile: the copy is written beside the target and renamed over it, so
// that a program that has the old module loaded keeps its own pages and no
// one ever loads half a module. With FailIfExists an existing target stays.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    struct stat st;
    if (failIfExists && lstat(to.c_str(), &st) == 0) return Failed(EEXIST);
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Failed(errno);
    const bool statted = fstat(in, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // errno speaks only for a failed fstat; a source that is no file
        // would otherwise show what an earlier call left there.
        const int err = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(in);
        return Failed(err);
    }
    std::string temp = to + ".XXXXXX";
    const int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        const int err = errno;
        close(in);
        return Failed(err);
    }
    int err = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        if (!win32::WriteAll(out, buf, static_cast<size_t>(n))) {
            err = errno ? errno : EIO;
            break;
        }
    }
    close(in);
    if (err == 0 && fchmod(out, st.st_mode & 0755) != 0) err = errno;
    if (close(out) != 0 && err == 0) err = errno;
    if (err == 0 && failIfExists && link(temp.c_str(), to.c_str()) != 0) err = errno;
    if (err == 0 && !failIfExists && rename(temp.c_str(), to.c_str()) != 0) err = errno;
    if (failIfExists || err != 0) unlink(temp.c_str());
    return err == 0 || Failed(err);
}

// A desktop entry's quoted argument: the Exec rules, then the string rules.
std::string ExecArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return out;
}

bool WriteAgentAutostart(const std::string& root) {
    const std::string folder = win32::GetAutostartFolder();
    if (folder.empty() || !MakeFolders(folder)) return false;
    for (char c : root)
        if (static_cast<unsigned char>(c) < 0x20) return Failed(EINVAL);
    const std::string entry = AgentAutostartEntry(root);
    const std::string path = folder + AgentAutostartFile;
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Failed(errno);
    const bool ok = win32::WriteAll(fd, entry.data(), entry.size());
    const int err = errno;
    if (close(fd) != 0 || !ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return Failed(ok ? errno : err);
    }
    return true;
}

}  // namespace

std::string InstallFolder() { return gInstallFolder.empty() ? win32::GetProgramFolder() : gInstallFolder; }
void SetInstallFolder(const std::string& Folder) { gInstallFolder = WithSlash(Folder); }

TInstallAction CommandAction(const std::vector<std::string>& Params) {
    if (Params.size() != 1) return TInstallAction::None;
    if (vcl::SameText(Params[0], "ADD")) return TInstallAction::Add;
    if (vcl::SameText(Params[0], "REMOVE")) return TInstallAction::Remove;
    return TInstallAction::None;
}

bool CreateRegistryEntries() {
    win32::TRegistry reg;
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey("SOFTWARE\\Tarnwick Software", true)) return false;
    if (!reg.OpenKey("Paperlark", true)) return false;
    reg.WriteString(PaperlarkRootValue, InstallFolder());
    return true;
}

bool CreateProgramFolders() {
    const std::string root = InstallFolder();
    for (const char* name : {"Configuration", "Output", "Temporary"}) mkdir((root + name).c_str(), 0700);
    return true;
}

bool CreateProgramFiles() {
    // The Windows folder always exists; ours is made where it does not yet.
    const std::string windows = win32::GetWindowsFolder();
    if (windows.empty() || !MakeFolders(windows)) {
        if (windows.empty()) spooler::SetLastError(ENOENT);
        ShowLastError();
        return false;
    }
    // A short name is the long name here.
    const std::string shortPath = InstallFolder();
    if (shortPath.empty()) {
        spooler::SetLastError(ENOENT);
        ShowLastError();
        return false;
    }
    const std::string line = shortPath + "\r\n";
    vcl::TFileStream file(windows + "paperlrk.dat", vcl::fmCreate);
    file.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    return true;
}

bool CreateSoftwareSettings() { return true; }

bool InstallPrinter() {
    std::string folder;
    if (!spooler::GetPrinterDriverDirectory(folder)) return false;
    std::string root;
    GetInstallRoot(root);
    bool copied = true;
    for (const TDriverFile& f : DriverFiles) {
        const bool ok = CopyFile(root + "Driver/" + f.Source, folder + f.Target, !f.Replace);
        // Without the module or its library the driver would be registered
        // against files that are not there.
        if (f.Replace && !ok) {
            copied = false;
            break;
        }
    }
    if (copied) {
        // The queue's second half, started in every session from now on. Its
        // failure leaves the printer usable by starting the agent by hand.
        const uint32_t last = spooler::GetLastError();
        WriteAgentAutostart(root);
        spooler::SetLastError(last);

        spooler::TDriverInfo driver;
        driver.cVersion = 1;
        driver.pName = PrinterDriverName;
        driver.pDriverPath = folder + DriverModuleFile;
        driver.pDataFile = folder + DriverModuleFile;
        driver.pConfigFile = UnidrvFile;
        if (spooler::AddPrinterDriver(driver) ||
            spooler::GetLastError() == spooler::ERROR_PRINTER_DRIVER_ALREADY_INSTALLED) {
            spooler::TPrinterInfo printer{PrinterName, PrinterPort, PrinterDriverName, PrintProcessor};
            if (spooler::HANDLE h = spooler::AddPrinter(printer)) {
                spooler::ClosePrinter(h);
                return true;
            }
        }
    }
    ShowLastError();
    vcl::ShowMessage(ManualInstallHint);
    return false;
}

bool RemovePrinter() {
    spooler::HANDLE printer = nullptr;
    if (!spooler::OpenPrinter(PrinterName, &printer)) return false;
    const bool deleted = spooler::DeletePrinter(printer);
    // The handle goes on every path, the failed deletion's too.
    spooler::ClosePrinter(printer);
    if (!deleted) {
        vcl::ShowMessage(std::string(ManualRemoveHintStart) + PrinterName + ManualRemoveHintEnd);
        return false;
    }
    // The agent has nothing left to print for: it no longer starts with the
    // session, whatever becomes of the driver's files.
    const std::string autostart = win32::GetAutostartFolder();
    if (!autostart.empty()) unlink((autostart + AgentAutostartFile).c_str());
    spooler::DeletePrinterDriver(PrinterDriverName);
    std::string folder;
    if (!spooler::GetPrinterDriverDirectory(folder)) return true;
    unlink((folder + DriverModuleFile).c_str());
    unlink((folder + CompanionLibraryFile).c_str());
    return true;
}

void ShowLastError() {
    const uint32_t code = spooler::GetLastError();
    std::string text = spooler::ErrorText(code);
    if (!spooler::LastErrorDetail().empty()) text += "\n" + spooler::LastErrorDetail();
    vcl::ShowMessage(text);
}

void GetInstallRoot(std::string& S) {
    win32::TRegistry reg(win32::KEY_READ);
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(PaperlarkRegistryKey)) {
        S = WithSlash(reg.ReadString(PaperlarkRootValue));
        return;
    }
    S = InstallFolder();
}

std::string AgentAutostartEntry(const std::string& Folder) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Paperlark Printer\n"
           "Comment=Prints the documents sent to the printer \"Paperlark Printer\"\n"
           "Exec=" +
           ExecArgument(WithSlash(Folder) + AgentProgram) +
           "\n"
           "NoDisplay=true\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void RunInstallSteps(const std::function<void(const std::string&)>& Status) {
    struct TStep {
        const char* Text;
        bool (*Step)();
    };
    static constexpr TStep steps[] = {
        {StatusRegistry, CreateRegistryEntries}, {StatusFolders, CreateProgramFolders},
        {StatusFiles, CreateProgramFiles},       {StatusSettings, CreateSoftwareSettings},
        {StatusPrinter, InstallPrinter},
    };
    for (const TStep& s : steps) {
        Status(s.Text);
        // The last step's result is not used: nothing follows it.
        if (!s.Step()) return;
    }
}
