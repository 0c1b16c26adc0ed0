/*
 * Checks how the program's folders follow from the registry, how characters are replaced in a
 * text, and how files are written so that a reader finds the old bytes or the new ones. The
 * registry is a store of files below the home folder, so the folder tests first make a temporary
 * home, then write the Root value, and only then call the accessors. The file tests look at what a
 * write leaves in a temporary folder. The last one needs a child process, because the write it
 * studies ends with the death of its process.
 */
#include "UGlobal.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>

#include "win32/Folders.h"
#include "win32/Registry.h"
#include "TempHome.h"
#include "support/InstallRoot.h"

namespace {

using win32::HKEY_LOCAL_MACHINE;
using win32::TRegistry;

// The store keeps a key as a folder and its values in a file named .values inside it; tests that
// damage the store by hand reach the file through this path.
std::string KeyFolder() {
    return win32::RegistryStoreFolder() + "HKEY_LOCAL_MACHINE/SOFTWARE/Tarnwick Software/Paperlark/";
}

TEST(UGlobal, FoldersFollowTheRegistryValue) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string root, templates, output;  // "@self" stands for the program's own folder
    };
    const Case cases[] = {
        {"installer value", [] { testsupport::WriteRoot("/opt/Prog/"); }, "/opt/Prog/", "/opt/Prog/Template/",
         "/opt/Prog/Output/"},
        {"hand-written value without the separator", [] { testsupport::WriteRoot("/opt/Prog"); }, "/opt/Prog/",
         "/opt/Prog/Template/", "/opt/Prog/Output/"},
        {"no key", [] {}, "@self", "@selfTemplate/", "@selfOutput/"},
        {"key without the value",
         [] {
             // Opening with true makes the key but puts no Root in it. The root then comes out as
             // "/", as with an empty value; the program folder is the answer only for a key that
             // is absent or cannot be opened.
             TRegistry r;
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey(PaperlarkRegistryKey, true));
         },
         "/", "/Template/", "/Output/"},
        {"empty value", [] { testsupport::WriteRoot(""); }, "/", "/Template/", "/Output/"},
        {"key that refuses full access",
         [] {
             // The key has to exist first; then its values file gives way to a folder of the same
             // name, which cannot be read as a file.
             testsupport::WriteRoot("/opt/Prog/");
             std::string v = KeyFolder() + ".values";
             ASSERT_TRUE(vcl::DeleteFile(v));
             ASSERT_TRUE(vcl::ForceDirectories(v));
         },
         "@self", "@selfTemplate/", "@selfOutput/"},
        {"value in the current user's hive only",
         [] {
             TRegistry r;
             r.SetRootKey(win32::HKEY_CURRENT_USER);
             ASSERT_TRUE(r.OpenKey(PaperlarkRegistryKey, true));
             r.WriteString("Root", "/home/x/");
         },
         "@self", "@selfTemplate/", "@selfOutput/"},
    };
    const std::string self = win32::GetProgramFolder();
    ASSERT_TRUE(vcl::FileExists(self + "pipeline_UGlobalTest"));
    // The program folder already ends in a separator, so with a folder "/b/" the text
    // "@selfTemplate/" becomes "/b/Template/".
    auto expand = [&](std::string s) { return s.rfind("@self", 0) == 0 ? self + s.substr(5) : s; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each case, made before prepare runs, keeps the key of one case out of the
        // next.
        testfiles::TTempHome home;
        c.prepare();
        EXPECT_EQ(GetRootFolder(), expand(c.root));
        EXPECT_EQ(GetTemplateFolder(), expand(c.templates));
        EXPECT_EQ(GetOutputFolder(), expand(c.output));
        EXPECT_EQ(GetImagesFolder(), GetRootFolder() + "Images/");
        EXPECT_EQ(GetConfigurationFolder(), GetRootFolder() + "Configuration/");
        EXPECT_EQ(GetTemporaryFolder(), GetRootFolder() + "Temporary/");
    }
}

TEST(UGlobal, RootOfAnotherTypeRaisesTheAccessorsError) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"integer",
         [] {
             TRegistry r;
             r.SetRootKey(HKEY_LOCAL_MACHINE);
             ASSERT_TRUE(r.OpenKey(PaperlarkRegistryKey, true));
             r.WriteInteger("Root", 1);
         }},
        {"a type the store does not know",
         [] {
             testsupport::WriteRoot("/opt/Prog/");
             testfiles::WriteText(KeyFolder() + ".values", "REG_BINARY Root=2f6f70742f\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TTempHome home;
        c.prepare();
        // The error must also pass through an accessor that builds on the root, not just through
        // the one that reads it.
        for (auto* f : {&GetRootFolder, &GetTemporaryFolder}) {
            try {
                f();
                ADD_FAILURE() << "no error";
            } catch (const vcl::Exception& e) {
                EXPECT_STREQ(e.what(), "Invalid data type for 'Root'");
            }
        }
    }
}

TEST(UGlobal, EveryCallReadsTheRegistryAnew) {
    testfiles::TTempHome home;
    testsupport::WriteRoot("/a/");
    EXPECT_EQ(GetConfigurationFolder(), "/a/Configuration/");
    testsupport::WriteRoot("/b/");
    EXPECT_EQ(GetConfigurationFolder(), "/b/Configuration/");
}

TEST(UGlobal, StoreFallsBackToTheHomeConfigFolder) {
    testfiles::TTempHome home;
    // Has to come before WriteRoot, which already settles where the store lies.
    unsetenv("XDG_CONFIG_HOME");
    testsupport::WriteRoot("/via/home/");
    EXPECT_TRUE(vcl::FileExists(home.Folder + "/home/.config/paperlark/registry/HKEY_LOCAL_MACHINE/SOFTWARE/"
                                              "Tarnwick Software/Paperlark/.values"));
    EXPECT_EQ(GetRootFolder(), "/via/home/");
}

TEST(UGlobal, ReplaceChar) {
    struct Case {
        std::string text;
        char from, to;
        std::string expected;
    };
    // The last text is built with its length, since the literal alone would end at the zero byte;
    // its result "a-b" shows that the replacement goes by length and not by a terminator.
    const Case cases[] = {
        {"\\site\\pages\\", '\\', '/', "/site/pages/"},
        {"/site/pages/", '\\', '/', "/site/pages/"},
        {"", '\\', '/', ""},
        {"aaa", 'a', 'b', "bbb"},
        {std::string("a\0b", 3), '\0', '-', "a-b"},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        std::string other = t;  // a copy elsewhere never changes with it
        ReplaceChar(t, c.from, c.to);
        EXPECT_EQ(t, c.expected);
        EXPECT_EQ(other, c.text);
    }
}

// An output file is the old one or the new one, never a part of either: the
// outcome of each way a write can end, and no partial file left beside it.
TEST(UGlobal, SaveFileReplacingOutcomes) {
    struct Case {
        const char* what;
        std::function<void(const std::string& Folder)> prepare;
        const char* target;   // below the folder
        const char* message;  // %s the target, "" for none
        std::string after;    // the target's bytes afterwards
    };
    const Case cases[] = {
        {"a new file", [](const std::string&) {}, "page.htm", "", "new"},
        {"over an old one", [](const std::string& f) { testfiles::WriteText(f + "page.htm", "old bytes"); }, "page.htm",
         "", "new"},
        {"a missing folder", [](const std::string&) {}, "no/page.htm",
         "Cannot create file \"%s\". No such file or directory", ""},
        {"a folder under the name",
         [](const std::string& f) { ASSERT_TRUE(vcl::ForceDirectories(f + "page.htm/inside")); }, "page.htm",
         "Cannot write file \"%s\". Is a directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testfiles::TTempFolder dir;
        c.prepare(dir.Path());
        const std::string target = dir.Path() + c.target;
        // Stays empty when nothing is thrown, so the one comparison below catches a missing error
        // as well as an unexpected one.
        std::string told;
        try {
            SaveFileReplacing(target, "new", 3);
        } catch (const vcl::EStreamError& e) {
            told = e.what();
        }
        EXPECT_EQ(told, *c.message ? vcl::Format(c.message, target.c_str()) : "");
        if (!c.after.empty()) {
            EXPECT_EQ(testfiles::ReadText(target), c.after);
        }
        // Counts below subfolders too. A temporary file left behind would make it 2 after a
        // success and 1 after a failure.
        size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) files += e.is_regular_file();
        EXPECT_EQ(files, c.after.empty() ? 0u : 1u);
    }
}

// A page the user made readable to a web server stays so when a run writes it anew.
TEST(UGlobal, SaveFileReplacingKeepsTheOldFilesPermissions) {
    testfiles::TTempFolder dir;
    const std::string target = dir.Path() + "Doc_1.gif";
    testfiles::WriteText(target, "old");
    // A new file under the usual mask of 022 would get 0644, so 0640 afterwards means that the
    // mode was carried over from the old file.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    CopyFileReplacing(target, dir.Path() + "copy.gif");
    SaveFileReplacing(target, "new", 3);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(testfiles::ReadText(target), "new");
    EXPECT_EQ(testfiles::ReadText(dir.Path() + "copy.gif"), "old");
}

}  // namespace

// A write the system ends part way (here the file size limit, whose signal
// ends the process as a kill would) leaves its fresh file behind under a name
// the publish walk must know for ours; names of the user's own are not ours.
TEST(UGlobal, AKilledWriteLeavesANameKnownAsTemporary) {
    testfiles::TTempFolder dir;
    const std::string target = dir.Path() + "page.htm";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The page is twice the size limit, so the write cannot finish. The core limit of 0 keeps
        // the dying child from leaving a core file.
        const rlimit size{4096, 4096}, core{0, 0};
        setrlimit(RLIMIT_FSIZE, &size);
        setrlimit(RLIMIT_CORE, &core);
        // A child inherits an ignored signal; the write would then fail with an error and the
        // child would live on.
        signal(SIGXFSZ, SIG_DFL);
        static const char page[8192] = {};
        SaveFileReplacing(target, page, sizeof page);
        // Reached only if the write was not stopped, which the parent then sees as a normal exit.
        // It skips the destructors and the rest of the test run, which belong to the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(IsTemporaryFileName(left[0])) << left[0];

    // Near misses, each off in a detail: text after the ending, a number absent, a letter for a
    // digit, a third number, no leading dot, capitals.
    for (const char* name :
         {"page.htm", ".paperlark-12-3.tmp.htm", ".paperlark--3.tmp", ".paperlark-12-.tmp", ".paperlark-a-1.tmp",
          "paperlark-1-2.tmp", ".paperlark-1-2.TMP", ".paperlark-1.tmp", ".paperlark-1-2-3.tmp", ".paperlark-.tmp"})
        EXPECT_FALSE(IsTemporaryFileName(name)) << name;
}
