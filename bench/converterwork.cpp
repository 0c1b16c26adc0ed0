// The converter's own work inside its running window, timed in-process:
//
//   converter_work preview [N]   N refreshes of the current page, from the
//       "Refresh Preview" click to the new picture painted, in three settings:
//       factory (GIF, web palette, nearest colour), JPEG quality 70
//       progressive, and the optimal palette with Floyd-Steinberg.
//   converter_work run [N]       N conversion runs of the whole job with the
//       factory settings, from the confirmed file name to the last file
//       written, into the output folder of the settings.
//
// The job is the one recorded in the install folder (Root, docfiles.dat);
// the converter-work script sets one up. Prints the median and best ms.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ConverterMain.h"
#include "forms/Forms.h"
#include "Unit2.h"
#include "vcl/Dialogs.h"

namespace {

// Stands in for the user: the file name box is answered at once, and no
// passwords are kept.
class TNoStore : public ICredentialStore {
public:
    bool Get(const std::string&, std::string&) override { return false; }
    void Set(const std::string&, const std::string&) override {}
    void Remove(const std::string&) override {}
};

void Report(const char* Name, std::vector<double> Ms) {
    std::sort(Ms.begin(), Ms.end());
    std::printf("%-28s median %8.2f ms   best %8.2f ms   (%zu runs)\n", Name, Ms[Ms.size() / 2], Ms.front(), Ms.size());
}

template <class T>
T* Find(TMainForm& F, const char* Name) {
    T* w = F.findChild<T*>(Name);
    if (!w) {
        std::fprintf(stderr, "no control %s\n", Name);
        std::exit(1);
    }
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "preview") != 0 && std::strcmp(argv[1], "run") != 0)) {
        std::fprintf(stderr, "usage: converter_work preview|run [N]\n");
        return 2;
    }
    const bool run = std::strcmp(argv[1], "run") == 0;
    const int n = argc > 2 ? std::atoi(argv[2]) : (run ? 5 : 40);
    forms::TGuardedApplication app(argc, argv);
    vcl::TRecordingDialogs dialogs;
    vcl::SetDialogs(&dialogs);
    forms::BindApplicationHooks();
    TNoStore store;
    int status = 0;
    {
        TConverterForms windows(&store);
        TMainForm& f = *windows.Main;
        if (f.Terminated()) return 1;
        f.show();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QElapsedTimer t;
        if (run) {
            std::vector<double> ms;
            for (int i = 0; i < n; ++i) {
                dialogs.InputAnswers = {"Document.htm"};
                t.start();
                f.ConvertDocument(false, false);
                ms.push_back(t.nsecsElapsed() / 1e6);
            }
            Report("run, factory settings", ms);
        } else {
            struct Case {
                const char* Name;
                void (*Set)(TMainForm&);
            };
            const Case cases[] = {
                {"refresh, factory", [](TMainForm&) {}},
                {"refresh, JPEG 70 progressive",
                 [](TMainForm& F) {
                     Find<QRadioButton>(F, "JPEGRadioButton")->setChecked(true);
                     Find<QSpinBox>(F, "JPEGQualityUpDown")->setValue(70);
                     Find<QCheckBox>(F, "JPEGProgressiveCheckBox")->setChecked(true);
                 }},
                {"refresh, optimal + FS",
                 [](TMainForm& F) {
                     Find<QRadioButton>(F, "GIFRadioButton")->setChecked(true);
                     Find<QComboBox>(F, "GIFPaletteComboBox")->setCurrentIndex(6);
                     Find<QComboBox>(F, "GIFDitheringComboBox")->setCurrentIndex(1);
                 }},
            };
            auto* refresh = Find<QPushButton>(f, "RefreshButton");
            for (const Case& c : cases) {
                c.Set(f);
                std::vector<double> ms;
                for (int i = 0; i < n + 3; ++i) {
                    t.start();
                    refresh->click();  // RefreshPreview ends by repainting the picture
                    const double e = t.nsecsElapsed() / 1e6;
                    if (i >= 3) ms.push_back(e);
                }
                Report(c.Name, ms);
            }
            if (!dialogs.Messages.empty()) {
                std::fprintf(stderr, "the window said: %s\n", dialogs.Messages.front().c_str());
                status = 1;
            }
        }
        windows.Main->hide();  // not closed: the job stays for the next run
    }
    forms::UnbindApplicationHooks();
    vcl::SetDialogs(nullptr);
    return status;
}
