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

// Whether two folder paths are one folder. Names are compared as the file
// system compares them: on a case-sensitive one "template/" is another
// folder than "Template/", and its files must be copied like any other.
bool SameFolder(const std::string& A, const std::string& B) {
    std::error_code ec;
    if (std::filesystem::equivalent(A, B, ec) && !ec) return true;
    const auto key = [](const std::string& Folder) { return (std::filesystem::path(Folder) / "").lexically_normal(); };
    return key(A) == key(B);
}

// The list is sorted as LoadTemplateList sorts it, so that the position a
// configuration stores names the same template after the next start.
int SortedPlace(const QComboBox& List, const std::string& Name) {
    int i = 0;
    while (i < List.count() && forms::S(List.itemText(i)) < Name) ++i;
    return i;
}

}  // namespace

void TMainForm::LoadTemplateList() {
    TemplateComboBox->clear();
    const std::string folder = GetTemplateFolder();
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (!ListableName(e->d_name)) continue;  // also the folder's own entries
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
    if (SameFolder(vcl::ExtractFilePath(chosen), folder)) return;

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
    const std::string name = vcl::ExtractFileName(save.FileName);
    const bool listed = SameFolder(vcl::ExtractFilePath(save.FileName), folder);
    // The list holds positions a configuration stores: a copy the next start
    // would not list would make every position after it name another template.
    if (listed && !ListableName(name)) {
        vcl::ShowMessage(vcl::Format(msg::UnlistableTemplateName, name.c_str()));
        return;
    }
    // A copy that fails raises with the file and the reason, and lists
    // nothing: a template that is not there would only fail the next run.
    std::error_code ec;
    if (!std::filesystem::equivalent(chosen, save.FileName, ec)) CopyFileReplacing(chosen, save.FileName);
    // Only the template folder's files are listed after a restart, and the
    // writer loads only from there: a copy kept elsewhere is not listed, or
    // every position after it would name another template next time.
    if (!listed) return;
    const int place = SortedPlace(*TemplateComboBox, name);
    // A name listed already is the same file, copied over: it is listed once.
    if (place >= TemplateComboBox->count() || forms::S(TemplateComboBox->itemText(place)) != name)
        TemplateComboBox->insertItem(place, forms::Q(name));
    TemplateComboBox->setCurrentIndex(place);
}
