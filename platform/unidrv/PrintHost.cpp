#include "PrintHost.h"

#include "Mutex.h"
#include "Raster.h"
#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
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

void Error(const std::string& text) { std::fprintf(stderr, "ERROR: %s\n", text.c_str()); }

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
  return true;
}

struct RowSource {
  TRasterReader* reader;
};

bool ReadRows(void* context, uint8_t* rgb, uint32_t rows) {
  if (gCancelled) return false;
  return static_cast<RowSource*>(context)->reader->ReadRows(rgb, rows);
}

// One page, band by band, as a banding application prints it.
bool PlayPage(const DriverEntries& drv, PDEVICE* dv, TRasterReader& reader, const cups_page_header2_t& h,
              int page) {
  std::string why;
  if (!CheckRasterHeader(h, page, &why)) {
    Error(why);
    return false;
  }
  RowSource rows{&reader};
  PAGESOURCE src{};
  src.width = h.cupsWidth;
  src.height = h.cupsHeight;
  src.pointsWidth = h.cupsPageSize[0] > 0 ? static_cast<uint32_t>(h.cupsPageSize[0] + 0.5f) : h.PageSize[0];
  src.pointsHeight = h.cupsPageSize[1] > 0 ? static_cast<uint32_t>(h.cupsPageSize[1] + 0.5f) : h.PageSize[1];
  src.context = &rows;
  src.ReadRows = ReadRows;
  if (UnidrvStartPage(dv, &src) != 0) {
    Error("page " + std::to_string(page) + ": " + UnidrvLastError(dv));
    return false;
  }
  for (;;) {
    RECT band{};
    SHORT r = drv.Control(dv, NEXTBAND, nullptr, &band);
    if (gCancelled) return false;
    if (r <= 0) {
      const char* e = UnidrvLastError(dv);
      Error("page " + std::to_string(page) + ": " + (*e ? e : "the driver refused the page"));
      return false;
    }
    if (IsRectEmpty(&band)) return true;
  }
}

int OpenInput(int argc, char** argv, pid_t* renderer) {
  if (argc == 2) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    // Pages are megabytes: a larger pipe saves most of the switches between
    // Ghostscript and us (the default is 64 KB; failure just keeps it).
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    win32::SpawnOptions options;
    options.searchPath = true;
    options.stdoutFd = fds[1];
    const std::string file = argv[1];
    *renderer = win32::SpawnProcess({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=cups", "-r100",
                                     "-dcupsColorSpace=1", "-dcupsBitsPerColor=8", "-sOutputFile=-", "--", file},
                                    options);
    int err = errno;
    close(fds[1]);
    if (*renderer < 0) {
      close(fds[0]);
      errno = err;
      return -1;
    }
    gRenderer = *renderer;
    return fds[0];
  }
  if (argc == 7) return open(argv[6], O_RDONLY | O_CLOEXEC);
  return dup(0);
}

bool RendererSucceeded(pid_t renderer) {
  if (renderer < 0) return true;
  int status = win32::WaitProcess(renderer);
  gRenderer = -1;
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  Error("Ghostscript could not render the document");
  return false;
}

// Jobs take turns with Temporary/: this one waits while another job holds
// the job lock, which that job's converter keeps until it has taken its own
// lock (WinExec hands it over). Then a converter still open shows the pages
// of the last job and deletes them when it closes: a new job would
// overwrite them now and lose its own pages then, so it is refused. The
// converter's lock is only tried, and let go at once, so that the converter
// this job starts can take it.
bool TakeTurn(win32::TNamedMutex* job) {
  if (!job->TryAcquire()) {
    if (job->Failure().empty()) {
      std::fprintf(stderr, "INFO: waiting for the print job before this one to end\n");
      job->Wait(&gCancelled);
    }
    if (!job->Held()) {
      Error(job->Failure().empty() ? "the job was cancelled" : "cannot take the print job lock: " + job->Failure());
      return false;
    }
  }
  win32::OfferJobLock(*job);
  win32::TNamedMutex converter("paperlrk");
  if (!converter.TryAcquire()) {
    Error(converter.Failure().empty() ? kInstanceMessage
                                      : "cannot tell whether a converter is open: " + converter.Failure());
    return false;
  }
  return true;
}

}  // namespace

int PrintMain(int argc, char** argv) {
  if (argc != 2 && argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "Usage: paperlark-print FILE.pdf|FILE.ps\n"
                 "       paperlark-print JOB-ID USER TITLE COPIES OPTIONS [FILE]\n");
    return 2;
  }

  struct sigaction sa{};
  sa.sa_handler = OnCancel;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  win32::TNamedMutex job(win32::kJobLock);
  if (!TakeTurn(&job)) return 1;

  DriverEntries drv;
  std::string why;
  if (!LoadDriver(&drv, &why)) {
    Error(why);
    return 1;
  }

  pid_t renderer = -1;
  int fd = OpenInput(argc, argv, &renderer);
  if (fd < 0) {
    Error(std::string("cannot read the document: ") + std::strerror(errno));
    return 1;
  }

  PDEVICE* dv = UnidrvCreateDevice();
  if (!dv || drv.Enable(dv, 0, "Paperlark Driver", "LPT1:", nullptr) == 0) {
    Error("the printer driver could not be enabled");
    close(fd);
    if (renderer > 0) kill(renderer, SIGTERM);
    RendererSucceeded(renderer);
    UnidrvDestroyDevice(dv);
    return 1;
  }

  HDC16 hdc = 1;
  drv.Control(dv, SETABORTPROC, &hdc, nullptr);
  const char* title = argc >= 4 ? argv[3] : argv[1];
  DOCINFO di{};
  di.cbSize = 18;
  di.lpszDocName = title;
  bool ok = drv.Control(dv, STARTDOC, const_cast<char*>(title), &di) > 0;
  if (!ok) Error("the printer driver refused the document");

  {
    TRasterReader reader(fd);
    if (ok && !reader.Opened()) {
      Error("the document is not a CUPS raster stream");
      ok = false;
    }
    cups_page_header2_t h;
    for (int page = 1; ok && !gCancelled && reader.NextPage(&h); ++page) ok = PlayPage(drv, dv, reader, h, page);
  }
  close(fd);
  if (!ok || gCancelled) {
    if (renderer > 0) kill(renderer, SIGTERM);
  }
  ok = RendererSucceeded(renderer) && ok && !gCancelled;
  if (gCancelled) Error("the job was cancelled");

  drv.Control(dv, ok ? ENDDOC : ABORTDOC, nullptr, nullptr);
  drv.Disable(dv);
  UnidrvDestroyDevice(dv);
  return ok ? 0 : 1;
}

}  // namespace printhost
