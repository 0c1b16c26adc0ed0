/*
 * Drives the registry store through its public methods and checks both what it returns and what it
 * leaves on disk. The fixture points the XDG variables at a temporary folder before a test body
 * runs, so the store is built there and starts out absent. Many tests write through one accessor
 * and read through a new one, so that a value has to survive the trip through the file. Others
 * write the file by hand to see how unusual content is treated.
 */
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"
#include "vcl/SysUtils.h"

using namespace win32;

namespace {

// Hidden names such as ".values" are included, and only the two directory links are left out. A
// folder that cannot be opened gives an empty list, the same as an empty one, and the order is
// whatever readdir delivers.
std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Temp = TempFolder.Path();
        Temp.pop_back();  // the store's paths are built with their own "/"
        setenv("XDG_CONFIG_HOME", (Temp + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (Temp + "/data").c_str(), 1);
        Store = Temp + "/config/paperlark/registry/";
    }
    std::string KeyFolder() const { return Store + "HKEY_LOCAL_MACHINE/SOFTWARE/Tarnwick Software/Paperlark/"; }

    testfiles::TTempFolder TempFolder{"pl-registry"};
    std::string Temp, Store;
};

// Without a leading separator this name is resolved from the hive's top only while no key is open,
// as in a newly made TRegistry.
const char* const PaperlarkKey = "SOFTWARE\\Tarnwick Software\\Paperlark";

TEST_F(RegistryTest, ValuesReadBackByTypeWithTheAccessorsErrors) {
    struct Case {
        const char* what;
        std::function<void(TRegistry&)> write;
        std::function<std::string(TRegistry&)> read;
        std::string expected;  // the value read, or the error's text
    };
    auto str = [](TRegistry& r) { return r.ReadString("Root"); };
    auto num = [](TRegistry& r) { return std::to_string(r.ReadInteger("Root")); };
    // Each row writes, then reads "Root" as one type. In the row with escapes, the text %41 must
    // come back as those three characters and not as "A", so the percent sign itself has to be
    // escaped when written.
    const Case cases[] = {
        {"string", [](TRegistry& r) { r.WriteString("Root", "/opt/Prog/"); }, str, "/opt/Prog/"},
        {"empty string", [](TRegistry& r) { r.WriteString("Root", ""); }, str, ""},
        {"missing string reads empty", [](TRegistry&) {}, str, ""},
        {"integer", [](TRegistry& r) { r.WriteInteger("Root", -7); }, num, "-7"},
        {"integer extremes", [](TRegistry& r) { r.WriteInteger("Root", INT32_MIN); }, num, "-2147483648"},
        {"integer read as string", [](TRegistry& r) { r.WriteInteger("Root", 5); }, str,
         "Invalid data type for 'Root'"},
        {"string read as integer", [](TRegistry& r) { r.WriteString("Root", "5"); }, num,
         "Invalid data type for 'Root'"},
        {"missing integer", [](TRegistry&) {}, num, "Failed to get data for 'Root'"},
        {"name in other case", [](TRegistry& r) { r.WriteString("ROOT", "x"); }, str, "x"},
        {"rewrite changes type",
         [](TRegistry& r) {
             // The names differ only in case, so the second write has to replace the integer
             // rather than add a second value.
             r.WriteInteger("Root", 1);
             r.WriteString("root", "y");
         },
         str, "y"},
        {"control bytes and escapes", [](TRegistry& r) { r.WriteString("Root", "a=b%41\r\nc\tZ\x7f"); }, str,
         "a=b%41\r\nc\tZ\x7f"},
        {"UTF-8 text", [](TRegistry& r) { r.WriteString("Root", "/home/j\xC3\xBCrgen/"); }, str,
         "/home/j\xC3\xBCrgen/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TRegistry w;
            w.SetRootKey(HKEY_LOCAL_MACHINE);
            ASSERT_TRUE(w.OpenKey(PaperlarkKey, true));
            // The cases share one key, so the previous case's value is removed first; otherwise
            // the "missing" rows would find it. The result is ignored because the first case has
            // nothing to delete.
            w.DeleteValue("Root");
            c.write(w);
        }
        TRegistry r;  // a fresh accessor sees only what is on disk
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(r.OpenKey(PaperlarkKey, false));
        std::string got;
        try {
            got = c.read(r);
        } catch (const ERegistryException& e) {
            // The error text takes the place of the value, so one comparison covers both outcomes.
            got = e.what();
        }
        EXPECT_EQ(got, c.expected);
        // Never a temporary file left beside the values.
        for (const auto& n : List(KeyFolder())) EXPECT_EQ(n, ".values");
    }
}

TEST_F(RegistryTest, OpeningKeys) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<bool(TRegistry&)> open;
        bool opens;
    };
    // Only the folder is made, with no values file in it: a folder alone already counts as a key
    // that can be opened.
    auto makeKey = [this] { ASSERT_TRUE(vcl::ForceDirectories(KeyFolder())); };
    auto plain = [](TRegistry& r) { return r.OpenKey(PaperlarkKey, false); };
    // The row about a values file that cannot be replaced puts a directory under that name, which
    // blocks writing whatever the user's permissions are.
    const Case cases[] = {
        {"absent key, no create", [] {}, plain, false},
        {"absent store folder", [] {}, [](TRegistry& r) { return r.OpenKeyReadOnly(PaperlarkKey); }, false},
        {"absent key, create", [] {}, [](TRegistry& r) { return r.OpenKey(PaperlarkKey, true); }, true},
        {"present key", makeKey, plain, true},
        {"other case", makeKey, [](TRegistry& r) { return r.OpenKey("software\\TARNWICK SOFTWARE\\paperlark", false); },
         true},
        {"leading separator", makeKey,
         [](TRegistry& r) { return r.OpenKey("\\SOFTWARE\\Tarnwick Software\\Paperlark", false); }, true},
        {"relative to the open key", [] {},
         [](TRegistry& r) {
             // The second name has no leading separator, so it continues from the key opened just
             // before it. The resulting path joins both parts.
             return r.OpenKey("SOFTWARE\\Tarnwick Software", true) && r.OpenKey("Paperlark", true) &&
                    r.CurrentPath() == "SOFTWARE\\Tarnwick Software\\Paperlark";
         },
         true},
        {"values file that cannot be replaced refuses full access",
         [this] { ASSERT_TRUE(vcl::ForceDirectories(KeyFolder() + ".values")); }, plain, false},
        {"other hive is apart", makeKey,
         [](TRegistry& r) {
             r.SetRootKey(HKEY_CURRENT_USER);
             return r.OpenKey(PaperlarkKey, false);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with no store at all, so a key created by an earlier row cannot make a
        // later one succeed.
        testfiles::RemoveTree(Temp + "/config");
        c.prepare();
        TRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_EQ(c.open(r), c.opens);
    }
    // The installer's two-step open lays the key out as nested folders.
    struct stat st;
    EXPECT_EQ(stat(KeyFolder().c_str(), &st), 0);
}

TEST_F(RegistryTest, ReadOnlyStoreRefusesFullAccessButReads) {
    {
        TRegistry w;
        w.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(w.OpenKey(PaperlarkKey, true));
        w.WriteString("Root", "/opt/Prog/");
    }
    // Mode 0500 still lets the folder be listed and entered, but no temporary file can be created
    // in it, which replacing the values file requires.
    ASSERT_EQ(chmod(KeyFolder().c_str(), 0500), 0);
    ASSERT_EQ(chmod((KeyFolder() + ".values").c_str(), 0400), 0);
    // Root is not held back by permission bits, so full access would be granted and the checks
    // below would mean nothing.
    if (access((KeyFolder() + ".values").c_str(), W_OK) == 0) GTEST_SKIP() << "permission bits do not bind this user";
    TRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(r.OpenKey(PaperlarkKey, false));
    ASSERT_TRUE(r.OpenKeyReadOnly(PaperlarkKey));
    EXPECT_EQ(r.ReadString("Root"), "/opt/Prog/");
    // Being able to read the value does not make the key writable: a write through a read-only
    // open raises an error.
    EXPECT_THROW(r.WriteString("Root", "x"), ERegistryException);
}

TEST_F(RegistryTest, OnDiskLayoutIsOneTextFilePerKey) {
    {
        TRegistry w;
        w.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(w.OpenKey(PaperlarkKey, true));
        w.WriteString("Root", "/opt/Prog/");
        w.WriteInteger("Count", 3);
        w.WriteString("a=b", "100%\n");
    }
    // Values keep the order in which they were written, below a comment line naming the key. In
    // the last line the name a=b becomes a%3Db so that the first "=" still ends the name, and the
    // data "100%" plus a line feed becomes 100%25%0A.
    EXPECT_EQ(testfiles::ReadText(KeyFolder() + ".values"),
              "# Paperlark registry key SOFTWARE\\Tarnwick Software\\Paperlark\n"
              "REG_SZ Root=/opt/Prog/\n"
              "REG_DWORD Count=3\n"
              "REG_SZ a%3Db=100%25%0A\n");
    // A hand-written file without the trailing separator reads as written.
    testfiles::WriteText(KeyFolder() + ".values", "REG_SZ Root=C:\\Prog\r\n");
    TRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.OpenKey(PaperlarkKey, false));
    // The carriage return before the line feed is not part of the data, and a backslash is an
    // ordinary character.
    EXPECT_EQ(r.ReadString("Root"), "C:\\Prog");
}

TEST_F(RegistryTest, KeyNamesStayInsideTheStore) {
    TRegistry w;
    w.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(w.OpenKey("..\\..\\escape\\.values\\a/b", true));
    w.WriteString("v", "1");
    // Taken literally, the two ".." would climb from the hive's folder through registry/ to
    // paperlark/ and create "escape" there, giving this list a second entry.
    EXPECT_EQ(List(Temp + "/config/paperlark").size(), 1u);  // registry/ only
    // Escaping the first dot is enough to turn ".." into the harmless name "%2E.". The "/" becomes
    // %2F, so a/b stays one component rather than two nested folders.
    EXPECT_TRUE(vcl::DirectoryExists(Store + "HKEY_CURRENT_USER/%2E./%2E./escape/%2Evalues/a%2Fb"));
    TRegistry r;
    r.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKey("..\\..\\escape\\.values\\a/b", false));
    EXPECT_EQ(r.ReadString("v"), "1");
}

TEST_F(RegistryTest, DamagedFilesGiveAClearError) {
    // The three texts lack the "=", cut an escape short after one digit, and have neither type nor
    // value.
    const char* cases[] = {"REG_SZ Root\n", "REG_SZ Root=%4\n", "garbage\n"};
    ASSERT_TRUE(vcl::ForceDirectories(KeyFolder()));
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        testfiles::WriteText(KeyFolder() + ".values", text);
        TRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        // Opening succeeds despite the damage; the error comes only when a value is read.
        ASSERT_TRUE(r.OpenKey(PaperlarkKey, false));
        EXPECT_THROW(r.ReadString("Root"), ERegistryException);
    }
    // Types the store does not know are kept through a rewrite, and are no string.
    testfiles::WriteText(KeyFolder() + ".values", "REG_BINARY Blob=00ff\nREG_SZ Root=/x/\n");
    TRegistry w;
    w.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(w.OpenKey(PaperlarkKey, false));
    // Changing one value rewrites the whole file, so the entry of unknown type has to be carried
    // over with its text intact.
    w.WriteString("Root", "/y/");
    EXPECT_EQ(testfiles::ReadText(KeyFolder() + ".values").find("REG_BINARY Blob=00ff\n") != std::string::npos, true);
    // To ValueExists, a value of unknown type does not exist, although its name is taken in the
    // file.
    EXPECT_FALSE(w.ValueExists("Blob"));
    // ... yet such a value is there: reading it is a type error, not a missing value.
    for (auto read :
         {+[](TRegistry& r) { (void)r.ReadString("Blob"); }, +[](TRegistry& r) { (void)r.ReadInteger("Blob"); }}) {
        try {
            read(w);
            ADD_FAILURE() << "no error";
        } catch (const ERegistryException& e) {
            EXPECT_STREQ(e.what(), "Invalid data type for 'Blob'");
        }
    }
    // An oversized file is refused before it is read.
    testfiles::WriteText(KeyFolder() + ".values", std::string(MaxRegistryFileBytes + 1, '#'));
    // The file is 1048577 bytes long, one more than the limit. The accessor was opened before the
    // file grew, so the size is checked on reading and not just on opening.
    EXPECT_THROW(w.ReadString("Root"), ERegistryException);
}

TEST_F(RegistryTest, DeleteKeyRemovesSubKeys) {
    TRegistry w;
    w.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(w.OpenKey(PaperlarkKey, true));
    w.WriteString("Root", "/x/");
    EXPECT_TRUE(w.DeleteKey("\\SOFTWARE\\Tarnwick Software"));  // from the top: the open key is below it
    EXPECT_FALSE(w.KeyExists(PaperlarkKey));
    // Deletion takes the named key and everything below it, but leaves the parent in place even
    // though it is now empty.
    EXPECT_TRUE(w.KeyExists("SOFTWARE"));
}

}  // namespace
