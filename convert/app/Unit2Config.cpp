// Named configurations: one settings record per file in Configuration/,
// listed in the Project menu.
#include <QAction>
#include <QMenu>

#include <optional>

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

// Passes the password on to the store. The file already stands when the
// store is asked, so a store that refuses (no keyring answers) must not turn
// the save into a failure: its refusal is kept to be told instead.
class TPasswordKeeper : public ICredentialStore {
public:
    explicit TPasswordKeeper(ICredentialStore& Store) : FStore(Store) {}
    bool Get(const std::string& Name, std::string& Password) override { return FStore.Get(Name, Password); }
    void Set(const std::string& Name, const std::string& Password) override {
        try {
            FStore.Set(Name, Password);
        } catch (const std::exception& e) {
            Refusal = e.what();
        }
    }
    void Remove(const std::string& Name) override { FStore.Remove(Name); }
    std::string Refusal;

private:
    ICredentialStore& FStore;
};

// A menu caption shows "&" as the mark of the key that follows it.
QString MenuCaption(const std::string& Name) { return forms::Q(Name).replace('&', "&&"); }

}  // namespace

bool ListableName(const std::string& File) {
    if (File.empty() || File[0] == '.') return false;
    bool visible = false;
    for (const char32_t c : forms::Q(File).toStdU32String()) {
        const QChar::Category kind = QChar::category(c);
        if (kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph)
            return false;
        // Zero-width characters show as little as blanks do.
        if (!QChar::isSpace(c) && kind != QChar::Other_Format) visible = true;
    }
    return visible;
}

void TMainForm::LoadConfigurationMenu() {
    const std::string folder = GetConfigurationFolder();
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (!ListableName(e->d_name)) continue;  // also the folder's own entries
        struct stat st;
        if (stat((folder + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        AddConfigurationItem(e->d_name);
    }
    closedir(d);
}

void TMainForm::AddConfigurationItem(const std::string& Name) {
    auto* item = new QAction(MenuCaption(Name), this);
    // The name as the file has it, whatever its caption shows.
    item->setData(QByteArray::fromStdString(Name));
    connect(item, &QAction::triggered, this,
            [this, item] { RunHandler([this, item] { ConfigurationItemClick(item); }); });
    Projects->addAction(item);
}

void TMainForm::ConfigurationItemClick(QAction* Sender) {
    if (Sender) LoadSettings(Sender->data().toByteArray().toStdString());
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
    if (!ListableName(file)) {
        vcl::ShowMessage(vcl::Format(msg::UnlistableConfigurationName, file.c_str()));
        return;
    }
    const std::string folder = GetConfigurationFolder();
    if (!vcl::DirectoryExists(folder)) vcl::CreateDir(folder);
    std::optional<TPasswordKeeper> keeper;
    if (FCredentials) keeper.emplace(*FCredentials);
    WriteSettingsFile(folder + file, file, s, keeper ? &*keeper : nullptr);
    AddConfigurationItem(file);
    // Told once a run: a keyring that does not answer will not answer the
    // save at exit either, and the same box every time tells nothing new.
    if (keeper && !keeper->Refusal.empty() && !FPasswordRefusalTold) {
        FPasswordRefusalTold = true;
        vcl::ShowMessage(keeper->Refusal);
    }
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
