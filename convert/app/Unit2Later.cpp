// Entry points whose work comes with the page preview, the conversion run,
// the templates, the help menu and FTP publishing. Until then they are wired
// to their controls and do nothing.
#include "Unit2.h"

void TMainForm::RefreshPreview() {}
void TMainForm::UpdateNavButtons() {}
void TMainForm::NeedToUpdate() { RefreshPreview(); }
void TMainForm::HomeButtonClick() {}
void TMainForm::BackButtonClick() {}
void TMainForm::NextButtonClick() {}
void TMainForm::EndButtonClick() {}
void TMainForm::RefreshButtonClick() { RefreshPreview(); }
void TMainForm::ConvertAllDocuments() {}
void TMainForm::ConvertAllPagesItemClick() {}
void TMainForm::PreviewCurrentPageItemClick() {}
void TMainForm::ConvertDocument(bool, bool) {}
void TMainForm::LoadTemplateList() {}
void TMainForm::TemplateComboBoxChange() {}
void TMainForm::TemplateBrowseButtonClick() {}
void TMainForm::OutputFolderBrowseButtonClick() {}
void TMainForm::ContentsItemClick() {}
void TMainForm::QuickStartTutorial1Click() {}
void TMainForm::FrequentlyAskedQuestions1Click() {}
void TMainForm::PaperlarkHomepageItemClick() {}
void TMainForm::AboutItemClick() {}
void TMainForm::ShowHelpContext(int) {}
void TMainForm::FTPButtonClick() {}
void TMainForm::FTPPublishItemClick() {}
