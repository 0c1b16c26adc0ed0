// The window frame: regions, the left side with the preview mock-up, the
// menus, the layout pass and the mock-up rules.
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include "forms/Forms.h"
#include "MockupShape.h"
#include "Unit2Wire.h"

namespace {

// The design's client area; the window never gets smaller.
constexpr int MinClientWidth = 592;
constexpr int MinClientHeight = 374;
// Fixed width of the right-hand column with the tabs and the convert button; Panel1 on the left
// takes what remains, 592 - 370 = 222 at the minimum size.
constexpr int SettingsWidth = 370;

constexpr const char* MockupHint = "Previews the published document.";

QWidget* Panel(QWidget* Parent, const char* Name) {
    auto* p = new QWidget(Parent);
    p->setObjectName(Name);
    return p;
}

// The label is sized to its text and font at the moment of the call, so a caller that changes the
// font afterwards has to call adjustSize again.
QLabel* Label(QWidget* Parent, const char* Name, const char* Text, int Left, int Top) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(Name);
    l->move(Left, Top);
    l->adjustSize();
    return l;
}

// The mock-up's little pictures: stylised bars and buttons of the web page.
QPixmap Buttons(int Width, int Count, QColor Colour) {
    QPixmap pm(Width, 5);
    // A new QPixmap has undefined contents, so it is cleared before the painter draws on it; the
    // gaps between the squares then let the toolbar show through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Squares of 5 pixels at a step of 6, so Width has to be Count * 6 - 1 to hold them exactly:
    // 11 for two, 17 for three.
    for (int i = 0; i < Count; ++i) p.fillRect(i * 6, 0, 5, 5, Colour);
    return pm;
}

QPixmap PageNumbers() {
    QPixmap pm(17, 5);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (int x = 0; x < 17; x += 4) p.fillRect(x, 0, 2, 5, QColor(0, 0, 160));
    return pm;
}

QPixmap HomePicture() {
    QPixmap pm(7, 5);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0, 96, 0));
    p.drawLine(0, 2, 3, 0);
    p.drawLine(3, 0, 6, 2);
    p.fillRect(1, 2, 5, 3, QColor(0, 96, 0));
    return pm;
}

QPixmap Logo() {
    QPixmap pm(25, 12);
    pm.fill(QColor(0, 0, 128));
    QPainter p(&pm);
    p.setPen(Qt::white);
    p.drawLine(3, 8, 8, 3);
    p.drawLine(8, 3, 13, 8);
    p.drawLine(13, 8, 21, 3);
    return pm;
}

// The label gets exactly the size of its pixmap, so the picture is shown unscaled; later layout
// code moves these labels but does not resize them.
QLabel* Picture(QWidget* Parent, const char* Name, const QPixmap& Pm, int Left, int Top) {
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    l->setPixmap(Pm);
    l->setGeometry(Left, Top, Pm.width(), Pm.height());
    l->setToolTip(MockupHint);
    return l;
}

// The convert button's picture: the action written out with an arrow, as the
// button carries no caption of its own.
QIcon ConvertGlyph(const QFont& Font) {
    QFontMetrics fm(Font);
    const QString text = "Convert to HTML";
    // The 16 extra pixels hold the arrow. With a text 90 wide, w is 106: the text gets 0 to 92 and
    // the arrow runs from 94 to 102, so the two cannot overlap.
    const int w = fm.horizontalAdvance(text) + 16, h = fm.height();
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(Font);
    // The colour is read once and painted into the pixmap, so a later change of palette does not
    // reach the picture.
    p.setPen(QApplication::palette().color(QPalette::ButtonText));
    p.drawText(QRect(0, 0, w - 14, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    p.setBrush(QColor(0, 128, 0));
    p.setPen(Qt::NoPen);
    const int cy = h / 2;
    const QPoint arrow[] = {QPoint(w - 12, cy - 4), QPoint(w - 4, cy), QPoint(w - 12, cy + 4)};
    p.drawPolygon(arrow, 3);
    return QIcon(pm);
}

}  // namespace

void TMainForm::BuildWindow() {
    setObjectName("MainForm");
    setWindowTitle("Paperlark");
    setFont(forms::DialogFont());
    setWindowIcon(QIcon(Logo()));
    Client = new QWidget(this);
    Client->setObjectName("Client");
    Client->setAutoFillBackground(true);
    Client->setMinimumSize(MinClientWidth, MinClientHeight);
    setCentralWidget(Client);

    Panel3 = Panel(Client, "Panel3");
    auto* bevel = new QFrame(Panel3);
    bevel->setObjectName("Bevel2");
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(0, 0, 4000, 2);
    Panel6 = Panel(Client, "Panel6");
    Panel4 = Panel(Panel6, "Panel4");
    Panel1 = Panel(Client, "Panel1");
    forms::SetHelpContext(Panel1, 15);
    Panel5 = Panel(Panel1, "Panel5");
    forms::SetHelpContext(Panel5, 15);
    Panel2 = Panel(Client, "Panel2");
    StatusBar = new QStatusBar(Client);
    StatusBar->setObjectName("StatusBar");
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setObjectName("StatusPanel0");
    StatusPanel0->setFixedWidth(200);
    StatusPanel1 = new QLabel(StatusBar);
    StatusPanel1->setObjectName("StatusPanel1");
    StatusPanel1->setFixedWidth(50);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1);

    BuildMenus();
    BuildLeftSide();
    BuildTabs();
    // The mock-up starts as the Page tab's design values say: a configuration
    // that leaves a box as it was runs no rule for it.
    PageOptionCheckBoxClick();

    RefreshButton = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), "Refresh Preview", Panel4);
    RefreshButton->setObjectName("RefreshButton");
    RefreshButton->setGeometry(8, 3, 121, 23);
    RefreshButton->setToolTip("Click here to update the preview picture to the left.");
    Wire(RefreshButton, &QPushButton::clicked, &TMainForm::RefreshButtonClick);
    ConvertButton = new QPushButton(Panel4);
    ConvertButton->setObjectName("ConvertButton");
    ConvertButton->setIcon(ConvertGlyph(font()));
    ConvertButton->setIconSize(ConvertButton->icon().availableSizes().value(0));
    ConvertButton->setGeometry(SettingsWidth - 138, 3, 137, 23);
    ConvertButton->setToolTip(
        "Click this button to convert your document to HTML using the settings you have provided. Change the "
        "settings using the tabs above. To FTP publish your document click the File menu and select FTP Publish.");
    forms::SetHelpContext(ConvertButton, 10);
    Wire(ConvertButton, &QPushButton::clicked, &TMainForm::ConvertAllDocuments);

    Client->installEventFilter(this);
    Client->resize(MinClientWidth, MinClientHeight);
    AlignRegions();
    // The factory size: the design's client area under the menu bar.
    resize(MinClientWidth, MinClientHeight + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TMainForm::BuildMenus() {
    // Adds one entry and connects it if a handler is given; a null handler leaves the entry
    // without action. The QAction is returned for callers that need to keep it.
    auto item = [this](QMenu* Menu, const char* Name, const char* Caption, void (TMainForm::*Handler)()) {
        QAction* a = Menu->addAction(Caption);
        a->setObjectName(Name);
        if (Handler) Wire(a, &QAction::triggered, Handler);
        return a;
    };
    auto separator = [](QMenu* Menu, const char* Name) { Menu->addSeparator()->setObjectName(Name); };

    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("File1");
    FTPPublishItem = item(file, "FTPPublishItem", "FTP Publish...", &TMainForm::FTPPublishItemClick);
    FTPPublishItem->setEnabled(false);
    item(file, "ConverttoHTMLItem", "&Convert to HTML...", &TMainForm::ConvertAllPagesItemClick);
    separator(file, "N1");
    item(file, "ExitItem", "E&xit", &TMainForm::ExitItemClick);

    Projects = bar->addMenu("&Project");
    Projects->setObjectName("Projects");
    item(Projects, "SaveConfigItem", "&Save...", &TMainForm::SaveConfigItemClick);
    item(Projects, "RestoreDefaultConfigItem", "&Restore Default", &TMainForm::RestoreDefaultConfigItemClick);
    // QMenu hides a separator at the end of a menu by default, so this one shows only once an
    // entry follows it.
    separator(Projects, "N4");

    QMenu* help = bar->addMenu("&Help");
    help->setObjectName("Help1");
    item(help, "ContentsItem", "&Contents", &TMainForm::ContentsItemClick);
    item(help, "QuickStartTutorial1", "Quick Start &Tutorial", &TMainForm::QuickStartTutorial1Click);
    item(help, "FrequentlyAskedQuestions1", "Frequently Asked &Questions", &TMainForm::FrequentlyAskedQuestions1Click);
    separator(help, "N2");
    item(help, "PaperlarkHomepageItem", "Paperlark Home&page", &TMainForm::PaperlarkHomepageItemClick);
    separator(help, "N3");
    item(help, "AboutItem", "&About...", &TMainForm::AboutItemClick);

    // This menu is not on the menu bar. Its conversion and FTP entries run the same handlers as
    // the File menu, so a change to one of those handlers affects both places.
    ConvertPopupMenu = new QMenu(this);
    ConvertPopupMenu->setObjectName("ConvertPopupMenu");
    item(ConvertPopupMenu, "PreviewCurrentPageItem", "&Preview Current Page...",
         &TMainForm::PreviewCurrentPageItemClick);
    item(ConvertPopupMenu, "ConvertAllPagesItem", "&Convert All Pages...", &TMainForm::ConvertAllPagesItemClick);
    separator(ConvertPopupMenu, "N5");
    item(ConvertPopupMenu, "FTPPublish1", "FTP Publish...", &TMainForm::FTPPublishItemClick);
}

void TMainForm::BuildLeftSide() {
    Label1 = Label(Panel1, "Label1", "Page preview", 8, 3);
    // The font is copied, changed and set back, and the label is measured again because bold text
    // is wider. The copy is also the base of the underlined heading below.
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->adjustSize();
    Label1->setToolTip(
        "Previes of the published document. Click \"Convert to HTML\" to view either a preview or to convert all "
        "pages.");
    ThumbPanel = Panel(Panel1, "ThumbPanel");
    ThumbPanel->setGeometry(8, 19, 203, 235);
    BuildMockup();

    Label9 = Label(Panel5, "Label9", "Statistics", 8, 8);
    QFont heading = bold;
    heading.setUnderline(true);
    Label9->setFont(heading);
    Label9->adjustSize();
    PagesLabel = Label(Panel5, "PagesLabel", "Page 1 of 1", 16, 25);
    SizeLabel = Label(Panel5, "SizeLabel", "Converted size 0 KB", 16, 41);
    PercentageLabel = Label(Panel5, "PercentageLabel", "0 x 0 (100%)", 16, 58);
    // These texts change while the labels were sized to their first wording; the fixed width of
    // 190 keeps a longer text such as a three-digit page count from being cut off.
    for (QLabel* l : {PagesLabel, SizeLabel, PercentageLabel}) l->resize(190, l->height());

    struct Nav {
        // Address of the form's own button member, so that the loop below can store each new
        // button in it.
        QToolButton** Button;
        const char* Name;
        QStyle::StandardPixmap Icon;
        const char* Hint;
        int Left;
        void (TMainForm::*Handler)();
    };
    const Nav navs[] = {
        {&HomeButton, "HomeButton", QStyle::SP_MediaSkipBackward, "Go to the first page of this document.", 112,
         &TMainForm::HomeButtonClick},
        {&BackButton, "BackButton", QStyle::SP_MediaSeekBackward, "Go to the previous page of this document.", 136,
         &TMainForm::BackButtonClick},
        {&NextButton, "NextButton", QStyle::SP_MediaSeekForward, "Go to the next page of this document.", 160,
         &TMainForm::NextButtonClick},
        {&EndButton, "EndButton", QStyle::SP_MediaSkipForward, "Go to the last page of this document.", 184,
         &TMainForm::EndButtonClick},
    };
    for (const Nav& n : navs) {
        auto* b = new QToolButton(Panel5);
        b->setObjectName(n.Name);
        b->setIcon(style()->standardIcon(n.Icon));
        // The buttons are 25 wide at a step of 24, so neighbours share a border pixel. The last
        // ends at 209, inside the 222 pixels that Panel5 has at the minimum size.
        b->setGeometry(n.Left, 5, 25, 25);
        b->setToolTip(n.Hint);
        forms::SetHelpContext(b, 15);
        Wire(b, &QToolButton::clicked, n.Handler);
        *n.Button = b;
    }
}

// The order of creation is the stacking order, as later siblings lie on top: the white backdrop
// first, the page image over the border shape, the small pictures over the toolbar. Creating a
// shape later would hide what it covers.
void TMainForm::BuildMockup() {
    ThumbBorderShape = new TShape(ThumbPanel, Qt::white, Qt::black, 1);
    ThumbBorderShape->setObjectName("ThumbBorderShape");
    ThumbBorderShape->setGeometry(0, 0, 203, 235);
    BorderShape = new TShape(ThumbPanel, Qt::white, Qt::black, 2);
    BorderShape->setObjectName("BorderShape");
    BorderShape->setGeometry(9, 20, 185, 198);
    ThumbImage = new QLabel(ThumbPanel);
    ThumbImage->setObjectName("ThumbImage");
    // Two pixels inside BorderShape on every side, the width of its pen, so the image does not
    // cover the border. FormResize keeps this inset.
    ThumbImage->setGeometry(11, 22, 181, 194);
    // The preview is stretched to the label in both directions, without keeping its proportions.
    ThumbImage->setScaledContents(true);
    PublishedImage = Picture(ThumbPanel, "PublishedImage", Logo(), 10, 220);
    ToolbarShape = new TShape(ThumbPanel, QColor(0xC0, 0xC0, 0xC0), QColor(0xC0, 0xC0, 0xC0), 0);
    ToolbarShape->setObjectName("ToolbarShape");
    ToolbarShape->setGeometry(0, 2, 203, 17);
    NavBarBottomImage = Picture(ThumbPanel, "NavBarBottomImage", Buttons(17, 3, QColor(64, 64, 64)), 176, 220);
    // The top row leaves 5 pixels between pictures: 10 to 21, page numbers 26 to 43, right buttons
    // 48 to 59, home at 64. PageOptionCheckBoxClick relies on these positions when it closes up
    // the row.
    ButtonsLeftImage = Picture(ThumbPanel, "ButtonsLeftImage", Buttons(11, 2, QColor(64, 64, 64)), 10, 8);
    ButtonsRightImage = Picture(ThumbPanel, "ButtonsRightImage", Buttons(11, 2, QColor(64, 64, 64)), 48, 8);
    PageNumbersImage = Picture(ThumbPanel, "PageNumbersImage", PageNumbers(), 26, 8);
    HomeButtonImage = Picture(ThumbPanel, "HomeButtonImage", HomePicture(), 64, 8);
    for (QWidget* w : {static_cast<QWidget*>(ThumbBorderShape), static_cast<QWidget*>(BorderShape),
                       static_cast<QWidget*>(ThumbImage), static_cast<QWidget*>(ToolbarShape)})
        w->setToolTip(MockupHint);
}

// What the class library's alignment does on every resize: the regions follow
// the client area. Never locked, unlike the layout pass.
void TMainForm::AlignRegions() {
    const int w = Client->width(), h = Client->height();
    Panel3->setGeometry(0, 0, w, 5);
    StatusBar->setGeometry(0, h - 19, w, 19);
    Panel2->setGeometry(0, h - 20, w, 1);
    // The height left between the 5 pixels at the top and the 20 of status bar and dividing line.
    // For a client area of 592 x 374 it is 349: the tabs get 322, Panel4 starts at 322 and Panel5
    // at 254, each counted within its parent panel.
    const int middle = h - 5 - 20;
    Panel6->setGeometry(w - SettingsWidth, 5, SettingsWidth, middle);
    Panel4->setGeometry(0, middle - 27, SettingsWidth, 27);
    PageControl1->setGeometry(0, 0, SettingsWidth, middle - 27);
    Panel1->setGeometry(0, 5, w - SettingsWidth, middle);
    Panel5->setGeometry(0, middle - 95, w - SettingsWidth, 95);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Client && Event->type() == QEvent::Resize) {
        // The regions come first because FormResize derives its sizes from the panels set here.
        // They are aligned even while the layout pass is locked.
        AlignRegions();
        RunHandler([this] { FormResize(); });
    }
    // The event is passed on and not swallowed, so Client still handles its own resize.
    return QMainWindow::eventFilter(Watched, Event);
}

// Fits the contents of the regions to their new sizes. The offsets are those of the design
// geometry, so at the minimum size each widget lands where the builders put it.
void TMainForm::FormResize() {
    if (FLayoutLocked) return;
    // The client area's shortfall is added to the window's size, which keeps the menu bar's height
    // out of the sum: a client 580 wide gives dw = 12, and the window grows by 12.
    const int dw = std::max(0, MinClientWidth - Client->width());
    const int dh = std::max(0, MinClientHeight - Client->height());
    if (dw || dh) resize(width() + dw, height() + dh);
    ConvertButton->move(Panel4->width() - 138, ConvertButton->y());
    // At the minimum size this gives 222 - 19 = 203 by 349 - 114 = 235. As the panel starts at y =
    // 19, its lower edge meets the top of Panel5 at any height.
    ThumbPanel->resize(Panel1->width() - 19, Panel1->height() - 114);
    ThumbBorderShape->resize(ThumbPanel->size());
    ThumbImage->resize(ThumbPanel->width() - 22, ThumbPanel->height() - 41);
    BorderShape->resize(ThumbPanel->width() - 18, ThumbPanel->height() - 37);
    // Pictures at the bottom follow the lower edge, and the navigation one also the right edge.
    // Those in the top row stay put here, since PageOptionCheckBoxClick sets their places.
    PublishedImage->move(PublishedImage->x(), ThumbPanel->height() - 15);
    ToolbarShape->resize(ThumbPanel->width(), ToolbarShape->height());
    NavBarBottomImage->move(ThumbPanel->width() - 27, ThumbPanel->height() - 15);
    // A drag sends a layout pass per step; the refresh waits for the event
    // loop, so the passes of one frame share one and the last size has its own.
    ScheduleRefresh();
}

// Derives the whole mock-up from the check boxes and not from which box was clicked, so it can
// serve every box and be run again at any time with the same result.
void TMainForm::PageOptionCheckBoxClick() {
    const bool numbers = PageNumbersCheckBox->isChecked(), top = NavBarTopCheckBox->isChecked();
    BorderShape->setVisible(BorderCheckBox->isChecked());
    PublishedImage->setVisible(ConvertedByCheckBox->isChecked());
    ToolbarShape->setVisible(top);
    NavBarBottomImage->setVisible(NavBarBottomCheckBox->isChecked());
    ButtonsLeftImage->setVisible(top);
    ButtonsRightImage->setVisible(top);
    PageNumbersImage->setVisible(numbers);
    HomeButtonImage->setVisible(HomeLinkCheckBox->isChecked());
    // Without page numbers the right buttons move into their place at 26, so no gap is left in the
    // row.
    ButtonsRightImage->move(numbers ? 48 : 26, ButtonsRightImage->y());
    // With no toolbar the numbers move to the left edge, just above the page border at y = 20, and
    // the home picture follows at 10 + 17 + 5 = 32.
    if (numbers && !top) {
        PageNumbersImage->move(10, 14);
        HomeButtonImage->move(32, 14);
    } else {
        // Both places are set again because an earlier run may have moved them down. The home
        // picture goes to 64 behind the numbers, or to 48 when the row has closed up.
        PageNumbersImage->move(26, 8);
        HomeButtonImage->move(numbers ? 64 : 48, 8);
    }
}
