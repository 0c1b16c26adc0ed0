// The conversion run: the print job (or its current page) to web pages in
// the output folder, with their page images and the stock images.
#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>

#include <cmath>
#include <string_view>
#include <vector>

#include "ConverterMessages.h"
#include "forms/Forms.h"
#include "UGlobal.h"
#include "UHtml.h"
#include "Unit2.h"
#include "vcl/Dialogs.h"
#include "vcl/SysUtils.h"

namespace {

// The stock images under the names the web pages give them: the pages are
// served from case-sensitive file systems and web servers, so the files must
// be spelt as the pages' links are.
// The extension of the pages when the name given has none.
constexpr std::string_view DefaultPageExtension = ".htm";

constexpr const char* AlwaysCopied[] = {"clearpixel.gif"};
constexpr const char* HomeImage = "Home.Gif";
constexpr const char* LogoImage = "SmallLogo.jpg";
constexpr const char* BarImages[] = {"Start.Gif", "End.Gif", "Back.Gif", "Forward.Gif", "Top.Gif"};

// A stock image the install folder lacks is left out; one that cannot be
// written (a full disk) is an error of the run, as for the pages.
void CopyStock(const std::string& From, const std::string& To, const char* Name) {
    if (!vcl::FileExists(From + Name)) return;
    CopyFileReplacing(From + Name, To + Name);
}

// Puts everything a run changes for the user back on every way out of it,
// also when an error ends it: the cursor and the status line once the run
// has shown itself busy, and the file name box (which holds the bare base
// name while the run goes on). A cancelled file name box changes nothing.
struct TRunScope {
    TMainForm& Form;
    bool& Flag;
    QLineEdit* Filename;
    std::string Restore;
    bool Busy = false;
    TRunScope(TMainForm& F, bool& Converting, QLineEdit* Edit) : Form(F), Flag(Converting), Filename(Edit) {
        Flag = true;
    }
    void ShowBusy() {
        Busy = true;
        vcl::SetScreenCursor(vcl::crHourGlass);
    }
    ~TRunScope() {
        Flag = false;
        if (Busy) {
            vcl::SetScreenCursor(vcl::crDefault);
            Form.SetStatus("");
        }
        if (!Restore.empty()) Filename->setText(forms::Q(Restore));
    }
};

}  // namespace

void TMainForm::ConvertAllDocuments() {
    // The menu opens at the mouse; without a pointer there is nowhere to put it.
    const QPoint at = QCursor::pos();
    if (at.x() < 0 && at.y() < 0) return;
    ConvertPopupMenu->popup(at);
}

void TMainForm::ConvertAllPagesItemClick() { ConvertDocument(BrowserPreviewCheckBox->isChecked(), false); }

void TMainForm::PreviewCurrentPageItemClick() { ConvertDocument(BrowserPreviewCheckBox->isChecked(), true); }

void TMainForm::CopyStockImages(const std::string& ImagesFolder) {
    const std::string from = GetImagesFolder();
    for (const char* name : AlwaysCopied) CopyStock(from, ImagesFolder, name);
    if (HomeLinkCheckBox->isChecked()) CopyStock(from, ImagesFolder, HomeImage);
    if (ConvertedByCheckBox->isChecked()) CopyStock(from, ImagesFolder, LogoImage);
    if (NavBarTopCheckBox->isChecked() || NavBarBottomCheckBox->isChecked())
        for (const char* name : BarImages) CopyStock(from, ImagesFolder, name);
}

void TMainForm::ConvertDocument(bool ViewInBrowser, bool CurrentPageOnly) {
    // A command given while a run pumps messages would start a second run on
    // the first one's half-set file name box: it is refused instead.
    if (FConverting) return;
    TRunScope scope(*this, FConverting, FilenameEdit);

    std::string name = forms::S(FilenameEdit->text());
    const bool empty = name.empty();
    // The name goes back into the file name box, whose record field holds
    // only so many bytes: what the box takes is what the record keeps.
    const int field = static_cast<int>(LongCountedCapacity) - 1;
    if (!vcl::InputQuery(empty ? msg::EnterFilenameCaption : msg::ConfirmFilenameCaption,
                         empty ? msg::EnterFilenamePrompt : msg::ConfirmFilenamePrompt, name, field))
        return;

    std::string extension = vcl::ExtractFileExt(name);
    const std::string base = name.substr(0, name.size() - extension.size());
    // With the extension a run adds, the name could no longer be kept whole.
    if (extension.empty() && base.size() + DefaultPageExtension.size() > size_t(field)) {
        vcl::ShowMessage(vcl::Format(msg::FileNameTooLong, field));
        return;
    }
    FExtension = extension;
    FilenameEdit->setText(forms::Q(base));
    if (FExtension.empty()) FExtension = DefaultPageExtension;
    scope.Restore = base + FExtension;
    // The pages and their images are named after the file part of the name, so
    // the links and the page opened must be too.
    const std::string file = vcl::ExtractFileName(base);

    const std::string out = forms::S(OutputFolderEdit->text());
    if (!vcl::DirectoryExists(out) && !vcl::CreateDir(out)) {
        vcl::ShowMessage(vcl::Format(msg::FolderError, out.c_str()));
        return;
    }
    const std::string images = out + "/Images/";
    if (!vcl::DirectoryExists(images)) vcl::CreateDir(images);

    scope.ShowBusy();
    // A configuration file can hold 0 pages per web page; one page each is the
    // nearest the up-down itself allows.
    int q = CurrentPageOnly ? 1 : std::max(1, NewWebPageUpDown->value());
    // The user can move through the pages while the run pumps messages: the
    // page converted, and opened at the end, is the one shown when it began.
    const int current = FCurrentPage;
    int s = CurrentPageOnly ? current : 1;
    int k = s;
    const int last = CurrentPageOnly ? current : PageCount();
    const int n = static_cast<int>(std::ceil(static_cast<double>(last) / q));
    std::string back, start;
    // The pages are opened from disk by a browser: a "#", "?" or "%" in the
    // name would end or change the path of a link that gave it as it stands.
    auto link = [&](int Number) { return "./" + UrlPathSegment(file + vcl::IntToStr(Number) + FExtension); };

    THtmlHost host;
    host.ReadOptions = [this] { return ReadHtmlOptions(); };
    host.ShowStatus = [this](const std::string& Text) { SetStatus(Text); };
    host.Convert = FConvert;
    while (s <= last) {
        std::string forward, end;
        if (n > 1 && k < n) {
            forward = link(k + 1);
            end = link(n);
        }
        if (s + q - 1 > last) q = last - s + 1;
        std::vector<std::string> paths;
        for (int i = 0; i < q && s + i <= last; ++i)
            paths.push_back((*FPageFiles)[(CurrentPageOnly ? current : s + i) - 1]);
        WriteHtmlPage(paths, s, k, n, back, forward, start, end, FExtension, host);
        vcl::ProcessMessages();
        back = link(k);
        start = link(1);
        s += q;
        ++k;
    }

    CopyStockImages(images);
    vcl::SetScreenCursor(vcl::crDefault);
    SetStatus("");
    FConverted = true;
    FConvertedLatest = true;
    if (ViewInBrowser)
        forms::OpenLocalFile(out + "/" + file + vcl::IntToStr(CurrentPageOnly ? current : 1) + FExtension);
}
