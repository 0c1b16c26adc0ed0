// The Template tab: the list of the template folder, the check of a chosen
// template's slot tags, and adding a template from elsewhere.
#include <QComboBox>
#include <QSpinBox>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ConverterMessages.h"
#include "forms/Forms.h"
#include "UGlobal.h"
#include "Unit2.h"
#include "vcl/Classes.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace {

// A folder path for comparison: lower case, ending in one "/".
std::string FolderKey(std::string Folder) {
    while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
    return vcl::LowerCase(Folder) + "/";
}

}  // namespace

void TMainForm::LoadTemplateList() {
    TemplateComboBox->clear();
    const std::string folder = GetTemplateFolder();
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;  // hidden, and the folder's own entries
            struct stat st;
            if (stat((folder + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            names.push_back(e->d_name);
        }
        closedir(d);
    }
    // A configuration keeps the template as a position in this list, and a
    // folder listing here comes in no fixed order: the names are sorted.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) TemplateComboBox->addItem(forms::Q(n));
    if (TemplateComboBox->count() > 0) TemplateComboBox->setCurrentIndex(0);
}

void TMainForm::TemplateComboBoxChange() {
    const std::string path = GetTemplateFolder() + forms::S(TemplateComboBox->currentText());
    if (TemplateComboBox->currentIndex() < 0 || !vcl::FileExists(path)) return;
    vcl::TStringList lines;
    lines.LoadFromFile(path);
    int count = 0;
    for (const std::string& line : lines.Items())
        if (vcl::LowerCase(line).find("%paperlark%") != std::string::npos) ++count;
    if (count == 0) {
        vcl::ShowMessage(msg::TemplateWithoutTag);
        return;
    }
    if (count != NewWebPageUpDown->value()) {
        vcl::ShowMessage(vcl::Format(msg::TemplateTagCount, count));
        NewWebPageUpDown->setValue(count);
    }
}

void TMainForm::TemplateBrowseButtonClick() {
    const std::string folder = GetTemplateFolder();
    vcl::TFileDialog open;
    open.Kind = vcl::TFileDialog::Open;
    open.Title = msg::SelectTemplateTitle;
    open.Filter = "All Files|*.*";
    open.DefaultExt = ".*";
    open.InitialDir = folder;
    open.MustExist = true;
    if (!vcl::Dialogs().ExecuteFileDialog(open) || open.FileName.empty()) return;
    const std::string chosen = open.FileName;
    if (FolderKey(vcl::ExtractFilePath(chosen)) == FolderKey(folder)) return;

    if (vcl::MessageDlg(vcl::Format(msg::MoveTemplate, chosen.c_str()), vcl::mtInformation, vcl::mbYes | vcl::mbNo) ==
        vcl::mrNo)
        return;

    vcl::TFileDialog save;
    save.Kind = vcl::TFileDialog::Save;
    save.Title = msg::SaveTemplateTitle;
    save.Filter = "All Files|*.*";
    save.InitialDir = folder;
    save.FileName = vcl::ExtractFileName(chosen);
    save.PromptOverwrite = true;
    save.MustExist = true;
    save.PromptCreate = true;
    if (!vcl::Dialogs().ExecuteFileDialog(save) || save.FileName.empty()) return;
    // A copy that fails is not told: the name is listed all the same, and the
    // writer says so when it cannot load the template.
    std::error_code ec;
    if (std::filesystem::absolute(chosen, ec) != std::filesystem::absolute(save.FileName, ec))
        std::filesystem::copy_file(chosen, save.FileName, std::filesystem::copy_options::overwrite_existing, ec);
    TemplateComboBox->addItem(forms::Q(vcl::ExtractFileName(save.FileName)));
    TemplateComboBox->setCurrentIndex(TemplateComboBox->count() - 1);
}
