// paperlark-message CAPTION TEXT: one modal box with an OK button, for the
// programs without a window of their own (the print host and the printer
// driver it runs), which wait until the user has closed it.
#include "forms/Forms.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: %s CAPTION TEXT\n", argv[0]);
        return 2;
    }
    const std::string caption = argv[1], text = argv[2];
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    forms::TQtDialogs(caption).ShowMessage(text);
    return 0;
}
