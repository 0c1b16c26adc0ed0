#include "UUpload.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include "forms/Forms.h"

TUploadForm* UploadForm = nullptr;

TUploadForm::TUploadForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("UploadForm");
    setWindowTitle("Uploading...");
    // CustomizeWindowHint drops the default title bar buttons, so the title bar offers no close
    // button beside Cancel.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setFixedSize(376, 67);

    Label1 = new QLabel("FTP upload is in progress. Press the cancel button to abort the upload.", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 8, 252, 26);
    Label1->setWordWrap(true);
    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(296, 12, 75, 23);
    CancelButton->setToolTip("Click this button to cancel the FTP upload.");
    connect(CancelButton, &QPushButton::clicked, this, [this] { forms::Guarded([this] { CancelButtonClick(); }); });
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, 67 - 19, 376, 19);
    // Made without a parent: addWidget below hands it to the status bar.
    StatusPanel = new QLabel("Uploading...");
    StatusPanel->setObjectName("StatusPanel");
    StatusPanel->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel, 1);
}

void TUploadForm::SetStatus(const std::string& Text) {
    StatusPanel->setText(forms::Q(Text));
    StatusBar->repaint();
}

void TUploadForm::CancelButtonClick() {
    // Calling an empty std::function throws, so a click before OnCancel is set does nothing.
    if (OnCancel) OnCancel();
}

void TUploadForm::reject() {
    forms::Guarded([this] { CancelButtonClick(); });
}
