#include "vcl/Dialogs.h"

namespace vcl {

int TRecordingDialogs::MessageDlg(const std::string& Text, TMsgDlgType, TMsgDlgButtons Buttons) {
    Messages.push_back(Text);
    if (!Answers.empty()) {
        int a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
    }
    // Yes, No and Cancel together (1 + 2 + 8 = 11) give mrNo; Yes alone gives mrOk.
    if (Buttons & mbNo) return mrNo;
    if (Buttons & mbCancel) return mrCancel;
    return mrOk;
}

bool TRecordingDialogs::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value,
                                   int MaxBytes) {
    Messages.push_back(Prompt);
    InputCaptions.push_back(Caption);
    if (InputAnswers.empty()) return false;
    std::string a = InputAnswers.front();
    InputAnswers.erase(InputAnswers.begin());
    if (a == "\x1b") return false;
    if (MaxBytes > 0 && a.size() > size_t(MaxBytes)) {
        // Typing stops at the last whole character that fits.
        size_t cut = size_t(MaxBytes);
        while (cut > 0 && (static_cast<unsigned char>(a[cut]) & 0xC0) == 0x80) --cut;
        a.resize(cut);
    }
    Value = a;
    return true;
}

// The next scripted answer; cancel when none is left.
static bool NextAnswer(std::vector<std::string>& Answers, std::string& Out) {
    if (Answers.empty()) return false;
    std::string a = Answers.front();
    Answers.erase(Answers.begin());
    if (a == "\x1b") return false;
    Out = a;
    return true;
}

bool TRecordingDialogs::ExecuteFileDialog(TFileDialog& Dialog) {
    // Copied before NextAnswer overwrites FileName, so the record keeps the proposed name.
    FileDialogs.push_back(Dialog);
    return NextAnswer(FileAnswers, Dialog.FileName);
}

bool TRecordingDialogs::BrowseForFolder(const std::string& /*Title*/, std::string& Folder) {
    FolderStarts.push_back(Folder);
    return NextAnswer(FolderAnswers, Folder);
}

static TRecordingDialogs& DefaultDialogs() {
    static TRecordingDialogs d;
    return d;
}

// Not owned: the installer keeps the object alive until it is replaced.
static IDialogs* gDialogs = nullptr;

IDialogs& Dialogs() { return gDialogs ? *gDialogs : DefaultDialogs(); }
void SetDialogs(IDialogs* d) { gDialogs = d; }

TApplicationHooks& ApplicationHooks() {
    static TApplicationHooks h;
    return h;
}

void ProcessMessages() {
    // Calling an empty std::function throws, so an unbound hook is skipped.
    if (auto& f = ApplicationHooks().ProcessMessages) f();
}

void SetScreenCursor(TCursor c) {
    if (auto& f = ApplicationHooks().SetCursor) f(c);
}

}  // namespace vcl
