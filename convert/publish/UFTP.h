// The FTP settings dialog. Its boxes are the live FTP settings: publishing
// reads them when it starts, configurations copy them in and out.
#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TFTPSettingsForm : public QDialog {
public:
  explicit TFTPSettingsForm(QWidget* Parent = nullptr);

  QLineEdit* FTPServerEdit = nullptr;
  QLineEdit* FTPFolderEdit = nullptr;
  QLineEdit* FTPUserNameEdit = nullptr;
  QLineEdit* FTPPasswordEdit = nullptr;
  QLineEdit* FTPPortEdit = nullptr;
  QCheckBox* PassiveCheckBox = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

// Created second by the program body; lives until the program ends.
extern TFTPSettingsForm* FTPSettingsForm;
