/*
 * Converts the settings to and from a byte record of fixed size, and stores that record as a file.
 * A writer and a reader class put each field at a fixed offset with an explicit byte order, so the
 * file does not depend on how the compiler lays out the settings structure. The FTP password takes
 * a separate path: it is blanked before the record is written and kept in the credential store
 * under the configuration name, from where loading fetches it again.
 */
#include "USettings.h"

#include <cstring>

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

namespace {

// Field offsets of the record; the layout is the configuration file format.
enum Offset : size_t {
    // Numbers are the first byte of each field. The gaps, such as 9 to 11 before the 32-bit value
    // at 12, belong to the format and are written as zeros.
    oUseJPEG = 0,
    oJPEGQuality = 1,
    oJPEGProgressive = 2,
    oJPEGGrayscale = 3,
    oGIFPalette = 4,
    oGIFDithering = 5,
    oRotation = 6,
    oSmoothing = 8,
    oPagesPerWebPage = 12,
    oScalePercent = 16,
    oViewInBrowser = 17,
    oPageNumbers = 18,
    oDarkBorder = 19,
    oHorizontalRule = 20,
    oNavBarTop = 21,
    oNavBarBottom = 22,
    oPublishedBy = 23,
    oHomeLink = 24,
    oHomeURL = 25,
    oUseTemplate = 281,
    oTemplateIndex = 284,
    oOutputFolder = 288,
    oFileName = 2337,
    oPublishToFTP = 2593,
    oFTPServer = 2594,
    oFTPFolder = 2850,
    oFTPUserName = 3106,
    oFTPPassword = 3157,
    oFTPPort = 3208,
    oFTPPassive = 3212,
    oWebAddress = 3213,
    oEnd = 5262,
};
// A counted text takes one length byte plus its capacity; a zero-terminated one takes its capacity
// plus one byte. These checks stop the build if a changed capacity would make a field run into the
// next one.
static_assert(oHomeURL + 1 + LongCountedCapacity == oUseTemplate);
static_assert(oOutputFolder + FolderTextCapacity + 1 == oFileName);
static_assert(oFileName + 1 + LongCountedCapacity == oPublishToFTP);
static_assert(oFTPServer + 1 + LongCountedCapacity == oFTPFolder);
static_assert(oFTPFolder + 1 + LongCountedCapacity == oFTPUserName);
static_assert(oFTPUserName + 1 + ShortCountedCapacity == oFTPPassword);
static_assert(oFTPPassword + 1 + ShortCountedCapacity == oFTPPort);
static_assert(oWebAddress + FolderTextCapacity + 1 == oEnd);
// Two filler bytes close the record.
static_assert(oEnd + 2 == SettingsRecordSize);

bool IsContinuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// At most Capacity bytes of S, never ending inside a UTF-8 character.
std::string CutToCapacity(const std::string& s, size_t capacity) {
    if (s.size() <= capacity) return s;
    // s[n] is the first byte left out. If it is a continuation byte, the cut would split a
    // character, so n moves back to that character's lead byte. With capacity 50 and a two-byte
    // character at 49 and 50, 49 bytes remain. Three steps are the limit, as a UTF-8 character has
    // no more continuation bytes than that.
    size_t n = capacity;
    while (n > 0 && capacity - n < 3 && IsContinuation(static_cast<uint8_t>(s[n]))) --n;
    return s.substr(0, n);
}

// A text cut at a field's end may stop inside a character; drop that part.
void DropIncompleteTail(std::string& s) {
    // Steps back over up to three continuation bytes to reach the lead byte of the last character,
    // then compares the length it announces with the bytes present. A tail of E2 82 needs three
    // and has two, so both go; E2 82 AC stays.
    size_t i = s.size(), k = 0;
    while (i > 0 && k < 3 && IsContinuation(static_cast<uint8_t>(s[i - 1]))) --i, ++k;
    if (i == 0) return;
    uint8_t lead = static_cast<uint8_t>(s[i - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > 1 && s.size() - (i - 1) < need) s.resize(i - 1);
}

// Puts values at given offsets in a record it does not own, which must outlive it. Offsets are not
// checked, so they should come from the table above.
class TRecordWriter {
public:
    // Zeroing first fills the gaps, the unused ends of texts and the terminators that NulText
    // relies on. It also makes equal settings give equal bytes.
    explicit TRecordWriter(TSettingsBytes& b) : B(b) { B.fill(0); }
    void Flag(size_t at, bool v) { B[at] = v ? 1 : 0; }
    void U8(size_t at, uint8_t v) { B[at] = v; }
    // Low byte first: 270 is stored as 0E 01.
    void U16(size_t at, uint16_t v) {
        B[at] = static_cast<uint8_t>(v);
        B[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void I32(size_t at, int32_t v) {
        // Shifting is done on the unsigned value, so negative numbers keep their two's complement
        // bytes; -1 becomes four times FF.
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) B[at + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
    }
    // The length goes into a single byte, so capacity must not exceed 255. The length stored is
    // that of the text after cutting.
    void Counted(size_t at, size_t capacity, const std::string& s) {
        std::string t = CutToCapacity(s, capacity);
        B[at] = static_cast<uint8_t>(t.size());
        std::memcpy(&B[at + 1], t.data(), t.size());
    }
    void NulText(size_t at, size_t capacity, const std::string& s) {
        // The text ends at its first 0 byte; what follows could not be read back.
        std::string t = CutToCapacity(s.substr(0, s.find('\0')), capacity);
        // No terminator is written: the byte after the text is still zero from the constructor,
        // even when the text fills the whole capacity.
        std::memcpy(&B[at], t.data(), t.size());
    }

private:
    TSettingsBytes& B;
};

// The counterpart of TRecordWriter, reading the same offsets. It does no bounds checks and relies
// on SettingsFromBytes having checked the size.
class TRecordReader {
public:
    explicit TRecordReader(const uint8_t* d) : D(d) {}
    // Any nonzero byte counts as true, though the writer stores only 0 and 1.
    bool Flag(size_t at) const { return D[at] != 0; }
    uint8_t U8(size_t at) const { return D[at]; }
    uint16_t U16(size_t at) const { return static_cast<uint16_t>(D[at] | (D[at + 1] << 8)); }
    int32_t I32(size_t at) const {
        uint32_t u = 0;
        // Starts with the highest byte, undoing the low-byte-first order of the writer.
        for (int i = 3; i >= 0; --i) u = (u << 8) | D[at + static_cast<size_t>(i)];
        return static_cast<int32_t>(u);
    }
    std::string Counted(size_t at, size_t capacity) const {
        size_t len = D[at];
        // A length byte beyond the field, say 200 where 50 fit, is limited to the capacity so that
        // the next field is not read as text. Only then can a character be cut in half, so the
        // tail is trimmed only in that case.
        bool clamped = len > capacity;
        if (clamped) len = capacity;
        std::string s(reinterpret_cast<const char*>(D + at + 1), len);
        if (clamped) DropIncompleteTail(s);
        return s;
    }
    std::string NulText(size_t at, size_t capacity) const {
        const uint8_t* p = D + at;
        // The search includes the terminator's byte. If no zero turns up, the text is taken as
        // exactly capacity bytes and its tail trimmed.
        const void* nul = std::memchr(p, 0, capacity + 1);
        if (nul) return std::string(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nul) - p);
        std::string s(reinterpret_cast<const char*>(p), capacity);
        DropIncompleteTail(s);
        return s;
    }

private:
    const uint8_t* D;
};

}  // namespace

// Packs all fields, the password included, so a caller that writes the result to disk must clear
// it first, as WriteSettingsFile does. A new field needs a line here and one in SettingsFromBytes
// with the same offset and capacity.
TSettingsBytes SettingsToBytes(const TSettings& s) {
    TSettingsBytes b;
    // Must come before the first field is set, as b has no defined content until this constructor
    // zeroes it.
    TRecordWriter w(b);
    w.Flag(oUseJPEG, s.UseJPEG);
    w.U8(oJPEGQuality, s.JPEGQuality);
    w.Flag(oJPEGProgressive, s.JPEGProgressive);
    w.Flag(oJPEGGrayscale, s.JPEGGrayscale);
    w.U8(oGIFPalette, s.GIFPalette);
    w.U8(oGIFDithering, s.GIFDithering);
    w.U16(oRotation, s.Rotation);
    w.Flag(oSmoothing, s.Smoothing);
    w.I32(oPagesPerWebPage, s.PagesPerWebPage);
    w.U8(oScalePercent, s.ScalePercent);
    w.Flag(oViewInBrowser, s.ViewInBrowser);
    w.Flag(oPageNumbers, s.PageNumbers);
    w.Flag(oDarkBorder, s.DarkBorder);
    w.Flag(oHorizontalRule, s.HorizontalRule);
    w.Flag(oNavBarTop, s.NavBarTop);
    w.Flag(oNavBarBottom, s.NavBarBottom);
    w.Flag(oPublishedBy, s.PublishedBy);
    w.Flag(oHomeLink, s.HomeLink);
    w.Counted(oHomeURL, LongCountedCapacity, s.HomeURL);
    w.Flag(oUseTemplate, s.UseTemplate);
    w.I32(oTemplateIndex, s.TemplateIndex);
    w.NulText(oOutputFolder, FolderTextCapacity, s.OutputFolder);
    w.Counted(oFileName, LongCountedCapacity, s.FileName);
    w.Flag(oPublishToFTP, s.PublishToFTP);
    w.Counted(oFTPServer, LongCountedCapacity, s.FTPServer);
    w.Counted(oFTPFolder, LongCountedCapacity, s.FTPFolder);
    w.Counted(oFTPUserName, ShortCountedCapacity, s.FTPUserName);
    w.Counted(oFTPPassword, ShortCountedCapacity, s.FTPPassword);
    w.I32(oFTPPort, s.FTPPort);
    w.Flag(oFTPPassive, s.FTPPassive);
    w.NulText(oWebAddress, FolderTextCapacity, s.WebAddress);
    return b;
}

TSettings SettingsFromBytes(const uint8_t* Data, size_t Size) {
    // This one check covers all the reads below. Bytes beyond the record size are accepted and
    // ignored.
    if (!Data || Size < SettingsRecordSize) throw vcl::EReadError(vcl::msg::ReadError);
    TRecordReader r(Data);
    TSettings s;
    s.UseJPEG = r.Flag(oUseJPEG);
    s.JPEGQuality = r.U8(oJPEGQuality);
    s.JPEGProgressive = r.Flag(oJPEGProgressive);
    s.JPEGGrayscale = r.Flag(oJPEGGrayscale);
    s.GIFPalette = r.U8(oGIFPalette);
    s.GIFDithering = r.U8(oGIFDithering);
    s.Rotation = r.U16(oRotation);
    s.Smoothing = r.Flag(oSmoothing);
    s.PagesPerWebPage = r.I32(oPagesPerWebPage);
    s.ScalePercent = r.U8(oScalePercent);
    s.ViewInBrowser = r.Flag(oViewInBrowser);
    s.PageNumbers = r.Flag(oPageNumbers);
    s.DarkBorder = r.Flag(oDarkBorder);
    s.HorizontalRule = r.Flag(oHorizontalRule);
    s.NavBarTop = r.Flag(oNavBarTop);
    s.NavBarBottom = r.Flag(oNavBarBottom);
    s.PublishedBy = r.Flag(oPublishedBy);
    s.HomeLink = r.Flag(oHomeLink);
    s.HomeURL = r.Counted(oHomeURL, LongCountedCapacity);
    s.UseTemplate = r.Flag(oUseTemplate);
    s.TemplateIndex = r.I32(oTemplateIndex);
    s.OutputFolder = r.NulText(oOutputFolder, FolderTextCapacity);
    s.FileName = r.Counted(oFileName, LongCountedCapacity);
    s.PublishToFTP = r.Flag(oPublishToFTP);
    s.FTPServer = r.Counted(oFTPServer, LongCountedCapacity);
    s.FTPFolder = r.Counted(oFTPFolder, LongCountedCapacity);
    s.FTPUserName = r.Counted(oFTPUserName, ShortCountedCapacity);
    s.FTPPassword = r.Counted(oFTPPassword, ShortCountedCapacity);
    s.FTPPort = r.I32(oFTPPort);
    s.FTPPassive = r.Flag(oFTPPassive);
    s.WebAddress = r.NulText(oWebAddress, FolderTextCapacity);
    return s;
}

void WriteSettingsFile(const std::string& FileName, const std::string& ConfigName, const TSettings& Settings,
                       ICredentialStore* Credentials) {
    // The password is cleared in a copy, so the caller's settings keep theirs and the file's
    // password field holds only zeros.
    TSettings onDisk = Settings;
    onDisk.FTPPassword.clear();
    TSettingsBytes bytes = SettingsToBytes(onDisk);
    {
        // The inner block closes the file before the credential store is touched.
        vcl::TFileStream f(FileName, vcl::fmCreate);
        f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    // Only once the file stands, so a failed save leaves the stored password as it was.
    if (!Credentials) return;
    // An empty password deletes the entry; otherwise the next load would bring the old one back.
    if (Settings.FTPPassword.empty())
        Credentials->Remove(ConfigName);
    else
        Credentials->Set(ConfigName, Settings.FTPPassword);
}

// ConfigName must be the one used for saving, since it is the key to the stored password.
TSettings ReadSettingsFile(const std::string& FileName, const std::string& ConfigName, ICredentialStore* Credentials) {
    TSettingsBytes bytes;
    {
        vcl::TFileStream f(FileName, vcl::fmOpenRead);
        f.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    TSettings s = SettingsFromBytes(bytes.data(), bytes.size());
    // A password found in the file itself takes precedence, and the store is asked only when that
    // field is empty. If the store has none, the password stays empty and loading still succeeds.
    if (s.FTPPassword.empty() && Credentials) {
        std::string password;
        if (Credentials->Get(ConfigName, password)) s.FTPPassword = password;
    }
    return s;
}
