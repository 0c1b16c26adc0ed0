#include "unidrv/Win16.h"
#include "unidrv/DesktopBox.h"

#include "win32/Mutex.h"
#include "win32/Spawn.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

void FillOf(OFSTRUCT* of, const char* path, int err) {
    if (!of) return;
    std::memset(of, 0, sizeof *of);
    of->cBytes = sizeof *of;
    of->fFixedDisk = 1;
    of->nErrCode = static_cast<WORD>(err);
    std::snprintf(of->szPathName, sizeof of->szPathName, "%s", path);
}

}  // namespace

HFILE OpenFile(const char* lpFileName, OFSTRUCT* lpReOpenBuff, WORD wStyle) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    switch (wStyle & 0x0003) {
    case OF_WRITE:
        flags |= O_WRONLY;
        break;
    case OF_READWRITE:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (wStyle & OF_CREATE) flags |= O_CREAT | O_TRUNC;
    if (!lpFileName || !*lpFileName) {
        FillOf(lpReOpenBuff, "", ENOENT);
        return HFILE_ERROR;
    }
    // O_NONBLOCK keeps a FIFO planted under the name from hanging the open;
    // only a regular file is accepted, and blocking mode is restored for it.
    int fd = open(lpFileName, flags, 0600);
    if (fd < 0) {
        FillOf(lpReOpenBuff, lpFileName, errno);
        return HFILE_ERROR;
    }
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (fd > 0x7FFF)
        err = EMFILE;
    if (err != 0) {
        close(fd);
        FillOf(lpReOpenBuff, lpFileName, err);
        return HFILE_ERROR;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FillOf(lpReOpenBuff, lpFileName, 0);
    return static_cast<HFILE>(fd);
}

namespace {
WriteObserver gWriteObserver = nullptr;
}

void SetWriteObserver(WriteObserver observer) { gWriteObserver = observer; }

WORD _lwrite(HFILE hFile, const void* lpBuffer, WORD cbWrite) {
    if (gWriteObserver) gWriteObserver(hFile, cbWrite);
    if (hFile < 0) return static_cast<WORD>(HFILE_ERROR);
    const char* p = static_cast<const char*>(lpBuffer);
    size_t left = cbWrite;
    while (left > 0) {
        ssize_t n = write(hFile, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return static_cast<WORD>(HFILE_ERROR);
        }
        if (n == 0) return static_cast<WORD>(HFILE_ERROR);
        p += n;
        left -= static_cast<size_t>(n);
    }
    return cbWrite;
}

LONG _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
    if (hFile < 0) return HFILE_ERROR;
    off_t r = lseek(hFile, lOffset, iOrigin);
    if (r < 0 || r > 0x7FFFFFFF) return HFILE_ERROR;
    return static_cast<LONG>(r);
}

HFILE _lclose(HFILE hFile) {
    if (hFile < 0) return HFILE_ERROR;
    return close(hFile) == 0 ? 0 : HFILE_ERROR;
}

namespace {
WinExecHook gWinExecHook = nullptr;
}

void SetWinExecHook(WinExecHook hook) { gWinExecHook = hook; }

WORD WinExec(const char* lpCmdLine, WORD nCmdShow) {
    if (gWinExecHook) return gWinExecHook(lpCmdLine ? lpCmdLine : "", nCmdShow);
    // The command line is the program's path and nothing else: splitting it
    // at blanks (or handing it to a shell) would let the install folder's name
    // decide what runs.
    if (!lpCmdLine || !*lpCmdLine) return 2;
    // The program is on its own from here: whoever reads the job's output
    // (a CUPS filter's pipe, a terminal's tee) sees its end when the job
    // ends, and a signal to the job's group or terminal leaves it alone.
    win32::SpawnOptions options;
    options.newSession = true;
    options.nullStdio = true;
    // Nothing else of the job's reaches it: a descriptor the job's own
    // caller left open (a pipe, say) would stay open for the program's life.
    options.onlyStdio = true;
    // The job's lock goes with it, so that no other job touches the page
    // files before the program has taken its own lock.
    options.keepFd = win32::HandedOverJobLock();
    pid_t pid = win32::SpawnProcess({lpCmdLine}, options);
    if (pid < 0) return errno == ENOENT ? 2 : 0;
    return 33;
}

namespace {

std::mutex gMemLock;
std::vector<void*>& Blocks() {
    static std::vector<void*> blocks;
    return blocks;
}

}  // namespace

HGLOBAL16 GlobalAlloc(WORD wFlags, DWORD dwBytes) {
    void* p = (wFlags & GMEM_ZEROINIT) ? std::calloc(1, dwBytes ? dwBytes : 1) : std::malloc(dwBytes ? dwBytes : 1);
    if (!p) return 0;
    std::lock_guard<std::mutex> guard(gMemLock);
    std::vector<void*>& blocks = Blocks();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i]) {
            blocks[i] = p;
            return static_cast<HGLOBAL16>(i + 1);
        }
    }
    if (blocks.size() >= 0xFFFF) {
        std::free(p);
        return 0;
    }
    blocks.push_back(p);
    return static_cast<HGLOBAL16>(blocks.size());
}

void* GlobalLock(HGLOBAL16 hMem) {
    std::lock_guard<std::mutex> guard(gMemLock);
    std::vector<void*>& blocks = Blocks();
    if (hMem == 0 || hMem > blocks.size()) return nullptr;
    return blocks[hMem - 1];
}

BOOL16 GlobalUnlock(HGLOBAL16 hMem) { return 0; }

HGLOBAL16 GlobalFree(HGLOBAL16 hMem) {
    std::lock_guard<std::mutex> guard(gMemLock);
    std::vector<void*>& blocks = Blocks();
    if (hMem == 0 || hMem > blocks.size() || !blocks[hMem - 1]) return hMem;
    std::free(blocks[hMem - 1]);
    blocks[hMem - 1] = nullptr;
    return 0;
}

namespace {

// Handles of loaded modules count up from here by their place in the
// loader's list; names no module claims get handles from kNamedOnly on.
constexpr unsigned kFirstModule = 0x1000;
constexpr unsigned kNamedOnly = 0x8000;
constexpr unsigned kHandleStep = 8;

// The loader's list of shared objects by path, the program itself left out
// (its symbols are not exported). Collected first and opened afterwards:
// dlopen inside dl_iterate_phdr would run under the loader's lock.
std::vector<std::string> LoadedObjects() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &paths);
    return paths;
}

// What the object at `path` itself exports under `name`: dlsym on its
// handle also searches the libraries it links, which are other modules.
void* OwnExport(const std::string& path, const char* name) {
    if (path.empty() || !name) return nullptr;
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return nullptr;
    void* sym = dlsym(h, name);
    Dl_info info{};
    if (sym && (dladdr(sym, &info) == 0 || !info.dli_fname || path != info.dli_fname)) sym = nullptr;
    // The object stays loaded: this handle was only one more reference.
    dlclose(h);
    return sym;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

HMODULE16 GetModuleHandle(const char* lpModuleName) {
    if (!lpModuleName) return 0;
    const std::string name = Upper(lpModuleName);
    const std::vector<std::string> objects = LoadedObjects();
    for (size_t i = 0; i < objects.size() && kFirstModule + i * kHandleStep < kNamedOnly; ++i) {
        const auto* own = static_cast<const char* const*>(OwnExport(objects[i], "rgchModuleName"));
        if (own && *own && Upper(*own) == name) return static_cast<HMODULE16>(kFirstModule + i * kHandleStep);
    }
    // A module's handle only has to be stable and non-zero for its name.
    static std::mutex lock;
    static std::map<std::string, HMODULE16> modules;
    std::lock_guard<std::mutex> guard(lock);
    auto it = modules.find(name);
    if (it != modules.end()) return it->second;
    const size_t slots = (0x10000 - kNamedOnly) / kHandleStep;
    HMODULE16 h = static_cast<HMODULE16>(kNamedOnly + (modules.size() % slots) * kHandleStep);
    modules.emplace(name, h);
    return h;
}

void* GetProcAddress(HMODULE16 hModule, const char* lpProcName) {
    if (hModule < kFirstModule || hModule >= kNamedOnly || (hModule - kFirstModule) % kHandleStep != 0) return nullptr;
    const std::vector<std::string> objects = LoadedObjects();
    const size_t i = (hModule - kFirstModule) / kHandleStep;
    return i < objects.size() ? OwnExport(objects[i], lpProcName) : nullptr;
}

bool IsRectEmpty(const RECT* lprc) { return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top; }

namespace {
MessageBoxHook gMessageBoxHook = nullptr;
std::mutex gDlgLock;
std::map<std::pair<HWND16, int>, std::string>& DlgItems() {
    static std::map<std::pair<HWND16, int>, std::string> items;
    return items;
}
std::map<HWND16, int>& DlgResults() {
    static std::map<HWND16, int> results;
    return results;
}
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { gMessageBoxHook = hook; }

int MessageBox(HWND16 hWnd, const char* lpText, const char* lpCaption, WORD uType) {
    if (gMessageBoxHook) return gMessageBoxHook(lpText ? lpText : "", lpCaption ? lpCaption : "", uType);
    std::fprintf(stderr, "%s %s\n", lpCaption ? lpCaption : "", lpText ? lpText : "");
    win16::ShowDesktopBox(lpCaption ? lpCaption : "", lpText ? lpText : "");
    return IDOK;
}

int GetDlgItemText(HWND16 hDlg, int nIDDlgItem, char* lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0) return 0;
    std::lock_guard<std::mutex> guard(gDlgLock);
    auto it = DlgItems().find({hDlg, nIDDlgItem});
    std::string text = it == DlgItems().end() ? std::string() : it->second;
    size_t n = std::min(text.size(), static_cast<size_t>(nMaxCount - 1));
    std::memcpy(lpString, text.data(), n);
    lpString[n] = '\0';
    return static_cast<int>(n);
}

void SetDlgItemText(HWND16 hDlg, int nIDDlgItem, const char* lpString) {
    std::lock_guard<std::mutex> guard(gDlgLock);
    DlgItems()[{hDlg, nIDDlgItem}] = lpString ? lpString : "";
}

void EndDialog(HWND16 hDlg, int nResult) {
    std::lock_guard<std::mutex> guard(gDlgLock);
    DlgResults()[hDlg] = nResult;
}

int DialogResult(HWND16 hDlg) {
    std::lock_guard<std::mutex> guard(gDlgLock);
    auto it = DlgResults().find(hDlg);
    return it == DlgResults().end() ? -1 : it->second;
}
