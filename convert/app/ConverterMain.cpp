/*
 * Builds the converter's four windows around the GIF unit's lifetime and runs the program from
 * start to exit status. ConverterMain installs the dialogs and hooks first, creates the windows,
 * enters the event loop unless the main window asked to end, then undoes the bindings in reverse
 * order.
 */
#include "ConverterMain.h"

#include <QIcon>

#include "GIFImage.h"
#include "forms/Desktop.h"
#include "forms/Forms.h"
#include "forms/KeychainStore.h"
#include "UAbout.h"
#include "UFTP.h"
#include "UUpload.h"
#include "Unit2.h"

std::string ApplicationHelpFile;
TMainForm* MainForm = nullptr;

TConverterForms::TConverterForms(ICredentialStore* Credentials) {
    InitializeGIFUnit();
    Main = std::make_unique<TMainForm>(Credentials);
    // FormCreate has already run inside the constructor above, so MainForm is still null during
    // it.
    MainForm = Main.get();
    FTPSettings = std::make_unique<TFTPSettingsForm>();
    FTPSettingsForm = FTPSettings.get();
    Upload = std::make_unique<TUploadForm>();
    UploadForm = Upload.get();
    Upload->OnCancel = [Main = Main.get()] { Main->CancelUpload(); };
    About = std::make_unique<TAboutForm>();
    AboutForm = About.get();
}

TConverterForms::~TConverterForms() {
    // The global pointers are cleared before any window is destroyed, so code running during the
    // teardown finds null instead of a dying window.
    AboutForm = nullptr;
    UploadForm = nullptr;
    FTPSettingsForm = nullptr;
    MainForm = nullptr;
    About.reset();
    Upload.reset();
    FTPSettings.reset();
    Main.reset();
    FinalizeGIFUnit();
}

int ConverterMain(int argc, char** argv) {
    forms::TGuardedApplication app(argc, argv);
    // The name only: a display name would be appended to every caption
    // ("About — Paperlark"), and the captions are the program's own texts.
    QApplication::setApplicationName(forms::ApplicationTitle);
    forms::TQtDialogs dialogs;
    vcl::SetDialogs(&dialogs);
    forms::BindApplicationHooks();
    // Before the windows: the GIF unit asks the screen when it starts with them.
    forms::BindDesktop();

    int status = 0;
    {
        // The inner block destroys the windows before their credential store, and both before the
        // bindings below are removed.
        forms::TKeychainStore credentials;
        TConverterForms windows(&credentials);
        if (windows.Main->StartFailed()) status = 1;
        if (!windows.Main->Terminated()) {
            forms::InstallHelpKey([](int Context) {
                if (MainForm) MainForm->ShowHelpContext(Context);
            });
            windows.Main->show();
            status = QApplication::exec();
        }
    }
    forms::UnbindDesktop();
    forms::UnbindApplicationHooks();
    vcl::SetDialogs(nullptr);
    return status;
}
