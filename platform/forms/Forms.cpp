#include "forms/Forms.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QUrl>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLineEdit>
#include <QValidator>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <exception>

#include "vcl/SysUtils.h"

namespace forms {

namespace {

// Null when no window of the program is active; the box then opens without a parent.
QWidget* ActiveParent() { return QApplication::activeWindow(); }

QMessageBox::Icon IconFor(vcl::TMsgDlgType Type) {
    switch (Type) {
    case vcl::mtWarning:
        return QMessageBox::Warning;
    case vcl::mtError:
        return QMessageBox::Critical;
    case vcl::mtInformation:
        return QMessageBox::Information;
    case vcl::mtConfirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// The one key under which SetHelpContext writes and HelpContext reads; the two must use the same
// name.
constexpr const char* HelpContextProperty = "paperlarkHelpContext";

}  // namespace

void TQtDialogs::ShowMessage(const std::string& Text) {
    QMessageBox box(QMessageBox::NoIcon, Q(FCaption), Q(Text), QMessageBox::Ok, ActiveParent());
    box.exec();
}

int TQtDialogs::MessageDlg(const std::string& Text, vcl::TMsgDlgType Type, vcl::TMsgDlgButtons Buttons) {
    struct Map {
        unsigned Btn;
        QMessageBox::StandardButton Std;
        int Result;
    };
    // Read in both directions: from the caller's button mask to Qt's buttons before the box opens,
    // then from the clicked button to the result code. A button missing here could be neither
    // shown nor reported.
    static constexpr Map map[] = {
        {vcl::mbYes, QMessageBox::Yes, vcl::mrYes},
        {vcl::mbNo, QMessageBox::No, vcl::mrNo},
        {vcl::mbOK, QMessageBox::Ok, vcl::mrOk},
        {vcl::mbCancel, QMessageBox::Cancel, vcl::mrCancel},
        {vcl::mbAbort, QMessageBox::Abort, vcl::mrAbort},
        {vcl::mbRetry, QMessageBox::Retry, vcl::mrRetry},
        {vcl::mbIgnore, QMessageBox::Ignore, vcl::mrIgnore},
    };
    QMessageBox box(IconFor(Type), Q(FCaption), Q(Text), QMessageBox::NoButton, ActiveParent());
    for (const Map& m : map)
        if (Buttons & m.Btn) box.addButton(m.Std);
    // Esc must never answer Yes: a question without Cancel takes No.
    if (Buttons & vcl::mbCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (Buttons & vcl::mbNo)
        box.setEscapeButton(QMessageBox::No);
    box.exec();
    // With no clicked button this yields NoButton, which matches no row of the table, so the
    // fallback below supplies the answer.
    const QMessageBox::StandardButton got = box.standardButton(box.clickedButton());
    for (const Map& m : map)
        if (m.Std == got) return m.Result;
    return (Buttons & vcl::mbNo) ? vcl::mrNo : vcl::mrCancel;
}

bool TQtDialogs::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, int MaxBytes) {
    QInputDialog box(ActiveParent());
    box.setWindowTitle(Q(Caption));
    box.setLabelText(Q(Prompt));
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(Q(Value));
    if (MaxBytes > 0)
        if (auto* edit = box.findChild<QLineEdit*>()) LimitBytes(edit, MaxBytes);
    if (box.exec() != QDialog::Accepted) return false;
    Value = S(box.textValue());
    return true;
}

namespace {

// "All Files|*.*" as Qt's "All Files (*)": "*.*" is every file on Windows,
// with or without a dot.
QString QtFilter(const std::string& Filter) {
    const QStringList parts = Q(Filter).split('|');
    QStringList out;
    // Parts come in pairs of label and pattern, so a label without a pattern at the end is
    // dropped. "Text|*.txt;*.log" gives "Text (*.txt *.log)", since Qt separates patterns by
    // blanks where the input uses semicolons.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace("*.*", "*");
        out << parts[i] + " (" + pattern.replace(';', ' ') + ")";
    }
    return out.join(";;");
}

}  // namespace

bool TQtDialogs::ExecuteFileDialog(vcl::TFileDialog& d) {
    QFileDialog box(ActiveParent(), Q(d.Title), Q(d.InitialDir), QtFilter(d.Filter));
    const bool save = d.Kind == vcl::TFileDialog::Save;
    box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(save ? QFileDialog::AnyFile : (d.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    box.setOption(QFileDialog::DontConfirmOverwrite, !d.PromptOverwrite);
    if (!d.FileName.empty()) box.selectFile(Q(d.FileName));
    // DefaultExt carries its leading dot and Qt wants the suffix without it: ".txt" becomes "txt".
    // An empty value, a lone dot and ".*" set no suffix.
    if (d.DefaultExt.size() > 1 && d.DefaultExt != ".*") box.setDefaultSuffix(Q(d.DefaultExt.substr(1)));
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return false;
    const QString chosen = box.selectedFiles().first();
    // Asked after the file box has closed, so answering No cancels the whole call and does not
    // return to the file choice. d.FileName is still untouched at that point.
    if (save && d.PromptCreate && !QFileInfo::exists(chosen)) {
        const int a = MessageDlg(S(chosen) + " does not exist. Do you want to create it?", vcl::mtConfirmation,
                                 vcl::mbYes | vcl::mbNo);
        if (a != vcl::mrYes) return false;
    }
    d.FileName = S(chosen);
    return true;
}

bool TQtDialogs::BrowseForFolder(const std::string& Title, std::string& Folder) {
    const QString got =
        QFileDialog::getExistingDirectory(ActiveParent(), Q(Title), Q(Folder), QFileDialog::ShowDirsOnly);
    if (got.isEmpty()) return false;
    Folder = S(QDir::toNativeSeparators(got));
    return true;
}

bool OpenLocalFile(const std::string& Path) {
    // Made absolute first, because a file URL has no current directory against which a relative
    // path could be resolved.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(Q(Path)).absoluteFilePath()));
}

bool OpenWebAddress(const std::string& Address) {
    const QUrl url(Q(Address).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

void BindApplicationHooks() {
    vcl::TApplicationHooks& h = vcl::ApplicationHooks();
    h.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    // The override cursor is a stack: one level at most is ours, so a busy
    // cursor nested in another never leaves the arrow hidden.
    h.SetCursor = [](vcl::TCursor c) {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        // Any other cursor value just leaves the stack empty, which brings back each widget's own
        // cursor.
        if (c == vcl::crHourGlass) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    };
}

void UnbindApplicationHooks() {
    vcl::TApplicationHooks& h = vcl::ApplicationHooks();
    h.ProcessMessages = nullptr;
    h.SetCursor = nullptr;
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void Guarded(const std::function<void()>& Handler) noexcept {
    std::string text;
    try {
        Handler();
        return;
    } catch (const vcl::EAbort&) {
        return;  // the silent exception: the operation ends without a box
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Unknown error";
    }
    // Showing the box can itself throw, and an exception leaving this noexcept function would
    // terminate the program.
    try {
        vcl::ShowMessage(text);
    } catch (...) {
        // A box that cannot be shown must not take the program down either.
    }
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
    bool result = false;
    // When delivery throws, result keeps its false, so Qt is told that the receiver did not handle
    // the event.
    Guarded([&] { result = QApplication::notify(Receiver, Event); });
    return result;
}

QFont DialogFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // In pixels, as the design was: its places and sizes are pixels too.
    f.setPixelSize(11);
    return f;
}

namespace {

// A character count (maxLength) cannot bound bytes: "é" is one character and
// two bytes. Refusing the change keeps the text as it was, as maxLength does.
class TByteLimit : public QValidator {
public:
    TByteLimit(int Bytes, QObject* Parent) : QValidator(Parent), FBytes(Bytes) {}
    State validate(QString& Input, int&) const override {
        return Input.toUtf8().size() <= FBytes ? Acceptable : Invalid;
    }

private:
    int FBytes;
};

}  // namespace

void LimitBytes(QLineEdit* Edit, int Bytes) {
    // Every UTF-16 unit takes at least one byte of UTF-8, so the character
    // limit never cuts what the byte limit lets through. A long paste is cut
    // to Bytes characters first: plain ASCII then fits, but text beyond ASCII
    // still holds too many bytes and the whole paste is refused.
    Edit->setMaxLength(Bytes);
    Edit->setValidator(new TByteLimit(Bytes, Edit));
}

void SetHelpContext(QWidget* Widget, int Context) { Widget->setProperty(HelpContextProperty, Context); }

int HelpContext(const QWidget* Widget) {
    const QVariant v = Widget->property(HelpContextProperty);
    return v.isValid() ? v.toInt() : 0;
}

// A stored 0 counts the same as no context, so it cannot shield a widget from its parent's number;
// the search goes on upwards.
int HelpContextFor(const QWidget* Widget) {
    for (const QWidget* w = Widget; w; w = w->parentWidget())
        if (int c = HelpContext(w)) return c;
    return 0;
}

namespace {

class THelpKeyFilter : public QObject {
public:
    explicit THelpKeyFilter(std::function<void(int)> Show) : FShow(std::move(Show)) {}
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // An application-wide filter sees the events of every object in the application's thread,
        // windows that are not widgets included. Those pass through here, so the cast to QWidget
        // below holds. The type is tested first because only a key event may be cast to QKeyEvent.
        if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_F1 &&
            Watched->isWidgetType()) {
            QWidget* w = QApplication::focusWidget();
            if (!w) w = static_cast<QWidget*>(Watched);
            if (int c = HelpContextFor(w)) {
                // Guarded separately, so the key still counts as consumed when Show fails. With no
                // context found, F1 travels on to the widget as usual.
                Guarded([&] { FShow(c); });
                return true;
            }
        }
        return false;
    }

private:
    std::function<void(int)> FShow;
};

}  // namespace

void InstallHelpKey(std::function<void(int)> Show) {
    // The application owns the filter and deletes it, so a QApplication must exist before this
    // call. A second call adds a further filter and does not replace the first.
    auto* filter = new THelpKeyFilter(std::move(Show));
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace forms
