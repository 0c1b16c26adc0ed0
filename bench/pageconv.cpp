// pageconv [options] PAGEFILE OUTFILE
//
// Runs the page image converter on one page file with the settings given on
// the command line, writes the encoded image to OUTFILE and prints its size in
// bytes. The defaults are the factory settings.
//
//   --format jpeg|gif      output format (factory: gif)
//   --quality N            JPEG quality 0..100 (70)
//   --progressive 0|1      progressive JPEG (1)
//   --gray 0|1             grey-scale JPEG (0)
//   --palette N            GIF palette list item 0..7 (5, the web palette)
//   --dither N             GIF dithering list item 0..6 (0, nearest colour)
//   --scale P              scale in percent 0..100 (100)
//   --rotation 0|90|180|270  the rotation button's caption (0)
//   --smooth 0|1           smooth even at 100 % (0)
//   --bitmap FILE          also save the bitmap handed back as a BMP
//
// Exit status: 0 done, 1 the conversion failed (its message on stderr), 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "UGraphics.h"
#include "vcl/Dialogs.h"

namespace {

// The converter's message boxes go to stderr; questions are never asked here.
class TStderrDialogs : public vcl::TRecordingDialogs {
public:
    void ShowMessage(const std::string& Text) override { std::fprintf(stderr, "pageconv: %s\n", Text.c_str()); }
};

[[noreturn]] void Usage(const char* why) {
    if (why) std::fprintf(stderr, "pageconv: %s\n", why);
    std::fprintf(stderr,
                 "usage: pageconv [--format jpeg|gif] [--quality N] [--progressive 0|1] [--gray 0|1]\n"
                 "                [--palette N] [--dither N] [--scale P] [--rotation 0|90|180|270]\n"
                 "                [--smooth 0|1] [--bitmap FILE] PAGEFILE OUTFILE\n");
    std::exit(2);
}

long Number(const char* option, const char* text, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi) {
        std::string why = std::string("bad value for ") + option + ": " + text;
        Usage(why.c_str());
    }
    return v;
}

// The saved image lands under its web name in a private folder, then moves to OUTFILE.
class TPrivateFolder {
public:
    TPrivateFolder() {
        std::string t = (std::filesystem::temp_directory_path() / "pageconv-XXXXXX").string();
        if (!mkdtemp(t.data())) throw vcl::Exception("cannot create a temporary folder");
        Path = t + "/";
    }
    ~TPrivateFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    std::string Path;
};

void MoveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw vcl::Exception("cannot write " + to + ": " + ec.message());
}

}  // namespace

int main(int argc, char** argv) {
    TImageOptions options;
    std::string bitmapFile;
    bool smooth = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const char* opt = argv[i];
        if (i + 1 >= argc) Usage((std::string("missing value for ") + opt).c_str());
        const char* val = argv[i + 1];
        if (!std::strcmp(opt, "--format")) {
            if (!std::strcmp(val, "jpeg"))
                options.UseJPEG = true;
            else if (!std::strcmp(val, "gif"))
                options.UseJPEG = false;
            else
                Usage("--format takes jpeg or gif");
        } else if (!std::strcmp(opt, "--quality")) {
            options.JPEGQuality = static_cast<uint8_t>(Number(opt, val, 0, 100));
        } else if (!std::strcmp(opt, "--progressive")) {
            options.JPEGProgressive = Number(opt, val, 0, 1) != 0;
        } else if (!std::strcmp(opt, "--gray")) {
            options.JPEGGrayscale = Number(opt, val, 0, 1) != 0;
        } else if (!std::strcmp(opt, "--palette")) {
            options.GIFPalette = static_cast<int>(Number(opt, val, 0, 7));
        } else if (!std::strcmp(opt, "--dither")) {
            options.GIFDithering = static_cast<int>(Number(opt, val, 0, 6));
        } else if (!std::strcmp(opt, "--scale")) {
            options.ScalePercent = static_cast<uint16_t>(Number(opt, val, 0, 100));
        } else if (!std::strcmp(opt, "--rotation")) {
            long r = Number(opt, val, 0, 270);
            if (r % 90) Usage("--rotation takes 0, 90, 180 or 270");
            options.Rotation = static_cast<uint16_t>(r);
        } else if (!std::strcmp(opt, "--smooth")) {
            smooth = Number(opt, val, 0, 1) != 0;
        } else if (!std::strcmp(opt, "--bitmap")) {
            bitmapFile = val;
        } else {
            Usage((std::string("unknown option ") + opt).c_str());
        }
    }
    if (argc - i != 2) Usage(nullptr);
    const std::string page = argv[i], out = argv[i + 1];

    TStderrDialogs dialogs;
    vcl::SetDialogs(&dialogs);
    try {
        TPrivateFolder folder;
        options.FileName = "page";
        std::string path = page;
        vcl::TBitmap result;
        int32_t width = 0, height = 0;
        int32_t size = ConvertPageImage(options, true, folder.Path, path, bitmapFile.empty() ? nullptr : &result,
                                        smooth, width, height);
        if (size == 0) {
            std::fprintf(stderr, "pageconv: %s: no image (missing page file or no pixels)\n", page.c_str());
            return 1;
        }
        if (path.rfind(folder.Path, 0) != 0) {
            std::fprintf(stderr, "pageconv: %s: the page file name is too short to name an image\n", page.c_str());
            return 1;
        }
        MoveFile(path, out);
        if (!bitmapFile.empty()) result.SaveToFile(bitmapFile);
        std::printf("%d\n", size);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pageconv: %s\n", e.what());
        return 1;
    }
    return 0;
}
