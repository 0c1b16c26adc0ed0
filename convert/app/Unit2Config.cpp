// Named configurations: one settings record per file in Configuration/,
// listed in the Project menu.
#include <QAction>
#include <QMenu>

#include <dirent.h>
#include <sys/stat.h>

#include "ConverterMessages.h"
#include "forms/Forms.h"
#include "UGlobal.h"
#include "Unit2.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace {

// The file part of a configuration name: a name can never reach outside
// the configuration folder, whichever separator it was typed with.
std::string FilePart(const std::string& Name) {
    // Cuts after the last separator of any of the three kinds: "C:\web\Site" gives "Site", and
    // "web/" gives an empty name, which SaveSettings turns down.
    const size_t cut = Name.find_last_of("\\:/");
    return cut == std::string::npos ? Name : Name.substr(cut + 1);
}

}  // namespace

// Appends to the menu without clearing it, in whatever order the folder is read. If the folder
// cannot be opened, the menu stays as it is.
void TMainForm::LoadConfigurationMenu() {
    const std::string folder = GetConfigurationFolder();
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;  // hidden, and the folder's own entries
        struct stat st;
        // stat follows links, so a link to a regular file is listed too; folders and broken links
        // are passed over.
        if (stat((folder + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        AddConfigurationItem(e->d_name);
    }
    closedir(d);
}

void TMainForm::AddConfigurationItem(const std::string& Caption) {
    auto* item = new QAction(forms::Q(Caption), this);
    connect(item, &QAction::triggered, this,
            [this, item] { RunHandler([this, item] { ConfigurationItemClick(item); }); });
    Projects->addAction(item);
}

// The item's text is the configuration's file name, so it serves directly as the key for loading.
void TMainForm::ConfigurationItemClick(QAction* Sender) {
    if (Sender) LoadSettings(forms::S(Sender->text()));
}

// An empty name stands for "Settings", the file FormClose writes. If reading throws, ApplySettings
// is not reached and the controls keep their values.
void TMainForm::LoadSettings(const std::string& Name) {
    const std::string name = Name.empty() ? "Settings" : Name;
    const std::string path = GetConfigurationFolder() + name;
    TSettings s;
    if (vcl::FileExists(path))
        s = ReadSettingsFile(path, name, FCredentials);
    else
        SetDefaultSettings(s);
    ApplySettings(s);
}

void TMainForm::SaveSettings(const std::string& Name) {
    const TSettings s = GetSettings();
    const std::string file = FilePart(Name);
    if (file.empty() || file == "." || file == "..") {
        vcl::ShowMessage(vcl::Format(msg::BadConfigurationName, Name.c_str()));
        return;
    }
    const std::string folder = GetConfigurationFolder();
    if (!vcl::DirectoryExists(folder)) vcl::CreateDir(folder);
    // The password is filed under the bare file name, the same string the menu item later hands to
    // LoadSettings. If writing throws, no menu item is added.
    WriteSettingsFile(folder + file, file, s, FCredentials);
    AddConfigurationItem(file);
}

void TMainForm::SaveConfigItemClick() {
    std::string name = msg::SaveConfigDefault;
    if (vcl::InputQuery(msg::SaveConfigCaption, msg::SaveConfigPrompt, name)) SaveSettings(name);
}

// Changes only the controls; no file is written until the settings are next saved, at the latest
// on closing.
void TMainForm::RestoreDefaultConfigItemClick() {
    TSettings s;
    SetDefaultSettings(s);
    ApplySettings(s);
}
