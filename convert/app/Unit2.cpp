#include "Unit2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConverterMain.h"
#include "FBrowse.h"
#include "ConverterMessages.h"
#include "forms/Forms.h"
#include "UGlobal.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"
#include "win32/Folders.h"
#include "win32/Registry.h"

TMainForm::TMainForm(ICredentialStore* Credentials, QWidget* Parent) : QMainWindow(Parent), FCredentials(Credentials) {
    BuildWindow();
    // The window is created before the event loop runs, so no guard of the
    // application's stands around FormCreate: an error there (a page list too
    // large or unreadable, a damaged registry value) must still end in a box
    // and a clean end, never in an exception out of the program body.
    forms::Guarded([this] {
        try {
            FormCreate();
        } catch (...) {
            FStartFailed = true;
            throw;
        }
    });
    if (FStartFailed) {
        FTerminated = true;
        win32::ReleaseHandedOverJobLock();
        FInstanceLock.Release();
    }
}

// FormDestroy.
TMainForm::~TMainForm() { FPageFiles.reset(); }

void TMainForm::FormCreate() {
    FLayoutLocked = true;
    FUpdateLock = 1;
    FCurrentPage = 1;
    FPageWidth = 0;
    FPageHeight = 0;
    FPageFiles = std::make_unique<vcl::TStringList>();
    FFirstShow = true;
    FConverted = false;
    FConvertedLatest = false;
    FUploading = false;
    FCancelUpload = false;

    ApplicationHelpFile = win32::GetProgramFolder() + "help/paperlark.hlp";

    // The lock is one atomic try: a converter starting at the same moment
    // finds it taken and refuses, as does any later one. It is the install
    // folder's, so converters and jobs of that folder meet it whatever their
    // environment.
    FInstanceLock.SetFolder(GetRootFolder());
    const bool alone = FInstanceLock.TryAcquire();
    // The print host that started us hands its job lock on. Taken, ours now
    // guards Temporary/; refused, the next job must not wait behind our box.
    win32::ReleaseHandedOverJobLock();
    if (!alone) {
        // Only a lock held elsewhere means another converter; a lock that
        // cannot be made at all is told as what stands in its way.
        const std::string& why = FInstanceLock.Failure();
        vcl::ShowMessage(why.empty() ? std::string(msg::OtherInstance) : vcl::Format(msg::NoInstanceLock, why.c_str()));
        FTerminated = true;
        return;
    }

    const std::string list = GetTemporaryFolder() + "docfiles.dat";
    if (!vcl::FileExists(list)) {
        vcl::ShowMessage(msg::Usage);
        FTerminated = true;
        return;
    }
    FPageFiles->LoadFromFile(list);
    // A job without pages has nothing to preview or convert: it is told like a
    // start by hand, so no later step ever reads past the end of the list.
    if (FPageFiles->Count() == 0) {
        vcl::ShowMessage(msg::Usage);
        FTerminated = true;
        return;
    }

    PageControl1->setCurrentIndex(0);
    LoadConfigurationMenu();
    LoadTemplateList();
    UpdateNavButtons();
}

int TMainForm::PageCount() const { return FPageFiles ? FPageFiles->Count() : 0; }

void TMainForm::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    if (!Event->spontaneous()) RunHandler([this] { FormShow(); });
}

void TMainForm::FormShow() {
    if (FFirstShow) {
        RefreshPreview();
        FFirstShow = false;
        // A "Settings" that cannot be read must not keep the window locked: the
        // error is told and the factory settings take its place.
        try {
            LoadSettings("");
        } catch (const std::exception& e) {
            vcl::ShowMessage(e.what());
            TSettings factory;
            SetDefaultSettings(factory);
            ApplySettings(factory);
        }
        // The hint time is the application's: the FTP settings dialog's long
        // hints need it as much as the window's own.
        for (QWidget* w : QApplication::allWidgets())
            if (!w->toolTip().isEmpty()) w->setToolTipDuration(25000);
    }
    FLayoutLocked = false;
    --FUpdateLock;
    // The window may already have its final size, so the pass that sizes and
    // draws the first preview runs here rather than waiting for a resize.
    FormResize();
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    // A handler that pumps messages may be under way: the window and its state
    // must outlive it, so the close waits until the outermost handler ends. A
    // publish is cancelled first, so the wait is the file in flight and QUIT.
    if (FUploading) CancelUpload();
    if (FHandlerDepth > 0 || FUploading) {
        FCloseDeferred = true;
        Event->ignore();
        return;
    }
    if (!FClosed) {
        FClosed = true;
        RunHandler([this] { FormClose(); });
    }
    Event->accept();
}

void TMainForm::FormClose() {
    FLayoutLocked = true;
    // The settings are lost if saving fails, but the job's pages must still go.
    try {
        SaveSettings("Settings");
    } catch (const std::exception& e) {
        vcl::ShowMessage(e.what());
    }
    EmptyTemporaryFolder();
}

void TMainForm::EmptyTemporaryFolder() {
    const std::string folder = GetTemporaryFolder();
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string path = folder + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        unlink(path.c_str());
    }
    closedir(d);
}

void TMainForm::RunHandler(const std::function<void()>& Handler) {
    ++FHandlerDepth;
    forms::Guarded(Handler);
    --FHandlerDepth;
    if (FHandlerDepth == 0 && FCloseDeferred) {
        FCloseDeferred = false;
        close();
    }
}

void TMainForm::SetStatus(const std::string& Text) {
    StatusPanel0->setText(forms::Q(Text));
    StatusBar->repaint();
}

void TMainForm::ExitItemClick() { close(); }
