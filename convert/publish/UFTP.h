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

    // The exit rules of the server, folder and port boxes; each runs when the
    // focus leaves its box, also towards Cancel.
    void FTPServerEditExit();
    void FTPFolderEditExit();
    void FTPPortEditExit();

    QLineEdit* FTPServerEdit = nullptr;
    QLineEdit* FTPFolderEdit = nullptr;
    QLineEdit* FTPUserNameEdit = nullptr;
    QLineEdit* FTPPasswordEdit = nullptr;
    QLineEdit* FTPPortEdit = nullptr;
    QCheckBox* PassiveCheckBox = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

// Created second by the program body; lives until the program ends.
extern TFTPSettingsForm* FTPSettingsForm;
