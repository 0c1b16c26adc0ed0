// A fresh folder for one test, with every XDG place and HOME pointed into it,
// so that no test ever reads or writes the real user's files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Registry.h"
#include "vcl/SysUtils.h"

class TTempHome {
public:
    TTempHome() {
        char tmpl[] = "/tmp/pl-pipeline-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        Folder = tmpl;
        setenv("HOME", (Folder + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (Folder + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (Folder + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (Folder + "/run").c_str(), 1);
    }
    ~TTempHome() {
        std::string cmd = "rm -rf '" + Folder + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;

    // Records Root as the installer does.
    static void WriteRoot(const std::string& root) {
        win32::TRegistry reg;
        reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
        if (!reg.OpenKey("SOFTWARE\\Tarnwick Software\\Paperlark", true)) std::abort();
        reg.WriteString("Root", root);
    }

    std::string Folder;
};

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
