// What the GIF unit makes of the screen it starts on, as the converter starts
// it: the palette-display answer on standard output and, given a GIF file and
// a bitmap file, the image's bitmap under the default render flags.
#include <QGuiApplication>

#include <cstdio>

#include "GIFImage.h"
#include "forms/Desktop.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    forms::BindDesktop();
    InitializeGIFUnit();
    std::printf("%d\n", PaletteDisplay ? 1 : 0);
    int status = 0;
    if (argc >= 3) {
        try {
            TGIFImage image;
            image.LoadFromFile(argv[1]);
            image.GetBitmap()->SaveToFile(argv[2]);
        } catch (const vcl::Exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
    }
    FinalizeGIFUnit();
    forms::UnbindDesktop();
    return status;
}
