// The settings record: every option of the settings tabs and of the FTP
// settings dialog, and its fixed 5264-byte form, which is byte for byte the
// content of a configuration file (no header, no version, no checksum).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Text fields hold UTF-8. When the record is written each is cut to its
// field's capacity in bytes, on a character boundary.
struct TSettings {
    bool UseJPEG = false;  // 1 JPEG, 0 GIF
    uint8_t JPEGQuality = 0;
    bool JPEGProgressive = false;
    bool JPEGGrayscale = false;
    uint8_t GIFPalette = 0;    // palette item index 0..7
    uint8_t GIFDithering = 0;  // dithering item index 0..6
    uint16_t Rotation = 0;     // caption of the checked rotation button
    bool Smoothing = false;
    int32_t PagesPerWebPage = 0;
    uint8_t ScalePercent = 0;
    bool ViewInBrowser = false;
    bool PageNumbers = false;
    bool DarkBorder = false;
    bool HorizontalRule = false;
    bool NavBarTop = false;
    bool NavBarBottom = false;
    bool PublishedBy = false;
    bool HomeLink = false;
    std::string HomeURL;
    bool UseTemplate = false;
    int32_t TemplateIndex = 0;  // -1 for none
    std::string OutputFolder;
    std::string FileName;
    bool PublishToFTP = false;
    std::string FTPServer;
    std::string FTPFolder;
    std::string FTPUserName;
    std::string FTPPassword;
    int32_t FTPPort = 0;
    bool FTPPassive = false;
    std::string WebAddress;

    bool operator==(const TSettings&) const = default;
};

inline constexpr size_t SettingsRecordSize = 5264;
using TSettingsBytes = std::array<uint8_t, SettingsRecordSize>;

// Byte capacities of the text fields.
inline constexpr size_t LongCountedCapacity = 255;  // HomeURL, FileName, FTPServer, FTPFolder
inline constexpr size_t ShortCountedCapacity = 50;  // FTPUserName, FTPPassword
inline constexpr size_t FolderTextCapacity = 2048;  // OutputFolder, WebAddress (plus their 0 byte)

// The record's bytes, field by field; reserved bytes and the bytes beyond a
// text's end are 0. The password field is written as the record holds it:
// only WriteSettingsFile knows that a file must not carry it.
TSettingsBytes SettingsToBytes(const TSettings& Settings);
// The record in its first SettingsRecordSize bytes; fewer raise EReadError.
// A length byte above its field's capacity, or a text without its 0 byte,
// reads no further than the field.
TSettings SettingsFromBytes(const uint8_t* Data, size_t Size);

// The per-user store that keeps each configuration's FTP password, so that
// no configuration file holds one in the clear.
class ICredentialStore {
public:
    virtual ~ICredentialStore() = default;
    // False when there is no entry for the configuration.
    virtual bool Get(const std::string& ConfigName, std::string& Password) = 0;
    virtual void Set(const std::string& ConfigName, const std::string& Password) = 0;
    virtual void Remove(const std::string& ConfigName) = 0;
};

// Creates or replaces FileName with the record, its password field empty, and
// then keeps the password in Credentials under ConfigName (an empty password
// removes the entry). Without a store the password is not kept at all.
void WriteSettingsFile(const std::string& FileName, const std::string& ConfigName, const TSettings& Settings,
                       ICredentialStore* Credentials);
// Reads the record from FileName (a file shorter than one record is a read
// error). A non-empty password field is taken as it stands, as files written
// before the store kept passwords hold it there; otherwise the password comes
// from Credentials, and is empty without an entry.
TSettings ReadSettingsFile(const std::string& FileName, const std::string& ConfigName, ICredentialStore* Credentials);
