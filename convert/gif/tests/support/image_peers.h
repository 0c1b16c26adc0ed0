// GIF files read back by independent decoders for the image and rendering
// tests: giflib in process, and ImageMagick's convert as a separate program.
// Header only: only the programs that include it need giflib.
#pragma once

#include <gif_lib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace imagepeers {

// One frame's colours as a decoder sees them: R, G, B per pixel, rows top first.
struct TDecoded {
    bool Ok = false;
    std::string Error;
    int ScreenWidth = 0, ScreenHeight = 0, Frames = 0;
    int Width = 0, Height = 0;
    int LocalColors = 0;  // entries of the first frame's local table, 0 when it has none
    bool Interlaced = false;
    std::vector<uint8_t> Rgb;
};

inline TDecoded DecodeWithGiflib(const std::string& Path) {
    TDecoded d;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(Path.c_str(), &err);
    if (!gif) {
        d.Error = GifErrorString(err) ? GifErrorString(err) : "open failed";
        return d;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        d.Error = GifErrorString(gif->Error) ? GifErrorString(gif->Error) : "slurp failed";
        DGifCloseFile(gif, &err);
        return d;
    }
    d.ScreenWidth = gif->SWidth;
    d.ScreenHeight = gif->SHeight;
    d.Frames = gif->ImageCount;
    if (gif->ImageCount >= 1) {
        const SavedImage& f = gif->SavedImages[0];
        d.Width = f.ImageDesc.Width;
        d.Height = f.ImageDesc.Height;
        d.Interlaced = f.ImageDesc.Interlace;
        const ColorMapObject* map = f.ImageDesc.ColorMap ? f.ImageDesc.ColorMap : gif->SColorMap;
        d.LocalColors = f.ImageDesc.ColorMap ? f.ImageDesc.ColorMap->ColorCount : 0;
        const size_t n = static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height);
        d.Rgb.resize(3 * n);
        for (size_t i = 0; i < n && map; ++i) {
            const int index = f.RasterBits[i];
            if (index >= map->ColorCount) continue;
            d.Rgb[3 * i] = map->Colors[index].Red;
            d.Rgb[3 * i + 1] = map->Colors[index].Green;
            d.Rgb[3 * i + 2] = map->Colors[index].Blue;
        }
        d.Ok = map != nullptr;
        if (!map) d.Error = "no colour table";
    }
    DGifCloseFile(gif, &err);
    return d;
}

// Runs a program (no shell) and returns its standard output; empty when it fails.
inline std::string RunForOutput(const std::vector<std::string>& Args) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    std::vector<char*> argv;
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    std::string out;
    if (rc == 0) {
        char buf[65536];
        ssize_t got;
        while ((got = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(got));
    }
    close(pipefd[0]);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

// ImageMagick's reading of the file's first frame as raw 8-bit R, G, B.
inline std::vector<uint8_t> DecodeWithImageMagick(const std::string& Path) {
    const std::string out = RunForOutput({"convert", Path + "[0]", "-depth", "8", "rgb:-"});
    return std::vector<uint8_t>(out.begin(), out.end());
}

} // namespace imagepeers
