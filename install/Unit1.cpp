#include "Unit1.h"

#include "InstallSteps.h"
#include "InstallerMessages.h"
#include "forms/Forms.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QPaintEvent>
#include <QShowEvent>
#include <QTimer>

TStatusForm* StatusForm = nullptr;

TStatusForm::TStatusForm() {
    setObjectName("StatusForm");
    setWindowTitle(StatusFormCaption);
    // A tool window with the close box only, above every other window.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(258, 94);
    QFont font("Arial");
    font.setPointSize(8);
    setFont(font);

    StatusLabel = new QLabel(StatusLabelText, this);
    StatusLabel->setObjectName("StatusLabel");
    QFont bold("MS Sans Serif");
    bold.setPointSize(8);
    bold.setBold(true);
    StatusLabel->setFont(bold);
    StatusLabel->move(16, 12);
    StatusLabel->resize(226, StatusLabel->sizeHint().height());

    Label1 = new QLabel(FreezeNoticeText, this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(16, 38, 216, 42);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TStatusForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // A window the display never exposes (on another workspace, minimised)
    // is never painted; its action runs all the same, a moment later.
    QTimer::singleShot(UnexposedStartMs, this, [this] { StartAction(); });
}

void TStatusForm::paintEvent(QPaintEvent* Event) {
    QWidget::paintEvent(Event);
    // Not from the show event: a window is mapped long before the display
    // exposes it, and the steps keep the event loop busy, so a window that
    // waited for its first paint until then stayed black all along. Queued,
    // so that this first paint reaches the screen before the first step.
    if (!FStarted)
        QMetaObject::invokeMethod(
            this, [this] { StartAction(); }, Qt::QueuedConnection);
}

void TStatusForm::StartAction() {
    if (FStarted) return;
    FStarted = true;
    FormShow();
}

void TStatusForm::FormShow() {
    // An error a step raises ends the action with its text in a box; the
    // window closes in every case, which ends the program.
    forms::Guarded([this] {
        switch (CommandAction(CommandLine)) {
        case TInstallAction::Add:
            RunInstall();
            break;
        case TInstallAction::Remove:
            RunRemove();
            break;
        case TInstallAction::None:
            break;
        }
    });
    close();
    // Closing the only form ends the program; a tool window does not count
    // as the last window for Qt, so the program ends here itself.
    QCoreApplication::quit();
}

void TStatusForm::SetStatus(const std::string& Text) {
    StatusLabel->setText(forms::Q(Text));
    StatusLabel->repaint();
}

void TStatusForm::RunRemove() { RemovePrinter(); }

void RunInstall() {
    RunInstallSteps([](const std::string& Text) {
        if (StatusForm) StatusForm->SetStatus(Text);
    });
}

int InstallerMain(int argc, char** argv) {
    // The words are the installer's alone: Qt would take its own options
    // ("-reverse", "-style", ...) out of them and act on them, so it is
    // given the program's name only.
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    int qtArgc = 1;
    char name[] = "install";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    forms::TGuardedApplication app(qtArgc, qtArgv);
    // No display name: Qt would add it to every caption.
    QApplication::setApplicationName(InstallerTitle);
    forms::TQtDialogs dialogs(InstallerTitle);
    vcl::SetDialogs(&dialogs);
    forms::BindApplicationHooks();
    int status = 0;
    {
        TStatusForm form;
        form.CommandLine = words;
        StatusForm = &form;
        form.show();
        status = QApplication::exec();
        StatusForm = nullptr;
    }
    forms::UnbindApplicationHooks();
    vcl::SetDialogs(nullptr);
    return status;
}
