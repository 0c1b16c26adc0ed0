#include "UFTP.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "ConverterMessages.h"
#include "UGlobal.h"
#include "forms/Forms.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

// The constructor doesn't set this pointer; the code that creates the form must.
TFTPSettingsForm* FTPSettingsForm = nullptr;

namespace {

// W needs a constructor that takes just the parent. The parent then owns the control, so callers
// have nothing to delete.
template <class W>
W* Place(QWidget* Parent, const char* Name, int Left, int Top, int Width, int Height) {
    auto* w = new W(Parent);
    w->setObjectName(Name);
    w->setGeometry(Left, Top, Width, Height);
    return w;
}

QLabel* Caption(QWidget* Parent, const char* Name, const char* Text, int Left, int Top) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(Name);
    l->move(Left, Top);
    l->adjustSize();
    return l;
}

}  // namespace

TFTPSettingsForm::TFTPSettingsForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("FTPSettingsForm");
    setWindowTitle("FTP Settings");
    setFixedSize(385, 145);
    setFont(forms::DialogFont());
    forms::SetHelpContext(this, 19);

    Caption(this, "Label1", "FTP Server", 8, 8);
    Caption(this, "Label2", "FTP Folder", 8, 32);
    Caption(this, "Label3", "User Name", 8, 56);
    Caption(this, "Label4", "Password", 8, 80);
    auto* bevel = Place<QFrame>(this, "Bevel1", 8, 100, 273, 8);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    Caption(this, "Label5", "FTP Port", 8, 119);

    FTPServerEdit = Place<QLineEdit>(this, "FTPServerEdit", 80, 5, 193, 21);
    forms::LimitBytes(FTPServerEdit, LongCountedCapacity - 1);
    FTPServerEdit->setToolTip(
        "The name of the remote FTP server you wish to publish your documents to (eg: ftp.example.com)");
    FTPFolderEdit = Place<QLineEdit>(this, "FTPFolderEdit", 80, 29, 193, 21);
    forms::LimitBytes(FTPFolderEdit, LongCountedCapacity - 1);
    FTPFolderEdit->setToolTip("The folder on the FTP server you wish to place your published documents (eg: \\docs)");
    FTPUserNameEdit = Place<QLineEdit>(this, "FTPUserNameEdit", 80, 53, 113, 21);
    forms::LimitBytes(FTPUserNameEdit, ShortCountedCapacity - 1);
    FTPUserNameEdit->setToolTip(
        "Your username to log on to the FTP server. Anonymous logins should enter \"anonymous\" in this box.");
    FTPPasswordEdit = Place<QLineEdit>(this, "FTPPasswordEdit", 80, 77, 113, 21);
    forms::LimitBytes(FTPPasswordEdit, ShortCountedCapacity - 1);
    FTPPasswordEdit->setEchoMode(QLineEdit::Password);
    // The masking character is otherwise the style's (a bullet under Fusion).
    FTPPasswordEdit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    FTPPasswordEdit->setToolTip(
        "Your password to log on to the FTP server. Anonymous logins should enter their email address in this box.");
    // Wide enough for any port, and the passive box for its caption, in the desktop's font.
    FTPPortEdit =
        Place<QLineEdit>(this, "FTPPortEdit", 80, 116, std::max(33, fontMetrics().horizontalAdvance("65535") + 12), 21);
    FTPPortEdit->setText("21");
    FTPPortEdit->setToolTip("The port to connect to the FTP server above. (Usually 21)");
    PassiveCheckBox = Place<QCheckBox>(this, "PassiveCheckBox", 128, 118, 153, 17);
    PassiveCheckBox->setText("Connect using PASV mode");
    PassiveCheckBox->resize(std::max(153, PassiveCheckBox->sizeHint().width()), 17);
    PassiveCheckBox->setToolTip(
        "Connect to the FTP server using passive mode. Use this setting if you are having trouble connecting.");
    OKButton = Place<QPushButton>(this, "OKButton", 304, 6, 75, 21);
    OKButton->setText("Ok");
    OKButton->setDefault(true);
    OKButton->setToolTip("Click Ok to save the changes you have made.");
    CancelButton = Place<QPushButton>(this, "CancelButton", 304, 30, 75, 21);
    CancelButton->setText("Cancel");
    CancelButton->setToolTip("Click Cancel to close this window without saving the changes you have made.");
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(FTPServerEdit, FTPFolderEdit);
    setTabOrder(FTPFolderEdit, FTPUserNameEdit);
    setTabOrder(FTPUserNameEdit, FTPPasswordEdit);
    setTabOrder(FTPPasswordEdit, FTPPortEdit);
    setTabOrder(FTPPortEdit, PassiveCheckBox);
    setTabOrder(PassiveCheckBox, OKButton);
    setTabOrder(OKButton, CancelButton);
    for (QLineEdit* e : {FTPServerEdit, FTPFolderEdit, FTPPortEdit}) e->installEventFilter(this);
}

// A box's exit is the focus leaving it for another control of this dialog;
// a switch to another window is not an exit.
bool TFTPSettingsForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::FocusOut) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(Event)->reason();
        // A message window or the box's context menu also takes the focus; without this test,
        // opening one would run the exit rule in the middle of an edit.
        if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason) {
            if (Watched == FTPServerEdit)
                forms::Guarded([this] { FTPServerEditExit(); });
            else if (Watched == FTPFolderEdit)
                forms::Guarded([this] { FTPFolderEditExit(); });
            else if (Watched == FTPPortEdit)
                forms::Guarded([this] { FTPPortEditExit(); });
        }
    }
    // Passed on, so that the box still handles its own loss of focus.
    return QDialog::eventFilter(Watched, Event);
}

void TFTPSettingsForm::FTPServerEditExit() {
    const std::string server = forms::S(FTPServerEdit->text());
    // The text stays as typed and the focus moves on. Either slash counts, so ftp.example.com/docs
    // brings up the message.
    if (server.find_first_of("/\\") != std::string::npos) vcl::ShowMessage(msg::BadServerName);
}

void TFTPSettingsForm::FTPFolderEditExit() {
    std::string folder = forms::S(FTPFolderEdit->text());
    // Backslashes are turned first, so that the test below sees one kind of slash: \docs becomes
    // /docs, and docs\web becomes /docs/web. An empty box stays empty.
    ReplaceChar(folder, '\\', '/');
    if (folder.size() >= 2 && folder[0] != '/') folder = "/" + folder;
    FTPFolderEdit->setText(forms::Q(folder));
}

void TFTPSettingsForm::FTPPortEditExit() {
    // Text that is no integer, an empty box included, becomes 21.
    FTPPortEdit->setText(QString::number(vcl::StrToIntDef(forms::S(FTPPortEdit->text()), 21)));
}
