/*
 * Turns the registry's install folder into the paths of its subfolders, fills a settings record
 * with factory values, and writes output files by replacement. A save writes a hidden temporary
 * file beside the target, closes it and only then renames it over the target; an error on the way
 * removes the temporary file and leaves the target alone. IsTemporaryFileName recognises the names
 * this scheme produces, so the two must change together.
 */
#include "UGlobal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "PipelineMessages.h"
#include "UFactory.h"
#include "vcl/Classes.h"
#include "win32/Folders.h"
#include "win32/Registry.h"

std::string GetRootFolder() {
    win32::TRegistry reg;  // asks for full access, as the installer's own key is ours to write
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(PaperlarkRegistryKey, false)) return win32::GetProgramFolder();
    std::string root = reg.ReadString(PaperlarkRootValue);
    // The empty test comes first because back() needs a character. "/opt/p" becomes "/opt/p/", and
    // an empty value becomes "/".
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

std::string GetImagesFolder() { return GetRootFolder() + "Images/"; }
std::string GetTemplateFolder() { return GetRootFolder() + "Template/"; }
std::string GetConfigurationFolder() { return GetRootFolder() + "Configuration/"; }
std::string GetTemporaryFolder() { return GetRootFolder() + "Temporary/"; }
std::string GetOutputFolder() { return GetRootFolder() + "Output/"; }

void ReplaceChar(std::string& Text, char From, char To) {
    const size_t n = Text.size();
    for (size_t i = 0; i < n; ++i)
        if (Text[i] == From) Text[i] = To;
}

void SetDefaultSettings(TSettings& s) {
    s = TSettings{};
    s.UseJPEG = FactoryUseJPEG;
    s.JPEGQuality = FactoryJPEGQuality;
    s.JPEGProgressive = FactoryJPEGProgressive;
    s.JPEGGrayscale = FactoryJPEGGrayscale;
    s.GIFPalette = FactoryGIFPalette;
    s.GIFDithering = FactoryGIFDithering;
    s.Rotation = FactoryRotation;
    s.Smoothing = false;
    s.PagesPerWebPage = 1;
    s.ScalePercent = FactoryScalePercent;
    s.ViewInBrowser = true;
    s.PageNumbers = true;
    s.DarkBorder = true;
    s.HorizontalRule = true;
    s.NavBarTop = true;
    s.NavBarBottom = true;
    s.PublishedBy = true;
    s.HomeLink = false;
    s.UseTemplate = false;
    s.TemplateIndex = -1;
    s.OutputFolder = GetOutputFolder();
    s.FileName = FactoryFileName;
    s.PublishToFTP = false;
    s.FTPPort = 21;
    s.FTPPassive = false;
}

namespace {

constexpr std::string_view TemporaryPrefix = ".paperlark-";
constexpr std::string_view TemporarySuffix = ".tmp";

// A name in the target's folder that no other writer uses: the process and a
// count, hidden, short enough beside any name the folder can hold.
std::string TemporaryName(const std::string& Path) {
    // Threads share the count, so it is atomic; the process number keeps two running programs
    // apart. The file must lie in the target's own folder, since rename cannot move across file
    // systems.
    static std::atomic<unsigned> counter{0};
    const size_t slash = Path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
    return folder + std::string(TemporaryPrefix) + std::to_string(getpid()) + "-" + std::to_string(counter++) +
           std::string(TemporarySuffix);
}

bool AllDigits(std::string_view Text) {
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Error is handed over as a value because close and unlink may change errno before the message is
// built. An Fd of -1 means the file is closed already.
[[noreturn]] void WriteFailed(const std::string& Path, const std::string& Temporary, int Fd, int Error) {
    if (Fd >= 0) ::close(Fd);
    ::unlink(Temporary.c_str());
    throw vcl::EWriteError(vcl::Format(pipelinemsg::CannotWriteFile, Path.c_str(), std::strerror(Error)));
}

}  // namespace

bool IsTemporaryFileName(const std::string& FileName) {
    const std::string_view name(FileName);
    if (name.size() <= TemporaryPrefix.size() + TemporarySuffix.size() || !name.starts_with(TemporaryPrefix) ||
        !name.ends_with(TemporarySuffix))
        return false;
    // For ".paperlark-4321-7.tmp" the lengths are 21 - 11 - 4 = 6, which leaves "4321-7". A second
    // dash is refused too, as the part after the first must be digits alone.
    const std::string_view middle =
        name.substr(TemporaryPrefix.size(), name.size() - TemporaryPrefix.size() - TemporarySuffix.size());
    const size_t dash = middle.find('-');
    return dash != std::string_view::npos && AllDigits(middle.substr(0, dash)) && AllDigits(middle.substr(dash + 1));
}

void SaveFileReplacing(const std::string& Path, const void* Data, size_t Size) {
    auto refuse = [&](int Error) {
        throw vcl::EFCreateError(vcl::Format(vcl::msg::FCreateError, Path.c_str(), std::strerror(Error)));
    };
    if (Path.find('\0') != std::string::npos) refuse(EINVAL);
    // A file the user may not write stays refused, as writing it in place
    // refused it, although its folder would let it be replaced.
    struct stat old;
    const bool replacing = ::stat(Path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && ::access(Path.c_str(), W_OK) != 0) refuse(errno);
    std::string temporary;
    int fd = -1;
    // A file left by an earlier process with the same number gives EEXIST; the counter has moved
    // on, so the next attempt tries another name. Other errors end the loop at once.
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temporary = TemporaryName(Path);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100)) refuse(errno);
    }
    if (replacing) (void)::fchmod(fd, old.st_mode & 07777);
    const auto* p = static_cast<const uint8_t*>(Data);
    // write may take fewer bytes than asked, so the loop goes on from done. A Size of 0 skips it
    // and gives an empty file.
    for (size_t done = 0; done < Size;) {
        const ssize_t n = ::write(fd, p + done, std::min<size_t>(Size - done, size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        // A write that moves nothing without saying why has run out of room.
        if (n <= 0) WriteFailed(Path, temporary, fd, n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // Some file systems tell of a lost write only when the file is closed.
    const int closed = ::close(fd);
    // The descriptor is not closed a second time, even after a failed close, as its number may
    // already belong to another file.
    if (closed != 0) WriteFailed(Path, temporary, -1, errno);
    if (::rename(temporary.c_str(), Path.c_str()) != 0) WriteFailed(Path, temporary, -1, errno);
}

// The source is read whole before the target is touched, so a file can be copied onto itself.
void CopyFileReplacing(const std::string& From, const std::string& To) {
    vcl::TMemoryStream source;
    source.LoadFromFile(From);
    SaveFileReplacing(To, source.Memory(), static_cast<size_t>(source.Size()));
}
