// Entry points whose work comes with FTP publishing. Until then they are
// wired to their controls and do nothing.
#include "Unit2.h"

void TMainForm::FTPButtonClick() {}
void TMainForm::FTPPublishItemClick() {}
