// The converter's start-up as a whole process, ending at the first paint of
// its main window: the program body's steps (application, dialogs, the four
// windows with FormCreate, show and FormShow) and then, instead of the
// message loop, one paint. With --grab FILE the drawn window is saved as PNG.
#include <QEvent>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "ConverterMain.h"
#include "forms/Forms.h"
#include "forms/KeychainStore.h"
#include "Unit2.h"

namespace {

class TFirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !Seen) {
            Seen = true;
            // exit, not quit: quit would close the window, and its close empties
            // Temporary/ of the job the next run needs.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
    bool Seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    const char* grab = argc == 3 && std::strcmp(argv[1], "--grab") == 0 ? argv[2] : nullptr;
    forms::TGuardedApplication app(argc, argv);
    forms::TQtDialogs dialogs;
    vcl::SetDialogs(&dialogs);
    forms::BindApplicationHooks();
    forms::TKeychainStore credentials;
    TConverterForms windows(&credentials);
    if (windows.Main->Terminated()) return 1;
    TFirstPaint paint;
    windows.Main->installEventFilter(&paint);
    windows.Main->show();
    QApplication::exec();
    if (grab && !windows.Main->grab().save(grab)) {
        std::fprintf(stderr, "cannot write %s\n", grab);
        return 1;
    }
    // The window is not closed: the job's files stay for the next run.
    forms::UnbindApplicationHooks();
    vcl::SetDialogs(nullptr);
    return paint.Seen ? 0 : 1;
}
