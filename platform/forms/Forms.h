// The Qt bindings of the headless layer's user-facing calls: the dialogs
// interface, the application hooks, the one error guard around every event
// handler, and help contexts.
#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

#include <functional>
#include <string>

#include "vcl/Dialogs.h"

class QLineEdit;
class QWidget;

namespace forms {

// The caption of every box the program shows.
inline constexpr const char* ApplicationTitle = "Paperlark";

// Modal Qt boxes: OK boxes and questions captioned with the application
// title; Esc on a Yes/No question answers No.
class TQtDialogs : public vcl::IDialogs {
public:
    TQtDialogs() = default;
    // A program with another application title captions its boxes with it.
    explicit TQtDialogs(std::string Caption) : FCaption(std::move(Caption)) {}
    void ShowMessage(const std::string& Text) override;
    int MessageDlg(const std::string& Text, vcl::TMsgDlgType Type, vcl::TMsgDlgButtons Buttons) override;
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, int MaxBytes) override;
    bool ExecuteFileDialog(vcl::TFileDialog& Dialog) override;
    bool BrowseForFolder(const std::string& Title, std::string& Folder) override;

private:
    std::string FCaption = ApplicationTitle;
};

// The desktop's URL opener (QDesktopServices::openUrl), never a shell: a
// file is handed over as a file URL built from its path; a web address only
// when it is http or https (false, and nothing opened, otherwise).
bool OpenLocalFile(const std::string& Path);
bool OpenWebAddress(const std::string& Address);

// ProcessMessages pumps the Qt event loop; the screen cursor becomes the
// application's override cursor. Installed for the program's lifetime.
void BindApplicationHooks();
void UnbindApplicationHooks();

// Runs Handler; an exception it raises ends the handler there and its text
// is shown through the dialogs interface, never reaching the event loop.
void Guarded(const std::function<void()>& Handler) noexcept;

// A QApplication whose every event delivery runs inside the guard, as the
// last line of defence for a handler that was connected without it.
class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};

// Help contexts: a number kept on the widget. F1 asks for the context of the
// focused widget or, when it has none, of its nearest parent that has one.
void SetHelpContext(QWidget* Widget, int Context);
int HelpContext(const QWidget* Widget);     // 0 when none
int HelpContextFor(const QWidget* Widget);  // walks the parent chain; 0 when none
// Installs an application-wide F1 filter that calls Show with the context
// found for the focused widget (nothing when 0).
void InstallHelpKey(std::function<void(int)> Show);

// The font the forms' geometry was made for: the designer's 8-point dialog
// font was 11 pixels high; the desktop's sans family takes its place.
QFont DialogFont();

// An edit whose text goes into a field of Bytes bytes of UTF-8: it accepts
// typing and pasting only as long as the text still fits, so that what the
// user sees is what the field gives back. Text set from code is not cut.
void LimitBytes(QLineEdit* Edit, int Bytes);

// UTF-8 std::string <-> QString.
inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace forms
