// FTP publishing: the settings button of the Publish tab and the publish
// command, which copies the output folder and its sub-folders into the
// remote folder. Every FTP call waits while the window keeps handling
// events, so the upload window's Cancel and the window's close reach us in
// the middle of the walk.
#include "Unit2.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ConverterMessages.h"
#include "UFTP.h"
#include "UGlobal.h"
#include "UHtml.h"
#include "UUpload.h"
#include "forms/Forms.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace {

std::string Text(const QLineEdit* e) { return forms::S(e->text()); }

// The first web page's name, as the conversion run names its pages: the
// base name, "1", the extension (".htm" when the user typed none).
std::string FirstPageName(const std::string& FileName) {
    const std::string name = vcl::ExtractFileName(FileName);
    std::string ext = vcl::ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - ext.size());
    if (ext.empty()) ext = ".htm";
    return base + "1" + ext;
}

// The entries of a folder, read before any of them is sent, so no listing
// stays open across the waits of the upload.
bool ListFolder(const std::string& Dir, std::vector<TUploadEntry>& Entries) {
    DIR* d = opendir(Dir.c_str());
    if (!d) return false;
    while (const dirent* e = readdir(d)) {
        TUploadEntry entry;
        entry.Name = e->d_name;
        struct stat st;
        if (lstat((Dir + "/" + entry.Name).c_str(), &st) == 0) {
            entry.Link = S_ISLNK(st.st_mode);
            if (entry.Link) {
                struct stat target;
                entry.Directory = stat((Dir + "/" + entry.Name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
            } else {
                entry.Directory = S_ISDIR(st.st_mode);
            }
        }
        Entries.push_back(entry);
    }
    closedir(d);
    return true;
}

// The path with every link and "." or ".." resolved; empty when nothing is there.
std::string RealPath(const std::string& Path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::canonical(Path, ec);
    return ec ? std::string() : p.string();
}

bool IsBelow(const std::string& Path, const std::string& Folder) {
    const std::string prefix = Folder == "/" ? Folder : Folder + "/";
    return Path.size() > prefix.size() && Path.compare(0, prefix.size(), prefix) == 0;
}

// A linked folder is part of the document when it stays inside the output
// folder (Root): pages may name their images through it. One that leads out
// would publish what was never meant for the web; one that leads back into a
// folder the walk is in (Walked) would never end.
bool LinkStaysInside(const std::string& Path, const std::string& Root, const std::vector<std::string>& Walked) {
    const std::string target = RealPath(Path);
    if (target.empty() || Root.empty() || !IsBelow(target, Root)) return false;
    return std::find(Walked.begin(), Walked.end(), target) == Walked.end();
}

}  // namespace

void TMainForm::FTPButtonClick() {
    TFTPSettingsForm* f = FTPSettingsForm;
    if (!f) return;
    if (f->exec() == QDialog::Accepted && !f->FTPServerEdit->text().isEmpty())
        FTPEdit->setText(f->FTPServerEdit->text() + f->FTPFolderEdit->text());
}

void TMainForm::DisablePublishActions() {
    ConvertButton->setEnabled(false);
    if (QAction* a = findChild<QAction*>("ConverttoHTMLItem")) a->setEnabled(false);
    FTPPublishItem->setEnabled(false);
}

void TMainForm::EnablePublishActions() {
    ConvertButton->setEnabled(true);
    if (QAction* a = findChild<QAction*>("ConverttoHTMLItem")) a->setEnabled(true);
    FTPPublishItem->setEnabled(true);
}

void TMainForm::CancelUpload() { FCancelUpload = true; }

void TMainForm::FTPPublishItemClick() {
    // One publish at a time: the actions are disabled meanwhile, but a handler
    // run inside a wait could still come here.
    if (FUploading) return;
    if (!FConverted) {
        const int answer = vcl::MessageDlg(msg::NotConverted, vcl::mtWarning, vcl::mbYes | vcl::mbNo);
        if (answer == vcl::mrYes)
            ConvertDocument(false, false);
        else if (answer == vcl::mrNo)
            return;
    }
    if (!FConvertedLatest) {
        if (vcl::MessageDlg(msg::NotConvertedLatest, vcl::mtWarning, vcl::mbYes | vcl::mbNo) == vcl::mrYes)
            ConvertDocument(false, false);
    }
    TFTPSettingsForm* f = FTPSettingsForm;
    if (!f || f->FTPServerEdit->text().isEmpty()) {
        vcl::ShowMessage(msg::NoFTPSettings);
        return;
    }

    DisablePublishActions();
    FCancelUpload = false;
    FWalkBroken = false;
    FUploading = true;
    // Whatever ends the command, the window is left as it was before: the
    // actions enabled, the upload window hidden, the flag the close reads clear.
    struct TEnd {
        TMainForm* Form;
        ~TEnd() {
            Form->FUploading = false;
            Form->EnablePublishActions();
            if (UploadForm) UploadForm->hide();
        }
    } end{this};

    ics::TFtpClient& ftp = FFtpClient;
    ftp.HostName = Text(f->FTPServerEdit);
    ftp.HostDirName = Text(f->FTPFolderEdit);
    ftp.UserName = Text(f->FTPUserNameEdit);
    ftp.PassWord = Text(f->FTPPasswordEdit);
    ftp.Port = Text(f->FTPPortEdit);
    ftp.Passive = f->PassiveCheckBox->isChecked();
    const std::string folder = ftp.HostDirName;

    SetStatus(msg::ConnectingFTP);
    if (UploadForm) {
        UploadForm->show();
        UploadForm->SetStatus(msg::ConnectingFTP);
    }
    if (!ftp.Login()) {
        if (UploadForm) UploadForm->hide();
        vcl::ShowMessage(msg::CouldNotConnect);
        SetStatus("");
        return;
    }
    if (!folder.empty() && !ftp.Cwd()) {
        if (UploadForm) UploadForm->hide();
        vcl::ShowMessage(msg::CouldNotChangeFolder + folder);
        ftp.Quit();
        return;
    }
    std::string output = Text(OutputFolderEdit);
    while (output.size() > 1 && output.back() == '/') output.pop_back();
    FWalkRoot = RealPath(output);
    FWalkFolders.clear();
    if (!UploadFolder(output)) vcl::ShowMessage(msg::UploadErrors);
    SetStatus("");
    ftp.Quit();
    EnablePublishActions();
    if (UploadForm) UploadForm->hide();

    const std::string address = Text(WWWAddressEdit);
    if (!FCancelUpload && BrowserPreviewCheckBox->isChecked() && !address.empty()) {
        // A "#", "?" or "%" in the page's name would end or change its path.
        const std::string page = address + "/" + UrlPathSegment(FirstPageName(Text(FilenameEdit)));
        if (OpenInBrowser)
            OpenInBrowser(page);
        else
            QDesktopServices::openUrl(QUrl(forms::Q(page)));
    }
}

// A folder that cannot be listed is an error: the output folder missing or
// unreadable must not look like a publish that went well.
bool TMainForm::UploadFolder(const std::string& Dir) {
    std::vector<TUploadEntry> entries;
    if (!ListFolder(Dir, entries)) return false;
    FWalkFolders.push_back(RealPath(Dir));
    bool ok = true;
    for (const TUploadEntry& e : entries)
        if (!UploadEntry(Dir, e)) ok = false;
    FWalkFolders.pop_back();
    return ok;
}

bool TMainForm::UploadEntry(const std::string& Dir, const TUploadEntry& Entry) {
    if (FCancelUpload || Entry.Name.empty()) return true;
    // After a failed CDUP the server's current folder is unknown: whatever
    // would be sent next could land in the wrong place.
    if (FWalkBroken) return false;
    ics::TFtpClient& ftp = FFtpClient;
    if (Entry.Directory) {
        if (Entry.Name == "." || Entry.Name == "..") return true;
        if (Entry.Link && !LinkStaysInside(Dir + "/" + Entry.Name, FWalkRoot, FWalkFolders)) return false;
        ftp.HostFileName = Entry.Name;
        ftp.HostDirName = Entry.Name;
        if (!ftp.Cwd()) {
            if (!ftp.Mkd()) return false;
            // Not entered, the sub-tree would go into the parent.
            if (!ftp.Cwd()) return false;
        }
        const bool r = UploadFolder(Dir + "/" + Entry.Name);
        if (FWalkBroken || !ftp.CDup()) {
            FWalkBroken = true;
            return false;
        }
        return r;
    }
    // What a run killed while writing left behind is half a file, never a
    // page: the next run writes the page afresh under its own name.
    if (IsTemporaryFileName(Entry.Name)) return true;
    // A linked file is sent only when it is one of the output folder's own:
    // a link into the rest of the disk would publish what was never converted.
    if (Entry.Link) {
        const std::string target = RealPath(Dir + "/" + Entry.Name);
        if (target.empty() || FWalkRoot.empty() || !IsBelow(target, FWalkRoot)) return false;
    }
    ftp.LocalFileName = Dir + "/" + Entry.Name;
    ftp.HostFileName = Entry.Name;
    SetStatus(msg::Uploading + Entry.Name);
    if (UploadForm) UploadForm->SetStatus(msg::Uploading + Entry.Name);
    return ftp.Put();
}
