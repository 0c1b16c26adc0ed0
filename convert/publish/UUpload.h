// The upload window: a small stay-on-top window that shows what publishing
// is sending and offers Cancel.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QStatusBar;

class TUploadForm : public QDialog {
public:
    explicit TUploadForm(QWidget* Parent = nullptr);

    // The status panel's text, painted at once: the caller is in a wait.
    void SetStatus(const std::string& Text);
    void CancelButtonClick();
    // Esc and the window's close are the Cancel button: the window stays up
    // until the publish command hides it, so Cancel stays within reach.
    void reject() override;

    // What Cancel asks of the main window (its CancelUpload); set by the
    // program body, which knows both windows.
    std::function<void()> OnCancel;

    QLabel* Label1 = nullptr;
    QPushButton* CancelButton = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel = nullptr;
};

extern TUploadForm* UploadForm;
