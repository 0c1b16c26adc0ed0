#include "unidrv/PrintHost.h"

#include "paperlark/PathFile.h"
#include "paperlark/PrintStatus.h"
#include "unidrv/DesktopBox.h"

#include "win32/Mutex.h"
#include "paperlark/PageLimits.h"
#include "unidrv/Document.h"
#include "unidrv/Raster.h"
#include "win32/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace printhost {

namespace {

volatile sig_atomic_t gCancelled = 0;
volatile pid_t gRenderer = -1;

void OnCancel(int) {
    gCancelled = 1;
    // Ghostscript stops too, so that a blocked read of its output ends.
    if (gRenderer > 0) kill(gRenderer, SIGTERM);
}

// Printing a file, the host runs in the user's session (by hand, or under the
// session agent), where standard error reaches no one: the reason a document
// failed is shown in a box as well, once, unless the driver has shown its own.
bool gShowBoxes = false;
bool gQueued = false;

void Error(const std::string& text) {
    std::fprintf(stderr, "ERROR: %s\n", text.c_str());
    if (!gShowBoxes || gCancelled || win16::DesktopBoxShown() || text.empty()) return;
    std::string box = text;
    if (box[0] >= 'a' && box[0] <= 'z') box[0] = static_cast<char>(box[0] - 'a' + 'A');
    if (box.back() != '.' && box.back() != '!') box += '.';
    win16::ShowDesktopBox("Paperlark", box);
}

std::string ProgramFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

bool LoadDriver(DriverEntries* d, std::string* why) {
    const std::string folder = ProgramFolder();
    void* module = nullptr;
    std::string tried;
    for (const std::string& path : {folder + "Driver/paperlrk.so", folder + "paperlrk.so"}) {
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) break;
        tried += std::string(tried.empty() ? "" : "; ") + dlerror();
    }
    if (!module) {
        *why = "cannot load the printer driver: " + tried;
        return false;
    }
    d->Enable = reinterpret_cast<decltype(d->Enable)>(dlsym(module, "ENABLE"));
    d->Control = reinterpret_cast<decltype(d->Control)>(dlsym(module, "CONTROL"));
    d->Disable = reinterpret_cast<decltype(d->Disable)>(dlsym(module, "DISABLE"));
    if (!d->Enable || !d->Control || !d->Disable) {
        *why = "the printer driver lacks its entry points";
        return false;
    }
    // The module's handle, which UNIDRV reads the printer description through.
    const auto* name = static_cast<const char* const*>(dlsym(module, "rgchModuleName"));
    d->module = name && *name ? GetModuleHandle(*name) : 0;
    return true;
}

struct RowSource {
    TPageStream* reader;
};

bool ReadRows(void* context, uint8_t* rgb, uint32_t rows) {
    if (gCancelled) return false;
    return static_cast<RowSource*>(context)->reader->ReadRows(rgb, rows);
}

// The page as UNIDRV is to render it. The header has been checked: its page
// size is a number an unsigned integer holds.
PAGESOURCE PageSource(const cups_page_header2_t& h, RowSource* rows) {
    PAGESOURCE src{};
    src.width = h.cupsWidth;
    src.height = h.cupsHeight;
    src.pointsWidth = h.cupsPageSize[0] > 0 ? static_cast<uint32_t>(h.cupsPageSize[0] + 0.5f) : h.PageSize[0];
    src.pointsHeight = h.cupsPageSize[1] > 0 ? static_cast<uint32_t>(h.cupsPageSize[1] + 0.5f) : h.PageSize[1];
    src.context = rows;
    src.ReadRows = ReadRows;
    return src;
}

// A page this printer takes, on a paper it has: the converter refuses page
// files beyond the largest paper, so none is ever written.
bool CheckPage(const DriverEntries& drv, const cups_page_header2_t& h, int page, std::string* why) {
    if (!CheckRasterHeader(h, page, why)) return false;
    PAGESOURCE src = PageSource(h, nullptr);
    uint32_t w = 0, hgt = 0;
    if (UnidrvPaperFor(drv.module, &src, &w, &hgt) != 0 || !PageFitsLargestPaper(w, hgt)) {
        *why = "page " + std::to_string(page) + " is " + std::to_string(w) + " x " + std::to_string(hgt) +
               " dots, larger than the printer's largest paper (" + std::to_string(kLargestPageShortSide) + " x " +
               std::to_string(kLargestPageLongSide) + " dots)";
        return false;
    }
    return true;
}

// Why the stream gave no page header where one was due.
std::string NoHeader(const TPageStream& reader, int page) {
    const std::string where = "raster page " + std::to_string(page) + ": ";
    if (reader.ReadError()) return "cannot read the document: " + std::string(std::strerror(reader.ReadError()));
    if (reader.AtEnd()) return where + "the stream ends inside the page header";
    return where + reader.Refusal();
}

// The first page, read and checked before the driver starts the document:
// a job that fails here leaves the last document's page list as it was.
bool FirstPage(const DriverEntries& drv, TPageStream& reader, bool rendered, cups_page_header2_t* h, std::string* why) {
    if (!reader.Opened()) {
        if (reader.ReadError())
            *why = "cannot read the document: " + std::string(std::strerror(reader.ReadError()));
        else if (reader.BytesRead() == 0)
            *why = rendered ? "the document has no pages" : "the raster stream is empty";
        else
            *why =
                rendered ? "Ghostscript's output is not a stream of pages" : "the document is not a CUPS raster stream";
        return false;
    }
    if (!reader.NextPage(h)) {
        *why = reader.EndedCleanly() ? "the document has no pages" : NoHeader(reader, 1);
        return false;
    }
    return CheckPage(drv, *h, 1, why);
}

// One page, band by band, as a banding application prints it.
bool PlayPage(const DriverEntries& drv, PDEVICE* dv, TPageStream& reader, const cups_page_header2_t& h, int page,
              std::string* why) {
    if (!CheckPage(drv, h, page, why)) return false;
    RowSource rows{&reader};
    PAGESOURCE src = PageSource(h, &rows);
    if (UnidrvStartPage(dv, &src) != 0) {
        *why = "page " + std::to_string(page) + ": " + UnidrvLastError(dv);
        return false;
    }
    for (;;) {
        RECT band{};
        SHORT r = drv.Control(dv, NEXTBAND, nullptr, &band);
        if (gCancelled) return false;
        if (r <= 0) {
            const char* e = UnidrvLastError(dv);
            *why = "page " + std::to_string(page) + ": " + (*e ? e : "the driver refused the page");
            return false;
        }
        if (IsRectEmpty(&band)) return true;
    }
}

// Ghostscript's ppmraw device, not its cups device: the cups device takes
// its colour space and depth from the document (a setpagedevice asking for
// grey or 1-bit colour overrides the command line), and it places a page
// whose height is not a whole number of dots a fraction of a row lower than
// Ghostscript's own rendering does. ppmraw has one form, 8-bit RGB, and
// Ghostscript's own placement.
int OpenInput(int argc, char** argv, const TDocument& doc, pid_t* renderer, std::string* why) {
    if (argc == 2) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            *why = std::string("cannot start Ghostscript: ") + std::strerror(errno);
            return -1;
        }
        // Pages are megabytes: a larger pipe saves most of the switches between
        // Ghostscript and us (the default is 64 KB; failure just keeps it).
        fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
        win32::SpawnOptions options;
        options.searchPath = true;
        options.stdoutFd = fds[1];
        options.keepFd = doc.Descriptor();
        // Standard output is the pages: what the document or Ghostscript itself
        // prints goes to standard error, else it would end the stream early.
        *renderer = win32::SpawnProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr",
                                         "-sDEVICE=ppmraw", "-r100", "-sOutputFile=-", "--", doc.Path()},
                                        options);
        int err = errno;
        close(fds[1]);
        if (*renderer < 0) {
            close(fds[0]);
            *why = err == ENOENT ? "Ghostscript (gs) is not installed or not on PATH: it renders PDF and PostScript "
                                   "documents for the printer"
                                 : std::string("cannot start Ghostscript: ") + std::strerror(err);
            return -1;
        }
        gRenderer = *renderer;
        return fds[0];
    }
    int fd = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : dup(0);
    if (fd < 0) *why = std::string("cannot read the document: ") + std::strerror(errno);
    return fd;
}

// Ghostscript's end. When the host gave up on the document itself it stops
// Ghostscript first, and what Ghostscript then says of its own end is no news.
bool RendererSucceeded(pid_t renderer, bool stop) {
    if (renderer < 0) return true;
    if (stop) kill(renderer, SIGTERM);
    int status = win32::WaitProcess(renderer);
    gRenderer = -1;
    if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (!stop) Error("Ghostscript could not render the document");
    return false;
}

// Jobs take turns with Temporary/: this one waits while another job holds
// the job lock, which that job's converter keeps until it has taken its own
// lock (WinExec hands it over). Then a converter still open shows the pages
// of the last job and deletes them when it closes: a new job would
// overwrite them now and lose its own pages then, so it is refused. The
// converter's lock is only tried, and let go at once, so that the converter
// this job starts can take it.
bool TakeTurn(win32::TNamedMutex* job, const std::string& install) {
    if (!job->TryAcquire()) {
        if (job->Failure().empty()) {
            std::fprintf(stderr, "INFO: waiting for the print job before this one to end\n");
            job->Wait(&gCancelled);
        }
        if (!job->Held()) {
            Error(job->Failure().empty() ? "the job was cancelled"
                                         : "cannot take the print job lock: " + job->Failure());
            return false;
        }
    }
    win32::OfferJobLock(*job);
    win32::TNamedMutex converter("paperlrk", install);
    // A queued document waits for that converter to close instead, and is
    // printed then: there is nothing for the user to reprint.
    if (!converter.TryAcquire() && gQueued && converter.Failure().empty()) {
        std::fprintf(stderr, "INFO: a converter is open: the document waits until it has closed\n");
        converter.Wait(&gCancelled);
    }
    if (!converter.Held()) {
        Error(gCancelled                    ? "the job was cancelled"
              : converter.Failure().empty() ? kInstanceMessage
                                            : "cannot tell whether a converter is open: " + converter.Failure());
        return false;
    }
    return true;
}

// The install folder whose Temporary/ the job fills, as the driver's
// companion library finds it; "" when it is none the driver can use (it then refuses the document
// at its start and says why, with nothing written anywhere, so there is
// nothing for the locks to guard).
std::string InstallFolder() {
    const std::string folder = paperlark::ReadPathFile();
    struct stat st;
    if (!paperlark::UsableInstallFolder(folder) || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return folder;
}

// A job that failed: its reason, unless Ghostscript failed first; a stream
// cut short by Ghostscript's own failure is that failure.
int Fail(pid_t renderer, const TPageStream& reader, const std::string& why) {
    const bool stop = renderer > 0 && (!reader.AtEnd() || gCancelled);
    if (RendererSucceeded(renderer, stop) || stop) Error(why);
    return 1;
}

}  // namespace

namespace {
int Print(int argc, char** argv);
}

int PrintMain(int argc, char** argv) {
    gQueued = argc == 3 && std::string_view(argv[1]) == paperlark::kQueuedOption;
    if (gQueued) {
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    gShowBoxes = argc == 2;
    unsetenv(win16::kBoxShownVariable);
    const int status = Print(argc, argv);
    if (status == paperlark::kPrintFailed && gCancelled) return paperlark::kPrintCancelled;
    // Neither this host's box nor the driver's appeared: the failure was seen
    // by no one, and the document must not be deleted as if it had been.
    if (status == paperlark::kPrintFailed && gQueued && !win16::DesktopBoxShown()) return paperlark::kPrintNotShown;
    return status;
}

namespace {

int Print(int argc, char** argv) {
    if (argc != 2 && argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "Usage: paperlark-print FILE.pdf|FILE.ps\n"
                     "       paperlark-print JOB-ID USER TITLE COPIES OPTIONS [FILE]\n");
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = OnCancel;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    // The locks are the install folder's, found from it alone: every job and
    // converter of that folder meets them, whatever its environment.
    const std::string install = InstallFolder();
    win32::TNamedMutex job(win32::kJobLock, install);
    if (!install.empty() && !TakeTurn(&job, install)) return 1;

    std::string why;
    TDocument doc;
    if (argc == 2 && !doc.Open(argv[1], &gCancelled, &why)) {
        Error(why);
        return 1;
    }

    DriverEntries drv;
    if (!LoadDriver(&drv, &why)) {
        Error(why);
        return 1;
    }

    pid_t renderer = -1;
    int fd = OpenInput(argc, argv, doc, &renderer, &why);
    if (fd < 0) {
        Error(why);
        return 1;
    }

    int status = 1;
    {
        std::unique_ptr<TPageStream> stream;
        if (renderer > 0)
            stream = std::make_unique<TPixmapReader>(fd);
        else
            stream = std::make_unique<TRasterReader>(fd);
        TPageStream& reader = *stream;
        cups_page_header2_t h;
        if (!FirstPage(drv, reader, renderer > 0, &h, &why)) {
            status = Fail(renderer, reader, gCancelled ? "the job was cancelled" : why);
        } else if (PDEVICE* dv = UnidrvCreateDevice();
                   !dv || drv.Enable(dv, 0, "Paperlark Driver", "LPT1:", nullptr) == 0) {
            status = Fail(renderer, reader, "the printer driver could not be enabled");
            UnidrvDestroyDevice(dv);
        } else {
            HDC16 hdc = 1;
            drv.Control(dv, SETABORTPROC, &hdc, nullptr);
            const char* title = argc >= 4 ? argv[3] : argv[1];
            DOCINFO di{};
            di.cbSize = 18;
            di.lpszDocName = title;
            bool ok = drv.Control(dv, STARTDOC, const_cast<char*>(title), &di) > 0;
            if (!ok) why = "the printer driver refused the document";
            int page = 1;
            while (ok && !gCancelled) {
                ok = PlayPage(drv, dv, reader, h, page, &why);
                if (!ok || gCancelled) break;
                ++page;
                if (!reader.NextPage(&h)) {
                    // The end of the document is the end of the stream at a page
                    // boundary; anything else lost pages.
                    if (!reader.EndedCleanly()) {
                        why = NoHeader(reader, page);
                        ok = false;
                    }
                    break;
                }
            }
            if (gCancelled) {
                why = "the job was cancelled";
                ok = false;
            }
            if (ok)
                ok = RendererSucceeded(renderer, false);
            else
                Fail(renderer, reader, why);
            drv.Control(dv, ok ? ENDDOC : ABORTDOC, nullptr, nullptr);
            drv.Disable(dv);
            UnidrvDestroyDevice(dv);
            status = ok ? 0 : 1;
        }
    }
    close(fd);
    return status;
}

}  // namespace

}  // namespace printhost
