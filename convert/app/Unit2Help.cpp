// The small services around the main window: the output folder's picker,
// the Help menu and F1, the home page and the About box.
#include <QLineEdit>

#include "ConverterMain.h"
#include "ConverterMessages.h"
#include "FBrowse.h"
#include "forms/Forms.h"
#include "UAbout.h"
#include "UGlobal.h"
#include "Unit2.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace {

// The help pages beside the help file's place in the install folder, one
// per help context; the contents page stands for the contents and index.
struct THelpTopic {
    int Context;
    const char* Page;
};
constexpr THelpTopic HelpTopics[] = {
    {0, "index.html"},  {2, "faq.html"},   {10, "quickstart.html"}, {15, "preview.html"},
    {16, "image.html"}, {17, "page.html"}, {18, "template.html"},   {19, "publish.html"},
};

void ShowHelpPage(const char* Page) {
    const std::string path = vcl::ExtractFilePath(ApplicationHelpFile) + Page;
    if (!vcl::FileExists(path)) {
        vcl::ShowMessage(vcl::Format(msg::HelpPageMissing, path.c_str()));
        return;
    }
    forms::OpenLocalFile(path);
}

}  // namespace

void TMainForm::OutputFolderBrowseButtonClick() {
    if (!FolderBrowse) FolderBrowse = std::make_unique<TFolderBrowse>();
    FolderBrowse->Title = msg::SelectOutputFolder;
    // The picker starts at the install folder whatever the output folder is.
    FolderBrowse->Directory = GetRootFolder();
    if (!FolderBrowse->Execute(this)) return;
    // The box is set from code, which its byte limit does not bound: a folder
    // the record cannot hold whole would be another folder once saved.
    const int field = static_cast<int>(FolderTextCapacity) - 1;
    if (FolderBrowse->Directory.size() > size_t(field)) {
        vcl::ShowMessage(vcl::Format(msg::FolderTooLong, field));
        return;
    }
    OutputFolderEdit->setText(forms::Q(FolderBrowse->Directory));
}

void TMainForm::ShowHelpContext(int Context) {
    for (const THelpTopic& t : HelpTopics)
        if (t.Context == Context) return ShowHelpPage(t.Page);
    ShowHelpPage(HelpTopics[0].Page);
}

void TMainForm::ContentsItemClick() { ShowHelpContext(0); }
void TMainForm::QuickStartTutorial1Click() { ShowHelpContext(10); }
void TMainForm::FrequentlyAskedQuestions1Click() { ShowHelpContext(2); }

// Nothing is told when no browser comes up.
void TMainForm::PaperlarkHomepageItemClick() { forms::OpenWebAddress(PaperlarkHomePage); }

void TMainForm::AboutItemClick() {
    if (!AboutForm) return;
    AboutForm->show();
    AboutForm->raise();
}
