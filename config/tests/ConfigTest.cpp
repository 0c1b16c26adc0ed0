/*
 * Runs the three Config calls against real files in a temporary folder and checks both what they
 * return and what they leave on disk. The fixture points XDG_CONFIG_HOME at a private
 * configuration folder, where each test writes the path file that names the install folder. The
 * calls then follow a print job's order: ConfigStartDoc puts an empty page list in place and
 * ConfigPageDone appends one line per page. Several tests put a link, a pipe, a folder or an
 * unusable path in the way, to pin down which calls fail and what must stay untouched.
 */
#include "Config.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <filesystem>
#include <functional>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Config : public testing::Test {
protected:
    void SetUp() override {
        root = testfiles::TempDir("config");
        mkdir((root + "cfg").c_str(), 0700);
        mkdir((root + "cfg/paperlark").c_str(), 0700);
        // The trailing slash is part of the value: "Temporary/" is appended straight to it, and a
        // folder without the slash is refused.
        install = root + "install/";
        mkdir(install.c_str(), 0700);
        mkdir((install + "Temporary").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", (root + "cfg").c_str(), 1);
    }
    void SetPathFile(const std::string& text) { testfiles::WriteText(root + "cfg/paperlark/paperlrk.dat", text); }
    // Filling the buffer with 'x' first means a terminator found by memchr was written by
    // ConfigGetPath. The call's own result is ignored, so a refused path shows up as an empty
    // string.
    std::string GetPath() {
        char buf[kConfigPathSize];
        std::memset(buf, 'x', sizeof buf);
        ConfigGetPath(buf);
        EXPECT_NE(std::memchr(buf, 0, sizeof buf), nullptr);
        return buf;
    }
    std::string root, install;
};

TEST_F(Config, ThePathComesFromThePathFilesOneLine) {
    // 1 + 252 + 1 makes 254 characters, which with the terminator exactly fill the 255-byte
    // buffer. The case with 253 letters is one character longer and must give an empty path, not a
    // shortened one.
    const std::string longest = "/" + std::string(252, 'p') + "/";
    struct Case {
        std::string file;
        std::string path;
    } cases[] = {
        {"/opt/Paperlark/\r\n", "/opt/Paperlark/"},
        {"/opt/Paperlark/", "/opt/Paperlark/"},
        {"/opt/Paperlark/\nsecond line\n", "/opt/Paperlark/"},
        {"/with blank/\r\n", "/with blank/"},
        {"", ""},
        {longest + "\r\n", longest},
        {"/" + std::string(253, 'p') + "/\r\n", ""},  // longer than the buffer: refused whole
        {std::string(5000, 'q'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        SetPathFile(c.file);
        EXPECT_EQ(GetPath(), c.path);
    }
    unlink((root + "cfg/paperlark/paperlrk.dat").c_str());
    EXPECT_EQ(GetPath(), "");
}

TEST_F(Config, ThePageListHoldsTheFinishedPagesOfOneDocument) {
    SetPathFile(install + "\r\n");
    const std::string list = install + "Temporary/docfiles.dat";
    testfiles::WriteText(list, "old line\r\n");
    // The page counts fall from 3 to 0, so a line surviving from a longer earlier document would
    // show in the comparisons.
    struct Case {
        int pages;
    } cases[] = {{3}, {1}, {0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConfigStartDoc(), 1);
        EXPECT_EQ(testfiles::ReadText(list), "");
        std::string expect;
        for (int p = 1; p <= c.pages; ++p) {
            EXTPDEV x{};
            std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%sTemporary/f_%d.bmp", install.c_str(), p);
            // Differs from the number in the file name: only szDIBFile goes into the list, so this
            // field must not affect the line.
            x.iPageNum = static_cast<SHORT>(p + 1);
            EXPECT_EQ(ConfigPageDone(&x), 1);
            expect += std::string(x.szDIBFile) + "\r\n";
            EXPECT_EQ(testfiles::ReadText(list), expect);  // complete after every call
        }
    }
    struct stat st;
    ASSERT_EQ(stat(list.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Config, APathFillingTheWholeRecordIsReadNoFurther) {
    SetPathFile(install + "\r\n");
    ConfigStartDoc();
    EXTPDEV x{};
    std::memset(x.szDIBFile, 'a', sizeof x.szDIBFile);  // no NUL in the field
    // 0x42 is the letter B, so a read that ran on into this handle would show as extra letters in
    // the line.
    x.hDIBFile = 0x4242;
    ConfigPageDone(&x);
    EXPECT_EQ(testfiles::ReadText(install + "Temporary/docfiles.dat"), std::string(128, 'a') + "\r\n");
}

TEST_F(Config, NoPathFileOrAPlantedLinkChangesNothing) {
    EXTPDEV x{};
    std::strcpy(x.szDIBFile, "/tmp/f_1.bmp");
    // Without a path file the install folder is an empty string and PageListPath names nothing, so
    // both calls give up before touching a file.
    EXPECT_EQ(ConfigStartDoc(), 0);
    EXPECT_EQ(ConfigPageDone(&x), 0);
    SetPathFile(install + "\r\n");
    const std::string target = root + "precious";
    testfiles::WriteText(target, "keep");
    // Planted once the document has started: a page is never written through it.
    EXPECT_EQ(ConfigStartDoc(), 1);
    ASSERT_EQ(unlink((install + "Temporary/docfiles.dat").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), (install + "Temporary/docfiles.dat").c_str()), 0);
    // O_NOFOLLOW makes the open fail on the link itself, so the target is never opened.
    EXPECT_EQ(ConfigPageDone(&x), 0);
    EXPECT_EQ(testfiles::ReadText(target), "keep");
}

// A folder the driver refuses (it then cancels the document) must not cost
// the last document its list: the converter may still have it open.
TEST_F(Config, AnInstallFolderTheDriverRefusesNamesNoList) {
    testfiles::WriteText(install + "Temporary/docfiles.dat", install + "Temporary/f_1.bmp\r\n");
    const std::string noSlash = install.substr(0, install.size() - 1);
    // Absolute without the final slash, relative with it, and relative without it: for each,
    // ConfigStartDoc must return before it creates or renames anything.
    for (const std::string& line : {noSlash, std::string("install/"), std::string("install")}) {
        SCOPED_TRACE(line);
        SetPathFile(line + "\r\n");
        EXTPDEV x{};
        std::strcpy(x.szDIBFile, (install + "Temporary/f_2.bmp").c_str());
        EXPECT_EQ(ConfigStartDoc(), 0);
        EXPECT_EQ(ConfigPageDone(&x), 0);
        EXPECT_EQ(testfiles::ReadText(install + "Temporary/docfiles.dat"), install + "Temporary/f_1.bmp\r\n");
    }
}

TEST_F(Config, APlantedPipeIsRefusedWithoutWaiting) {
    SetPathFile(install + "\r\n");
    EXPECT_EQ(ConfigStartDoc(), 1);
    ASSERT_EQ(unlink((install + "Temporary/docfiles.dat").c_str()), 0);
    // Opening a pipe for writing with O_NONBLOCK fails at once when nobody reads it, so OpenList
    // returns -1 before its regular-file check.
    ASSERT_EQ(mkfifo((install + "Temporary/docfiles.dat").c_str(), 0600), 0);
    EXTPDEV x{};
    std::strcpy(x.szDIBFile, "/tmp/f_1.bmp");
    // With no reader on the pipe an ordinary open would block the print job here.
    EXPECT_EQ(ConfigPageDone(&x), 0);
}

// Whatever holds the list's name, a new document starts a list of its own,
// the user's alone, or says it could not.
TEST_F(Config, StartingADocumentReplacesAListItCannotEmpty) {
    SetPathFile(install + "\r\n");
    const std::string list = install + "Temporary/docfiles.dat";
    const std::string stale = install + "Temporary/f_1.bmp\r\n" + install + "Temporary/f_2.bmp\r\n";
    const std::string target = root + "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool started;
    } cases[] = {
        {"a list as the last document left it", [&] { testfiles::WriteText(list, stale); }, true},
        {"a read-only list",
         [&] {
             testfiles::WriteText(list, stale);
             // Renaming over a file needs write permission on the folder, not on the file, so a
             // read-only list can still be replaced.
             chmod(list.c_str(), 0400);
         },
         true},
        {"another user's list",
         [&] {
             testfiles::WriteText(list, stale);
             chmod(list.c_str(), 0644);
             // Only root can give a file away. For other users this case still checks that a list
             // of mode 0644 is replaced by one of mode 0600.
             if (geteuid() == 0) {
                 EXPECT_EQ(chown(list.c_str(), 65534, 65534), 0);
             }
         },
         true},
        {"a link to another file",
         [&] {
             testfiles::WriteText(target, stale);
             // rename replaces the link, not the file it points to; the last check of the test
             // confirms that the target kept its text.
             EXPECT_EQ(symlink(target.c_str(), list.c_str()), 0);
         },
         true},
        {"a pipe", [&] { EXPECT_EQ(mkfifo(list.c_str(), 0600), 0); }, true},
        {"a folder",
         [&] {
             // A file cannot be renamed over a folder, so this is the case where ConfigStartDoc
             // must fail, remove its temporary file and set errno.
             mkdir(list.c_str(), 0700);
             testfiles::WriteText(list + "/keep", stale);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(install + "Temporary");
        mkdir((install + "Temporary").c_str(), 0700);
        c.plant();
        errno = 0;
        EXPECT_EQ(ConfigStartDoc(), c.started ? 1 : 0);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(install + "Temporary"))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"docfiles.dat"});  // nothing left beside it
        struct stat st;
        // lstat, because stat would follow a link left under the list's name and report the target
        // as a regular file.
        ASSERT_EQ(lstat(list.c_str(), &st), 0);
        if (!c.started) {
            EXPECT_NE(errno, 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            continue;
        }
        ASSERT_TRUE(S_ISREG(st.st_mode));  // reading a pipe left in place would wait for ever
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        EXTPDEV x{};
        std::snprintf(x.szDIBFile, sizeof x.szDIBFile, "%sTemporary/f_1.bmp", install.c_str());
        EXPECT_EQ(ConfigPageDone(&x), 1);
        EXPECT_EQ(testfiles::ReadText(list), std::string(x.szDIBFile) + "\r\n");
    }
    EXPECT_EQ(testfiles::ReadText(target), stale);
}

}  // namespace
