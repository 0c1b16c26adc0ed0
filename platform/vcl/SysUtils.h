// Exceptions, strings and file names: the small part of the class library's
// run-time support that the programs use, over std::string (UTF-8).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vcl {

// Every error the programs raise or catch derives from Exception; the text is
// the one the user sees in the error box.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
    std::string Message() const { return what(); }
};

#define VCL_EXCEPTION(Name, Base)                            \
    class Name : public Base {                               \
    public:                                                  \
        explicit Name(const std::string& msg) : Base(msg) {} \
    };

VCL_EXCEPTION(EStreamError, Exception)
VCL_EXCEPTION(EFOpenError, EStreamError)
VCL_EXCEPTION(EFCreateError, EStreamError)
VCL_EXCEPTION(EReadError, EStreamError)
VCL_EXCEPTION(EWriteError, EStreamError)
VCL_EXCEPTION(EInvalidGraphic, Exception)
VCL_EXCEPTION(EInvalidGraphicOperation, Exception)
VCL_EXCEPTION(EOutOfMemory, Exception)
VCL_EXCEPTION(EOutOfResources, Exception)
VCL_EXCEPTION(EConvertError, Exception)
VCL_EXCEPTION(EListError, Exception)
VCL_EXCEPTION(EInOutError, Exception)
VCL_EXCEPTION(ERangeError, Exception)
VCL_EXCEPTION(EZeroDivide, Exception)
VCL_EXCEPTION(EInvalidOperation, Exception)
// The silent cancellation: code that expects it stops quietly, no error box.
VCL_EXCEPTION(EAbort, Exception)
#undef VCL_EXCEPTION

// The class library's own texts, gathered so that a reader finds them in one place.
namespace msg {
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* ScanLine = "Scan line index out of range";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* FOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* FCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* AssignError = "Cannot assign a %s to a %s";
inline constexpr const char* ListIndexError = "List index out of bounds (%d)";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* BitmapTooLarge = "Bitmap image is too large";
inline constexpr const char* UnknownClipboardFormat = "Unsupported clipboard format";
inline constexpr const char* CannotOpenClipboard = "Cannot open clipboard";
inline constexpr const char* ClipboardRefused = "Cannot store data on the clipboard";
inline constexpr const char* InvalidIcon = "Icon image is not valid";
inline constexpr const char* InvalidMetafile = "Metafile is not valid";
inline constexpr const char* NoVectorRenderer = "Metafiles cannot be drawn without a desktop";
}  // namespace msg

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* fmt, va_list ap);

std::string IntToStr(int64_t v);
int StrToInt(const std::string& s);  // raises EConvertError
int StrToIntDef(const std::string& s, int def);
std::string UpperCase(std::string s);  // ASCII only, as the class library's
std::string LowerCase(std::string s);
std::string Trim(const std::string& s);
bool SameText(const std::string& a, const std::string& b);

// Pascal's 1-based string helpers, for code that keeps the original arithmetic.
// Pos returns 0 when not found; Copy clamps like Pascal's.
int Pos(std::string_view sub, std::string_view s);
std::string Copy(const std::string& s, int index, int count);

// File names. Splitting accepts "/" and, for names that came from the
// original system's records, "\" and ":" too.
inline constexpr const char* PathDelim = "/";
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);  // with its trailing separator
std::string ExtractFileExt(const std::string& path);   // with its dot, or ""
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string IncludeTrailingPathDelimiter(const std::string& path);
bool FileExists(const std::string& path);  // a regular file (links followed)
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool CreateDir(const std::string& path);
bool DeleteFile(const std::string& path);
int64_t FileSize(const std::string& path);  // -1 when missing
std::string GetCurrentDir();

}  // namespace vcl
