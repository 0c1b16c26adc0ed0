/*
 * Checks how settings are turned into a byte record of fixed size, read back from it and kept in a
 * file. SettingsToBytes and SettingsFromBytes do the conversion; WriteSettingsFile and
 * ReadSettingsFile add the disk and pass the FTP password through a credential store, so that it
 * stays out of the file. Many tests start from a known record, change a few bytes or one field and
 * compare the whole result, which also shows damage to neighbouring fields. The offsets written
 * out here are the file format: moving a field would make existing files unreadable.
 */
#include "USettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "TempHome.h"
#include "support/InstallRoot.h"
#include "Watchdog.h"
#include "UGlobal.h"
#include "vcl/Classes.h"

namespace {

// Stands in for the keyring here; the keyring-backed store is tested with a real keyring.
class TMemoryCredentials : public ICredentialStore {
public:
    bool Get(const std::string& name, std::string& pw) override {
        ++Gets;
        auto it = Entries.find(name);
        // Leaves pw as it was when there is no entry, so the caller has to go by the result.
        if (it == Entries.end()) return false;
        pw = it->second;
        return true;
    }
    void Set(const std::string& name, const std::string& pw) override { Entries[name] = pw; }
    void Remove(const std::string& name) override { Entries.erase(name); }
    std::map<std::string, std::string> Entries;
    int Gets = 0;
};

// Writes the text alone, without a length byte or a closing 0, which the caller has to set where
// the field needs them. A text that would run past the record throws, because at() checks the
// index.
void Put(TSettingsBytes& b, size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) b.at(at + i) = static_cast<uint8_t>(s[i]);
}

TEST(USettings, FactoryRecordGoldenBytes) {
    testfiles::TTempHome home;
    // A fixed root makes the default output folder the same on every machine. It has to be in
    // place before the defaults are set, since they are derived from it.
    testsupport::WriteRoot("/opt/Prog/");
    TSettings s;
    SetDefaultSettings(s);

    // Every byte of the record as the layout gives it; everything else is 0.
    TSettingsBytes expected{};
    expected[1] = 70;                                            // JPEGQuality
    expected[2] = 1;                                             // JPEGProgressive
    expected[4] = 5;                                             // GIFPalette
    expected[12] = 1;                                            // PagesPerWebPage
    expected[16] = 100;                                          // ScalePercent
    for (size_t at = 17; at <= 23; ++at) expected[at] = 1;       // browser, numbers, border, rule, bars, logo
    // The number -1 as four bytes in two's complement.
    for (size_t at = 284; at <= 287; ++at) expected[at] = 0xFF;  // TemplateIndex -1
    // This folder text has no length byte in front and ends at its first 0, unlike the file name
    // below, whose length 12 stands at 2337 and whose text begins at 2338.
    Put(expected, 288, "/opt/Prog/Output/");
    expected[2337] = 12;
    Put(expected, 2338, "Document.htm");
    // Numbers are stored low byte first, so a small port fills the first of its bytes and the
    // following ones stay 0.
    expected[3208] = 21;  // FTPPort

    TSettingsBytes got = SettingsToBytes(s);
    // Stops at the first wrong byte, since a shifted field would otherwise report every byte after
    // it.
    for (size_t i = 0; i < SettingsRecordSize; ++i) ASSERT_EQ(got[i], expected[i]) << "byte " << i;

    std::string file = home.Folder + "/Settings";
    WriteSettingsFile(file, "Settings", s, nullptr);
    std::string disk = testfiles::ReadText(file);
    ASSERT_EQ(disk.size(), SettingsRecordSize);
    EXPECT_EQ(0, std::memcmp(disk.data(), expected.data(), SettingsRecordSize));
    EXPECT_EQ(ReadSettingsFile(file, "Settings", nullptr), s);
}

// Every value differs from the one in the factory record, so a field that is forgotten in writing
// or reading shows up in a comparison. The texts include a space, quotes, an ampersand and
// two-byte characters.
TSettings EveryFieldSet() {
    TSettings s;
    s.UseJPEG = true;
    s.JPEGQuality = 33;
    s.JPEGProgressive = false;  // its factory value is 1
    s.JPEGGrayscale = true;
    s.GIFPalette = 7;
    s.GIFDithering = 6;
    s.Rotation = 270;
    s.Smoothing = true;
    s.PagesPerWebPage = -2;
    s.ScalePercent = 40;
    s.ViewInBrowser = false;
    s.PageNumbers = false;
    s.DarkBorder = false;
    s.HorizontalRule = false;
    s.NavBarTop = false;
    s.NavBarBottom = false;
    s.PublishedBy = false;
    s.HomeLink = true;
    s.HomeURL = "http://example.org/home?a=1&b=\"2\"";
    s.UseTemplate = true;
    s.TemplateIndex = 3;
    s.OutputFolder = "/srv/Out put/\xC3\xA9t\xC3\xA9/";
    s.FileName = "Report";
    s.PublishToFTP = true;
    s.FTPServer = "ftp.example.org";
    s.FTPFolder = "/pub/site";
    s.FTPUserName = "ann";
    s.FTPPassword = "s3cret";
    s.FTPPort = 2121;
    s.FTPPassive = true;
    s.WebAddress = "http://example.org/site/";
    return s;
}

TEST(USettings, EveryFieldRoundTrips) {
    TSettings s = EveryFieldSet();
    TSettingsBytes b = SettingsToBytes(s);
    EXPECT_EQ(SettingsFromBytes(b.data(), b.size()), s);
    // The rotation captioned "270" is stored as 270.
    EXPECT_EQ(b[6], 0x0E);
    // 270 is 1 * 256 + 14, so the low byte 0E comes first and 01 follows.
    EXPECT_EQ(b[7], 0x01);
    // PagesPerWebPage is -2 here, stored as FE FF FF FF. The first and last bytes show that the
    // sign reaches across the whole number.
    EXPECT_EQ(b[12], 0xFE);
    EXPECT_EQ(b[15], 0xFF);
}

TEST(USettings, ReadingBoundsEveryField) {
    struct Case {
        const char* what;
        std::function<void(TSettingsBytes&)> edit;
        // An empty function here means that the edit must not change the reading at all.
        std::function<void(TSettings&)> expect;  // applied to the unedited record's reading
    };
    const Case cases[] = {
        {"length 0 reads empty whatever follows",
         [](TSettingsBytes& b) {
             // Byte 25 holds the length of HomeURL and the text starts at 26. The length decides,
             // not the bytes that follow.
             b[25] = 0;
             Put(b, 26, "junk");
         },
         [](TSettings& s) { s.HomeURL.clear(); }},
        {"length above a short field's capacity stops at the field",
         [](TSettingsBytes& b) {
             // FTPUserName has its length at 3106 and room for 50 bytes, up to 3156. Trusting the
             // 200 would read on into the password field, which starts at 3157.
             b[3106] = 200;
             Put(b, 3107, std::string(50, 'u'));
         },
         [](TSettings& s) { s.FTPUserName = std::string(50, 'u'); }},
        {"a clamped text never ends inside a character",
         [](TSettingsBytes& b) {
             // The length 51 is first cut to 50. Byte 50 is then C3, the first half of a two-byte
             // character, so it is dropped too and 49 bytes remain.
             b[3106] = 51;
             Put(b, 3107, std::string(49, 'u') + "\xC3");
         },
         [](TSettings& s) { s.FTPUserName = std::string(49, 'u'); }},
        {"a text without its 0 byte stops at its capacity", [](TSettingsBytes& b) { std::memset(&b[288], 'o', 2049); },
         [](TSettings& s) { s.OutputFolder = std::string(2048, 'o'); }},
        {"the last text without its 0 byte stays inside the record",
         [](TSettingsBytes& b) {
             // The field takes up 3213 to 5261, and the x and y stand just behind it. The reader
             // must stop at 2048 characters even though no 0 byte ends the text.
             std::memset(&b[3213], 'w', 2049);
             b[5262] = 'x';
             b[5263] = 'y';
         },
         [](TSettings& s) { s.WebAddress = std::string(2048, 'w'); }},
        {"any non-zero flag reads true",
         [](TSettingsBytes& b) {
             // Neither value is 1 and neither has its lowest bit set, so the reader has to compare
             // with 0.
             b[0] = 0x80;
             b[3212] = 2;
         },
         [](TSettings& s) {
             s.UseJPEG = true;
             s.FTPPassive = true;
         }},
        {"reserved bytes are ignored",
         [](TSettingsBytes& b) {
             b[9] = b[10] = b[11] = 0xAA;
             b[282] = b[283] = 0xBB;
             b[5262] = b[5263] = 0xCC;
         },
         [](TSettings&) {}},
        {"bytes beyond a text's end are ignored", [](TSettingsBytes& b) { Put(b, 2338 + 12, "trailing"); },
         [](TSettings&) {}},
        {"an odd rotation is read as it stands",
         [](TSettingsBytes& b) {
             b[6] = 45;
             b[7] = 0;
         },
         [](TSettings& s) { s.Rotation = 45; }},
    };
    // The texts are short but not empty, so a text that is wiped or runs on by mistake becomes
    // visible. The file name has 12 characters, and the row with trailing bytes counts on that
    // when it writes at 2338 + 12.
    TSettings base;
    base.HomeURL = "http://h/";
    base.FileName = "Document.htm";
    base.FTPUserName = "ann";
    base.OutputFolder = "/out/";
    base.WebAddress = "http://w/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSettingsBytes b = SettingsToBytes(base);
        c.edit(b);
        TSettings expected = base;
        c.expect(expected);
        EXPECT_EQ(SettingsFromBytes(b.data(), b.size()), expected);
    }
    TSettingsBytes b{};
    // One byte too few is refused as a whole instead of being read as far as it goes.
    EXPECT_THROW(SettingsFromBytes(b.data(), SettingsRecordSize - 1), vcl::EReadError);
}

TEST(USettings, WritingCutsTextsToTheirFields) {
    struct Case {
        const char* what;
        std::function<void(TSettings&, const std::string&)> set;
        std::function<std::string(const TSettings&)> get;
        std::string value, stored;
    };
    auto home = [](TSettings& s, const std::string& v) { s.HomeURL = v; };
    auto getHome = [](const TSettings& s) { return s.HomeURL; };
    auto user = [](TSettings& s, const std::string& v) { s.FTPUserName = v; };
    auto getUser = [](const TSettings& s) { return s.FTPUserName; };
    auto folder = [](TSettings& s, const std::string& v) { s.OutputFolder = v; };
    auto getFolder = [](const TSettings& s) { return s.OutputFolder; };
    const std::string e = "\xC3\xA9";  // two bytes
    // A cut keeps whole characters. 254 bytes plus a two-byte character make 256, one over the
    // limit of 255, so the character goes and 254 remain; 253 plus 2 fit exactly and just the "x"
    // is lost. The folder field holds 2048 bytes and follows the same rule. The explicit length 5
    // keeps the 0 byte inside the string, which would otherwise end at "/a" before the test
    // begins.
    const Case cases[] = {
        {"at capacity", home, getHome, std::string(255, 'h'), std::string(255, 'h')},
        {"beyond capacity", home, getHome, std::string(300, 'h'), std::string(255, 'h')},
        {"a character across the end", home, getHome, std::string(254, 'h') + e, std::string(254, 'h')},
        {"a character ending at the end", home, getHome, std::string(253, 'h') + e + "x", std::string(253, 'h') + e},
        {"short field", user, getUser, std::string(60, 'u'), std::string(50, 'u')},
        {"folder text", folder, getFolder, std::string(2047, 'f') + e, std::string(2047, 'f')},
        {"folder text with a 0 byte", folder, getFolder, std::string("/a\0/b", 5), "/a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSettings s;
        c.set(s, c.value);
        TSettingsBytes b = SettingsToBytes(s);
        EXPECT_EQ(c.get(SettingsFromBytes(b.data(), b.size())), c.stored);
    }
}

TEST(USettings, PasswordsStayOutOfConfigurationFiles) {
    testfiles::TTempHome home;
    const std::string file = home.Folder + "/Basic Settings";
    struct Case {
        const char* what;
        std::function<void(TMemoryCredentials&)> act;
        std::string loaded;  // the password read back
        bool storeEntry;     // the store holds an entry afterwards
    };
    const Case cases[] = {
        {"saved password comes back from the store",
         [&](TMemoryCredentials& c) {
             TSettings s = EveryFieldSet();
             WriteSettingsFile(file, "Basic Settings", s, &c);
         },
         "s3cret", true},
        {"an empty password removes the entry",
         [&](TMemoryCredentials& c) {
             // An entry from an earlier save must be removed, or the next reading would bring back
             // a password the user has cleared.
             c.Entries["Basic Settings"] = "old";
             TSettings s = EveryFieldSet();
             s.FTPPassword.clear();
             WriteSettingsFile(file, "Basic Settings", s, &c);
         },
         "", false},
        {"an older file with the password in its field",
         [&](TMemoryCredentials& c) {
             // Both places hold a password here, and the one in the file wins. SettingsToBytes
             // itself keeps the password in the record; it is WriteSettingsFile that leaves it
             // out, so the file is written directly.
             c.Entries["Basic Settings"] = "from-store";
             TSettingsBytes b = SettingsToBytes(EveryFieldSet());
             testfiles::WriteText(file, std::string(b.begin(), b.end()));
         },
         "s3cret", true},
        {"no entry in the store",
         [&](TMemoryCredentials& c) {
             TSettings s = EveryFieldSet();
             WriteSettingsFile(file, "Basic Settings", s, &c);
             c.Entries.clear();
         },
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryCredentials store;
        c.act(store);
        TSettings loaded = ReadSettingsFile(file, "Basic Settings", &store);
        EXPECT_EQ(loaded.FTPPassword, c.loaded);
        TSettings rest = loaded;
        // Puts the same password into every result, so that this comparison covers the other
        // fields whether or not the password came back.
        rest.FTPPassword = "s3cret";
        EXPECT_EQ(rest, EveryFieldSet());
        EXPECT_EQ(store.Entries.count("Basic Settings") == 1, c.storeEntry);
    }
    // On disk the field is empty: length 0 and nothing after it.
    TMemoryCredentials store;
    WriteSettingsFile(file, "Basic Settings", EveryFieldSet(), &store);
    std::string disk = testfiles::ReadText(file);
    ASSERT_EQ(disk.size(), SettingsRecordSize);
    // The password field is one length byte and 50 bytes of text, from 3157 up to the port at
    // 3208. Old text behind a length of 0 would read as empty but still be on disk, so the whole
    // field is compared.
    EXPECT_EQ(disk.substr(3157, 51), std::string(51, '\0'));
    EXPECT_EQ(disk.find("s3cret"), std::string::npos);
    // Saving without a store still never writes the password.
    WriteSettingsFile(file, "Basic Settings", EveryFieldSet(), nullptr);
    EXPECT_EQ(testfiles::ReadText(file).find("s3cret"), std::string::npos);
}

TEST(USettings, FileErrors) {
    testfiles::TTempHome home;
    const std::string file = home.Folder + "/Settings";
    testfiles::WriteText(file, std::string(SettingsRecordSize - 1, '\0'));
    EXPECT_THROW(ReadSettingsFile(file, "Settings", nullptr), vcl::EReadError);
    // A longer file gives its first record.
    TSettingsBytes b = SettingsToBytes(EveryFieldSet());
    testfiles::WriteText(file, std::string(b.begin(), b.end()) + "extra");
    EXPECT_EQ(ReadSettingsFile(file, "Settings", nullptr), EveryFieldSet());
    // A missing file fails with another exception than a short one, so a caller can tell a
    // configuration that is not there from a damaged one.
    EXPECT_THROW(ReadSettingsFile(home.Folder + "/missing", "missing", nullptr), vcl::EFOpenError);
    EXPECT_THROW(WriteSettingsFile(home.Folder + "/no/such/folder", "x", EveryFieldSet(), nullptr), vcl::EFCreateError);
}

// A configuration name that holds a FIFO (or a folder) is refused at once,
// reading or saving, instead of waiting for a writer that never comes.
TEST(USettings, AConfigurationThatIsNotAFileIsRefused) {
    testfiles::TTempHome home;
    const std::string fifo = home.Folder + "/Settings", folder = home.Folder + "/Folder";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& name : {fifo, folder}) {
        SCOPED_TRACE(name);
        // Set up before both calls and renewed for each name. Opening a FIFO in the ordinary way
        // would block, and the test would then hang instead of failing.
        testfiles::TWatchdog watchdog("reading the configuration " + name);
        EXPECT_THROW(ReadSettingsFile(name, "Settings", nullptr), vcl::EFOpenError);
        EXPECT_THROW(WriteSettingsFile(name, "Settings", EveryFieldSet(), nullptr), vcl::EFCreateError);
    }
}

}  // namespace
