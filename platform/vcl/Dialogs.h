// The user-facing calls of the headless layer. Every prompt and message goes
// through one dialogs interface and every wait or cursor change through the
// application hooks; the programs bind both to Qt, tests to recorders, so
// nothing modal ever blocks a test.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vcl {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
using TMsgDlgButtons = unsigned;
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum TCursor { crDefault = 0, crHourGlass = -11 };

// A file-open or file-save dialog: what it shows on entry, the chosen path on exit.
struct TFileDialog {
    enum TKind { Open, Save };
    TKind Kind = Open;
    std::string Title;
    std::string Filter;  // "All Files|*.*": caption and pattern pairs
    std::string DefaultExt;
    std::string InitialDir;        // the folder shown first
    std::string FileName;          // in: the name filled in; out: the full chosen path
    bool MustExist = false;        // open: the file and its path must exist
    bool PromptOverwrite = false;  // save: asks before replacing a file
    bool PromptCreate = false;     // save: asks before creating a new file
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A box captioned with the application title and an OK button.
    virtual void ShowMessage(const std::string& Text) = 0;
    virtual int MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) = 0;
    // False when the user cancels; Value holds the default on entry, the answer on exit.
    // MaxBytes > 0: the box's edit takes no more bytes of UTF-8 than that.
    virtual bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value,
                            int MaxBytes) = 0;
    // False when the user cancels. A binding without dialogs cancels.
    virtual bool ExecuteFileDialog(TFileDialog& /*Dialog*/) { return false; }
    // A folder picker that confirms only folders of the file system, opening
    // with Folder selected (when not empty); on true Folder holds the choice.
    virtual bool BrowseForFolder(const std::string& /*Title*/, std::string& /*Folder*/) { return false; }
};

// What an unattended run answers: messages are recorded, questions take their
// default (No, Cancel) so that nothing destructive happens without a person.
class TRecordingDialogs : public IDialogs {
public:
    void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
    int MessageDlg(const std::string& Text, TMsgDlgType, TMsgDlgButtons Buttons) override;
    // A scripted answer is taken as if typed: what would not fit the edit is not there.
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, int MaxBytes) override;
    bool ExecuteFileDialog(TFileDialog& Dialog) override;
    bool BrowseForFolder(const std::string& Title, std::string& Folder) override;

    std::vector<std::string> Messages;       // every text shown, in order (questions too)
    std::vector<std::string> InputCaptions;  // the caption of every InputQuery, in order
    std::vector<TFileDialog> FileDialogs;    // every file dialog as it was asked for
    std::vector<std::string> FolderStarts;   // the folder every picker opened with
    // Scripted answers to the file dialogs and the folder picker, used first
    // to last: a path chosen, or "\x1b" (also when none is left) for cancel.
    std::vector<std::string> FileAnswers;
    std::vector<std::string> FolderAnswers;
    std::vector<int> Answers;               // scripted answers to MessageDlg, used first to last
    std::vector<std::string> InputAnswers;  // scripted answers to InputQuery; "\x1b" cancels
};

// The dialogs in force; never null. Tests and programs install their own.
IDialogs& Dialogs();
void SetDialogs(IDialogs* d);  // null restores the recording default

inline void ShowMessage(const std::string& Text) { Dialogs().ShowMessage(Text); }
inline int MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
    return Dialogs().MessageDlg(Text, Type, Buttons);
}
inline bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value, int MaxBytes = 0) {
    return Dialogs().InputQuery(Caption, Prompt, Value, MaxBytes);
}

// Application hooks: pumping pending events in long loops, and the busy cursor.
struct TApplicationHooks {
    std::function<void()> ProcessMessages;
    std::function<void(TCursor)> SetCursor;
};
TApplicationHooks& ApplicationHooks();
void ProcessMessages();
void SetScreenCursor(TCursor c);

// Shows the hourglass for the lifetime of the object, also when an error leaves the scope.
class TBusyCursor {
public:
    TBusyCursor() { SetScreenCursor(crHourGlass); }
    ~TBusyCursor() { SetScreenCursor(crDefault); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace vcl
