// The converter's main window: the page preview with its mock-up of the web
// page on the left, the settings tabs on the right, the menus and the status
// line. Its controls are the live settings the conversion reads.
//
// The code is split by area: Unit2.cpp (life cycle, handler guard, status),
// Unit2Window.cpp (frame, mock-up, menus, layout pass), Unit2Tabs.cpp (the
// settings tabs and the record <-> controls rules), Unit2Config.cpp (named
// configurations), Unit2Preview.cpp (the page preview and navigation),
// Unit2Convert.cpp (the conversion run), Unit2Templates.cpp (the template
// list), Unit2Help.cpp (folder picker, help, About), Unit2Publish.cpp (the
// FTP settings button and publishing).
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "UHtml.h"
#include "USettings.h"
#include "ics/FtpClient.h"
#include "vcl/Classes.h"
#include "win32/Mutex.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QWidget;
class TShape;
class TFolderBrowse;

// One entry of a local folder that publishing walks.
struct TUploadEntry {
    std::string Name;
    bool Directory = false;
    bool Link = false;  // a symbolic link
};

// True when a file of this name is listed again at the next start, in the
// Project menu or the template list: the listings skip hidden files, and a
// caption of blanks (any Unicode space) or with control characters or line
// breaks shows nothing a user could pick out.
bool ListableName(const std::string& File);

class TMainForm : public QMainWindow {
public:
    // Builds the controls and runs FormCreate. Credentials keeps the FTP
    // passwords of the configurations; it must outlive the window.
    explicit TMainForm(ICredentialStore* Credentials, QWidget* Parent = nullptr);
    ~TMainForm() override;  // FormDestroy

    // FormCreate asked for the program to end (another converter, no job).
    bool Terminated() const { return FTerminated; }
    // FormCreate ended in an error (told in a box); the program ends with it.
    bool StartFailed() const { return FStartFailed; }

    // The page list.
    int PageCount() const;
    int CurrentPage() const { return FCurrentPage; }
    int UpdateLock() const { return FUpdateLock; }
    bool LayoutLocked() const { return FLayoutLocked; }
    bool Converted() const { return FConverted; }
    bool ConvertedLatest() const { return FConvertedLatest; }
    // A conversion run is under way (its commands are refused meanwhile).
    bool Converting() const { return FConverting; }

    // The live settings as the conversion reads them, filled from the controls
    // at the moment of the call.
    TImageOptions ReadImageOptions() const;
    THtmlOptions ReadHtmlOptions() const;
    // The page image converter the preview and the run call; ConvertPageImage
    // unless a test puts another in its place.
    void SetPageConverter(TPageConverter Convert) { FConvert = std::move(Convert); }

    void SetStatus(const std::string& Text);

    // Named configurations.
    void LoadConfigurationMenu();
    void AddConfigurationItem(const std::string& Name);
    void LoadSettings(const std::string& Name);
    void SaveSettings(const std::string& Name);
    void ApplySettings(const TSettings& Settings);
    // The controls as a settings record, the password as the dialog holds it.
    TSettings GetSettings() const;

    // Runs an event handler: errors become a box, and a close asked for while
    // any handler runs waits until the outermost one has ended.
    void RunHandler(const std::function<void()>& Handler);

    // Handlers of the window frame and the settings tabs.
    void FormResize();
    void PageOptionCheckBoxClick();
    void JPEGRadioButtonClick();
    void JPEGQualityEditChange();
    void PercentageEditChange();
    void TemplateCheckBoxClick();
    void HomeLinkCheckBoxClick();
    void FTPCheckBoxClick();
    void SaveConfigItemClick();
    void RestoreDefaultConfigItemClick();
    void ConfigurationItemClick(QAction* Sender);
    void ExitItemClick();

    // Entry points whose work belongs to the preview, the conversion run, the
    // templates, help and FTP publishing.
    void RefreshPreview();
    void UpdateNavButtons();
    void NeedToUpdate();
    void HomeButtonClick();
    void BackButtonClick();
    void NextButtonClick();
    void EndButtonClick();
    void RefreshButtonClick();
    void ConvertAllDocuments();
    void ConvertAllPagesItemClick();
    void PreviewCurrentPageItemClick();
    void ConvertDocument(bool ViewInBrowser, bool CurrentPageOnly);
    void LoadTemplateList();
    void TemplateComboBoxChange();
    void TemplateBrowseButtonClick();
    void OutputFolderBrowseButtonClick();
    void ContentsItemClick();
    void QuickStartTutorial1Click();
    void FrequentlyAskedQuestions1Click();
    void PaperlarkHomepageItemClick();
    void AboutItemClick();
    void ShowHelpContext(int Context);
    void FTPButtonClick();
    void FTPPublishItemClick();

    // FTP publishing.
    bool UploadFolder(const std::string& Dir);
    bool UploadEntry(const std::string& Dir, const TUploadEntry& Entry);
    void DisablePublishActions();
    void EnablePublishActions();
    void CancelUpload();
    bool Uploading() const { return FUploading; }
    ics::TFtpClient& FtpClient() { return FFtpClient; }
    // Opens a web address as the shell's "open" verb does; tests record it.
    std::function<void(const std::string&)> OpenInBrowser;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();

    void BuildWindow();
    void BuildMenus();
    void BuildLeftSide();
    void BuildMockup();
    void BuildTabs();
    void BuildImageTab(QWidget* Page);
    void BuildPageTab(QWidget* Page);
    void BuildTemplateTab(QWidget* Page);
    void BuildPublishTab(QWidget* Page);
    void AlignRegions();
    void EmptyTemporaryFolder();
    // Asks for one preview refresh from the event loop: the layout passes of a
    // drag collapse into one, and the last size always gets its own.
    void ScheduleRefresh();
    void ShowPreview(vcl::TBitmap& Picture);
    void CopyStockImages(const std::string& ImagesFolder);
    // Connects a user's action to a handler run through RunHandler.
    template <class Signal, class Sender>
    void Wire(Sender* S, Signal Sig, void (TMainForm::*Handler)());

    ICredentialStore* FCredentials;
    win32::TNamedMutex FInstanceLock{"paperlrk"};
    bool FTerminated = false;
    bool FStartFailed = false;
    bool FPasswordRefusalTold = false;
    int FHandlerDepth = 0;
    bool FCloseDeferred = false;
    bool FClosed = false;

    // Private state of the window.
    std::string FExtension;
    std::unique_ptr<vcl::TStringList> FPageFiles;
    int32_t FCurrentPage = 1;
    bool FLayoutLocked = true;
    int16_t FUpdateLock = 1;
    int32_t FPageWidth = 0;
    int32_t FPageHeight = 0;
    uint32_t FConvertedSize = 0;
    bool FFirstShow = true;
    bool FConverted = false;
    bool FConvertedLatest = false;
    bool FUploading = false;
    bool FCancelUpload = false;
    // A CDUP failed: the remote folder is no longer known, so nothing more
    // of this walk may be sent.
    bool FWalkBroken = false;
    // The output folder and the folders the walk is inside, as real paths:
    // a linked folder is followed only when it stays below the first and
    // leads into none of the others.
    std::string FWalkRoot;
    std::vector<std::string> FWalkFolders;
    ics::TFtpClient FFtpClient;
    // Re-entry: a refresh asked for inside a refresh is run after it, once;
    // a conversion command inside a run is refused.
    bool FRefreshing = false;
    bool FRefreshPending = false;
    bool FRefreshAgain = false;
    bool FConverting = false;
    std::unique_ptr<TFolderBrowse> FolderBrowse;
    TPageConverter FConvert;

    // Regions.
    QWidget* Client = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel4 = nullptr;
    QWidget* Panel5 = nullptr;
    QWidget* Panel6 = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    // Left side.
    QLabel* Label1 = nullptr;
    QWidget* ThumbPanel = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* PagesLabel = nullptr;
    QLabel* SizeLabel = nullptr;
    QLabel* PercentageLabel = nullptr;
    QToolButton* HomeButton = nullptr;
    QToolButton* BackButton = nullptr;
    QToolButton* NextButton = nullptr;
    QToolButton* EndButton = nullptr;
    QPushButton* RefreshButton = nullptr;
    QPushButton* ConvertButton = nullptr;
    // Mock-up.
    TShape* ThumbBorderShape = nullptr;
    TShape* BorderShape = nullptr;
    QLabel* ThumbImage = nullptr;
    QLabel* PublishedImage = nullptr;
    TShape* ToolbarShape = nullptr;
    QLabel* NavBarBottomImage = nullptr;
    QLabel* ButtonsLeftImage = nullptr;
    QLabel* ButtonsRightImage = nullptr;
    QLabel* PageNumbersImage = nullptr;
    QLabel* HomeButtonImage = nullptr;
    // Menus.
    QMenu* Projects = nullptr;
    QAction* FTPPublishItem = nullptr;
    QMenu* ConvertPopupMenu = nullptr;
    // Settings tabs.
    QTabWidget* PageControl1 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet6 = nullptr;
    QWidget* TabSheet7 = nullptr;
    QRadioButton* JPEGRadioButton = nullptr;
    QRadioButton* GIFRadioButton = nullptr;
    QCheckBox* SmoothingCheckBox = nullptr;
    QSpinBox* JPEGQualityUpDown = nullptr;
    QCheckBox* JPEGProgressiveCheckBox = nullptr;
    QCheckBox* JPEGGrayscaleCheckBox = nullptr;
    QComboBox* GIFPaletteComboBox = nullptr;
    QComboBox* GIFDitheringComboBox = nullptr;
    QRadioButton* ZeroRadioButton = nullptr;
    QRadioButton* TwoSeventyRadioButton = nullptr;
    QRadioButton* OneEightyRadioButton = nullptr;
    QRadioButton* NinetyRadioButton = nullptr;
    QSpinBox* NewWebPageUpDown = nullptr;
    QSpinBox* PercentageUpDown = nullptr;
    QCheckBox* BrowserPreviewCheckBox = nullptr;
    QCheckBox* PageNumbersCheckBox = nullptr;
    QCheckBox* NavBarTopCheckBox = nullptr;
    QCheckBox* ConvertedByCheckBox = nullptr;
    QCheckBox* BorderCheckBox = nullptr;
    QCheckBox* NavBarBottomCheckBox = nullptr;
    QCheckBox* HRCheckBox = nullptr;
    QCheckBox* HomeLinkCheckBox = nullptr;
    QLineEdit* HomeURLEdit = nullptr;
    QCheckBox* TemplateCheckBox = nullptr;
    QComboBox* TemplateComboBox = nullptr;
    QPushButton* TemplateBrowseButton = nullptr;
    QLineEdit* OutputFolderEdit = nullptr;
    QPushButton* OutputFolderBrowseButton = nullptr;
    QLineEdit* FilenameEdit = nullptr;
    QCheckBox* FTPCheckBox = nullptr;
    QLineEdit* FTPEdit = nullptr;
    QPushButton* FTPButton = nullptr;
    QLineEdit* WWWAddressEdit = nullptr;
};
