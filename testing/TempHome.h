// A fresh folder for one test, with HOME and every XDG place pointed into it,
// so that no test ever reads or writes the real user's files.
#pragma once

#include <cstdlib>
#include <string>

#include "TestFiles.h"

namespace testfiles {

class TTempHome {
public:
    TTempHome() : FFolder("pl-home"), Folder(FFolder.Path().substr(0, FFolder.Path().size() - 1)) {
        setenv("HOME", (Folder + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (Folder + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (Folder + "/run").c_str(), 1);
    }
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

private:
    TTempFolder FFolder;  // first: Folder is made from it

public:
    std::string Folder;  // no "/" at the end
};

}  // namespace testfiles
