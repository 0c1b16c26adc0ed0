/*
 * Checks the file name, string, integer and folder helpers of SysUtils against tables of inputs
 * and expected results. SCOPED_TRACE names the table row in a failure message. The folder test
 * works below a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include "TestFiles.h"
#include "vcl/SysUtils.h"

using namespace vcl;

TEST(SysUtils, FileNamePartsAcceptEverySeparator) {
    struct Case {
        const char* path;
        const char* name;
        const char* dir;
        const char* ext;
    };
    const Case cases[] = {
        {"/tmp/Temporary/f_3.bmp", "f_3.bmp", "/tmp/Temporary/", ".bmp"},
        {"C:\\Out\\Images\\f_12.bmp", "f_12.bmp", "C:\\Out\\Images\\", ".bmp"},
        {"C:f_1", "f_1", "C:", ""},
        {"noext", "noext", "", ""},
        {"/a.b/c", "c", "/a.b/", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFilePath(c.path), c.dir);
        EXPECT_EQ(ExtractFileExt(c.path), c.ext);
    }
    // The dot in /a.b belongs to a folder, so c has no extension and .htm is added after it.
    EXPECT_EQ(ChangeFileExt("Document.htm", ""), "Document");
    EXPECT_EQ(ChangeFileExt("/a.b/c", ".htm"), "/a.b/c.htm");
}

TEST(SysUtils, PascalStringHelpers) {
    // Positions count from 1, which leaves 0 free to mean not found.
    EXPECT_EQ(Pos(".bmp", "f_3.bmp"), 4);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Copy("f_3.bmp", 2, 4 - 2), "_3");
    EXPECT_EQ(Copy("abc", 2, 100), "bc");
    EXPECT_EQ(Copy("abc", 4, 1), "");
    EXPECT_EQ(Copy("abc", 1, -1), "");
}

TEST(SysUtils, IntegerConversion) {
    struct Case {
        const char* text;
        int value;
        bool ok;
    };
    // Decimal text must fit a signed int, while hex may fill all 32 bits and wraps: $FFFFFFFF
    // gives -1, $100000000 fails.
    const Case cases[] = {
        {"21", 21, true},
        {" 42 ", 42, true},
        {"-7", -7, true},
        {"$1F", 31, true},
        {"2147483647", 2147483647, true},
        {"2147483648", 0, false},
        {"", 0, false},
        {"12a", 0, false},
        {"-", 0, false},
        {"-2147483648", -2147483647 - 1, true},
        {"$FFFFFFFF", -1, true},
        {"-$80000000", -2147483647 - 1, true},
        {"$100000000", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -999, so a failed conversion can't pass for a parsed 0.
        EXPECT_EQ(StrToIntDef(c.text, -999), c.ok ? c.value : -999);
        if (!c.ok) {
            EXPECT_THROW(StrToInt(c.text), EConvertError);
        }
    }
    EXPECT_EQ(Format("%s_%d", "Doc", 7), "Doc_7");
    EXPECT_EQ(Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

TEST(SysUtils, ForceDirectoriesSplitsFoldersAtSlashOnly) {
    const testfiles::TTempFolder folder("fdtest");
    const std::string root = folder.Path().substr(0, folder.Path().size() - 1);
    struct Case {
        const char* path;
        // A folder that a split at ":" or a backslash would have left behind: /x:y/z must not make
        // /x:. An empty string skips the check.
        const char* notMade;
    };
    const Case cases[] = {
        {"/x:y/z", "/x:"},
        {"/a\\b/c/", "/a\\"},
        {"/p/q/r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(ForceDirectories(root + c.path));
        EXPECT_TRUE(DirectoryExists(root + c.path));
        if (*c.notMade) {
            EXPECT_FALSE(DirectoryExists(root + c.notMade));
        }
    }
}
