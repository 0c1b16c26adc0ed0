/*
 * Runs the folder functions under several settings of HOME and the XDG variables and compares the
 * paths they build. The functions are called again after each change, so the results must follow
 * the environment as it is at that moment. A last step checks the program's own folder against the
 * running test binary.
 */
#include "win32/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "TestFiles.h"
#include "vcl/SysUtils.h"

using namespace win32;

namespace {

TEST(Folders, PlatformFolders) {
    const std::string Temp = testfiles::TempDir("folders");
    struct Case {
        const char* config;  // null: unset
        const char* data;
        std::string store, windows, driver;
    };
    std::string home = Temp + "/home";
    // The rows cover a plain path, a trailing slash that must not be doubled, unset variables, and
    // relative values, which are ignored in favour of the defaults under HOME.
    const Case cases[] = {
        {"/cfg", "/dat", "/cfg/paperlark/registry/", "/cfg/paperlark/", "/dat/paperlark/driver/"},
        {"/cfg/", "/dat/", "/cfg/paperlark/registry/", "/cfg/paperlark/", "/dat/paperlark/driver/"},
        {nullptr, nullptr, home + "/.config/paperlark/registry/", home + "/.config/paperlark/",
         home + "/.local/share/paperlark/driver/"},
        {"relative", "relative", home + "/.config/paperlark/registry/", home + "/.config/paperlark/",
         home + "/.local/share/paperlark/driver/"},
    };
    // An unset HOME and an empty one are both saved as "", and both end up unset afterwards.
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", home.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(unset)");
        if (c.config)
            setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (c.data)
            setenv("XDG_DATA_HOME", c.data, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(RegistryStoreFolder(), c.store);
        EXPECT_EQ(GetWindowsFolder(), c.windows);
        EXPECT_EQ(GetPrinterDriverFolder(), c.driver);
    }
    if (savedHome.empty())
        unsetenv("HOME");
    else
        setenv("HOME", savedHome.c_str(), 1);

    std::string self = GetProgramFolder();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self.back(), '/');
    EXPECT_TRUE(vcl::FileExists(self + "win32_folders_tests"));
}

}  // namespace
