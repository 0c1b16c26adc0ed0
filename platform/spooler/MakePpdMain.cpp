// paperlark-ppd MODULE OUT...: writes the PPD of the driver module's printer
// description to each OUT. The build delivers it into Driver/ with the
// module, under the name the manual-install hint gives too.
#include "spooler/Ppd.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: paperlark-ppd MODULE OUT...\n");
        return 2;
    }
    std::string why;
    const PrinterDescription* desc = spooler::LoadPrinterDescription(argv[1], &why);
    if (!desc) {
        std::fprintf(stderr, "paperlark-ppd: %s\n", why.c_str());
        return 1;
    }
    const std::string ppd = spooler::MakePPD(*desc);
    for (int i = 2; i < argc; ++i) {
        std::ofstream out(argv[i], std::ios::binary | std::ios::trunc);
        out << ppd;
        if (!out.flush()) {
            std::fprintf(stderr, "paperlark-ppd: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
