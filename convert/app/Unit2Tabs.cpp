// The four settings tabs, their small rules, and the settings record's
// mapping to the controls.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "forms/Forms.h"
#include "UFTP.h"
#include "UFactory.h"
#include "UGIFPage.h"
#include "Unit2Wire.h"
#include "vcl/SysUtils.h"

namespace {

// Field colours used as a signal: White marks an input the user may change, Silver one that is
// locked at the moment. Colour and lock are set separately, so code that changes one must change
// the other.
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Silver(0xC0, 0xC0, 0xC0);

// Works on a copy of the widget's palette and replaces only the Base role, the background of entry
// fields, so text and selection colours stay as they were.
void SetBackground(QWidget* W, const QColor& Colour) {
    QPalette p = W->palette();
    p.setColor(QPalette::Base, Colour);
    W->setPalette(p);
}

// Hands back the same pointer with its own type, so a control can be created, named and stored in
// a member in one expression. The object name is what findChild searches for; without a hint the
// tooltip is left untouched.
template <class W>
W* Named(W* Widget, const char* Name, const char* Hint = nullptr) {
    Widget->setObjectName(Name);
    if (Hint) Widget->setToolTip(Hint);
    return Widget;
}

// The label is created without a parent and gets one from the layout it is added to, so a caption
// that is never added to a layout would have no owner.
QLabel* Caption(const char* Name, const char* Text) { return Named(new QLabel(Text), Name); }

// An edit with its up-down: one spin box named as the up-down, its line edit
// named as the edit.
QSpinBox* UpDown(const char* EditName, const char* UpDownName, const char* Hint, int Min, int Max, int Step,
                 int Value) {
    auto* s = Named(new QSpinBox, UpDownName, Hint);
    // The range must come before the value: a new QSpinBox runs from 0 to 99, so a start value of
    // 100, as the scale has, would be cut to 99 if it were set first.
    s->setRange(Min, Max);
    s->setSingleStep(Step);
    s->setWrapping(false);
    s->setValue(Value);
    // Three digits (four for the pages) need no more, and the labels beside
    // them need the room.
    s->setMaximumWidth(Max >= 1000 ? 64 : 52);
    // The spin box creates its line edit itself as a child, so the edit can only be looked up and
    // renamed here, not constructed under the wanted name.
    if (auto* e = s->findChild<QLineEdit*>()) e->setObjectName(EditName);
    return s;
}

// Passing the widget to the constructor installs the layout on it, so whatever is added to the
// returned column becomes a child of W and is deleted with it.
QVBoxLayout* Column(QWidget* W) {
    auto* l = new QVBoxLayout(W);
    l->setContentsMargins(6, 4, 6, 4);
    l->setSpacing(2);
    return l;
}

// The width is taken from a minimum of ten characters and not from the longest entry, so a long
// caption, or one added later, cannot widen the tab.
QComboBox* List(const char* Name, const char* Hint) {
    auto* c = Named(new QComboBox, Name, Hint);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(10);
    return c;
}

}  // namespace

// Creates the controls that the handlers, GetSettings and ApplySettings use through their member
// pointers. Those pointers are mostly used without a null check, so this has to run before any of
// them.
void TMainForm::BuildTabs() {
    PageControl1 = Named(new QTabWidget(Panel6), "PageControl1");
    struct Tab {
        const char* Name;
        const char* Caption;
        int Help;
        // A pointer to a member function, so that the loop below can call each tab's builder on
        // this form with the page it has to fill.
        void (TMainForm::*Build)(QWidget*);
    };
    // The order of the rows is the order of the tabs on screen. A new tab needs a row here and a
    // builder with the same signature.
    const Tab tabs[] = {
        {"TabSheet3", "Image", 16, &TMainForm::BuildImageTab},
        {"TabSheet2", "Page", 17, &TMainForm::BuildPageTab},
        {"TabSheet4", "Template", 18, &TMainForm::BuildTemplateTab},
        {"TabSheet1", "Publish", 19, &TMainForm::BuildPublishTab},
    };
    for (const Tab& t : tabs) {
        // The page has no parent yet; addTab at the end of the loop body gives it to the tab
        // widget, which owns it from then on.
        auto* page = Named(new QWidget, t.Name);
        forms::SetHelpContext(page, t.Help);
        (this->*t.Build)(page);
        PageControl1->addTab(page, t.Caption);
    }
}

// The JPEG and GIF choice, with a nested tab widget for each format's options, then rotation,
// paging and scale. Signals are connected last, so the start values set on the way run no handler.
void TMainForm::BuildImageTab(QWidget* Page) {
    QVBoxLayout* col = Column(Page);

    auto* image = Named(new QGroupBox(" Image "), "GroupBox1");
    auto* grid = new QGridLayout(image);
    grid->setContentsMargins(6, 2, 6, 4);
    grid->setVerticalSpacing(2);
    JPEGRadioButton =
        Named(new QRadioButton("JPEG"), "JPEGRadioButton",
              "JPEG can be loaded by all major browsers. Usually best for complex images and photographs.");
    // JPEG goes with the first tab of PageControl2, which is the one shown at the start, so button
    // and options agree before any click.
    JPEGRadioButton->setChecked(true);
    GIFRadioButton = Named(new QRadioButton("GIF"), "GIFRadioButton",
                           "GIF can be loaded by all major browsers. Usually best for text and line art.");
    SmoothingCheckBox =
        Named(new QCheckBox("Use Smoothing"), "SmoothingCheckBox",
              "Smooth rough edges on images and text. If you are scaling your document then this option "
              "will be check automatically.");
    grid->addWidget(JPEGRadioButton, 0, 0);
    grid->addWidget(GIFRadioButton, 0, 1);
    grid->addWidget(SmoothingCheckBox, 0, 2);

    // The two pages are kept in members because JPEGRadioButtonClick selects them by widget, not
    // by position; the order of the tabs can change without touching it.
    PageControl2 = Named(new QTabWidget, "PageControl2");
    TabSheet7 = Named(new QWidget, "TabSheet7");
    {
        auto* g = new QGridLayout(TabSheet7);
        g->setContentsMargins(6, 2, 6, 2);
        g->setVerticalSpacing(1);
        const char* hint =
            "This figure sets the quality of the JPEG images. 100% is the best quality but also produces the largest "
            "file (usually 70% is a good setting though much lower quality JPEG images may be acceptable).";
        JPEGQualityUpDown = UpDown("JPEGQualityEdit", "JPEGQualityUpDown", hint, 0, 100, 1, 70);
        JPEGProgressiveCheckBox =
            Named(new QCheckBox("Progressive encoding"), "JPEGProgressiveCheckBox",
                  "JPEG progressive encoding usually results in smaller images which are faster to "
                  "load. They are slightly slower to create.");
        JPEGProgressiveCheckBox->setChecked(true);
        JPEGGrayscaleCheckBox = Named(new QCheckBox("Convert to gray-scale"), "JPEGGrayscaleCheckBox",
                                      "Convert your JPEG images to a grayscale instead of color.");
        g->addWidget(Caption("Label2", "Quality (%)"), 0, 0);
        g->addWidget(JPEGQualityUpDown, 0, 1);
        g->addWidget(JPEGProgressiveCheckBox, 0, 2);
        g->addWidget(JPEGGrayscaleCheckBox, 1, 2);
        g->setColumnStretch(3, 1);
        g->setRowStretch(2, 1);
    }
    TabSheet6 = Named(new QWidget, "TabSheet6");
    {
        auto* g = new QGridLayout(TabSheet6);
        g->setContentsMargins(6, 2, 6, 2);
        g->setVerticalSpacing(1);
        GIFPaletteComboBox =
            List("GIFPaletteComboBox",
                 "The GIF palette to use. The Netscape palette is the standard if you want your images to "
                 "appear the same on all browsers on all platforms.");
        // An entry's position in this table is what GetSettings stores as GIFPalette. Reordering
        // the table would make existing records select a different palette; the dithering list
        // works the same way.
        for (const TGIFListItem& i : GIFPaletteItems) GIFPaletteComboBox->addItem(i.Caption);
        // Has to follow the filling of the list, as an index can only be selected once its entry
        // exists.
        GIFPaletteComboBox->setCurrentIndex(FactoryGIFPalette);
        GIFDitheringComboBox =
            List("GIFDitheringComboBox",
                 "Use this setting to reduce the amount of colors used within your images. Settings will "
                 "vary from document to document.");
        for (const TGIFListItem& i : GIFDitheringItems) GIFDitheringComboBox->addItem(i.Caption);
        GIFDitheringComboBox->setCurrentIndex(FactoryGIFDithering);
        // Each caption above its list: beside it, the longest items would be
        // cut, as the tab is no wider than the design's.
        g->addWidget(Caption("Label10", "Palette"), 0, 0);
        g->addWidget(GIFPaletteComboBox, 1, 0);
        g->addWidget(Caption("Label11", "Dithering"), 2, 0);
        g->addWidget(GIFDitheringComboBox, 3, 0);
        g->setColumnStretch(0, 1);
    }
    PageControl2->addTab(TabSheet7, "JPEG Options");
    PageControl2->addTab(TabSheet6, "GIF Options");
    // Row 1, column 0, one row high and four columns wide: the options lie under both format
    // buttons, the smoothing box and the empty stretching column 3.
    grid->addWidget(PageControl2, 1, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    col->addWidget(image);

    auto* row = new QHBoxLayout;
    auto* rotate = Named(new QGroupBox(" Rotate Image "), "GroupBox2");
    {
        QVBoxLayout* r = Column(rotate);
        r->setSpacing(0);
        const char* hint = "Use this setting if your pages appear on their side or upside down.";
        // The caption is also the data. GetSettings and ApplySettings turn it into a number with
        // toInt, so it must stay a bare number: "90 deg" would read as 0. The member names play no
        // part; TwoSeventyRadioButton stores 90 and NinetyRadioButton stores 270.
        ZeroRadioButton = Named(new QRadioButton("0"), "ZeroRadioButton", hint);
        TwoSeventyRadioButton = Named(new QRadioButton("90"), "TwoSeventyRadioButton", hint);
        OneEightyRadioButton = Named(new QRadioButton("180"), "OneEightyRadioButton", hint);
        NinetyRadioButton = Named(new QRadioButton("270"), "NinetyRadioButton", hint);
        ZeroRadioButton->setChecked(true);
        // Through the layout the buttons become children of this group box. Radio buttons exclude
        // only their siblings, so choosing a rotation never clears the JPEG or GIF choice in the
        // other box.
        for (QRadioButton* b : {ZeroRadioButton, TwoSeventyRadioButton, OneEightyRadioButton, NinetyRadioButton})
            r->addWidget(b);
    }
    auto* generation = Named(new QGroupBox(" Web Page Generation "), "GroupBox3");
    {
        auto* g = new QGridLayout(generation);
        g->setContentsMargins(6, 2, 6, 4);
        g->setVerticalSpacing(4);
        NewWebPageUpDown =
            UpDown("NewWebPageEdit", "NewWebPageUpDown",
                   "The number of pages from your original document to be placed on each HTML page.", 1, 1000, 1, 1);
        // The arrows move in tens, but any whole number from 0 to 100 can be typed. A value other
        // than 100 also ticks and locks smoothing, see PercentageEditChange.
        PercentageUpDown =
            UpDown("PercentageEdit", "PercentageUpDown",
                   "Scale the output pages if they are too small or too large. (See the size measurements "
                   "underneath the preview to the left)",
                   0, 100, 10, 100);
        g->addWidget(Caption("Label5", "New web page every"), 0, 0);
        g->addWidget(NewWebPageUpDown, 0, 1);
        g->addWidget(Caption("Label6", "pages"), 0, 2);
        g->addWidget(Caption("Label8", "Scale"), 1, 0);
        g->addWidget(PercentageUpDown, 1, 1);
        g->addWidget(Caption("Label14", "%"), 1, 2);
        g->setRowStretch(2, 1);
    }
    // The rotation choices are short; the page and scale lines need the width.
    rotate->setFixedWidth(
        std::max(rotate->sizeHint().width(), rotate->fontMetrics().horizontalAdvance(rotate->title()) + 16));
    row->addWidget(rotate);
    row->addWidget(generation, 1);
    col->addLayout(row);
    // One box serves two commands: FTPPublishItemClick reads it too, and opens the first published
    // page after an upload that was not cancelled.
    BrowserPreviewCheckBox =
        Named(new QCheckBox("View document in browser after conversion"), "BrowserPreviewCheckBox",
              "Start your default web browser and view the document after conversion or FTP publishing.");
    col->addWidget(BrowserPreviewCheckBox);
    col->addStretch(1);

    // A change of format sends two toggled signals, one from the button that goes off and one from
    // the button that comes on. The test for On lets only the second through, so the handler runs
    // once per change.
    connect(JPEGRadioButton, &QRadioButton::toggled, this, [this](bool On) {
        if (On) RunHandler([this] { JPEGRadioButtonClick(); });
    });
    connect(GIFRadioButton, &QRadioButton::toggled, this, [this](bool On) {
        if (On) RunHandler([this] { JPEGRadioButtonClick(); });
    });
    Wire(JPEGQualityUpDown, &QSpinBox::textChanged, &TMainForm::JPEGQualityEditChange);
    Wire(PercentageUpDown, &QSpinBox::textChanged, &TMainForm::PercentageEditChange);
}

// The check boxes come from a table, one row each, so that creation, start tick and wiring are the
// same for all of them. Only the home link needs more: an address edit and a second handler.
void TMainForm::BuildPageTab(QWidget* Page) {
    QVBoxLayout* col = Column(Page);
    struct Box {
        // The address of the form's member, not its value: the members are not set when the table
        // is built, and the loop writes each new box through this pointer.
        QCheckBox** Box;
        const char* Name;
        const char* Caption;
        const char* Hint;
        bool Ticked;
    };
    const Box boxes[] = {
        {&PageNumbersCheckBox, "PageNumbersCheckBox", "Include page numbers",
         "Show page numbers in the converted document. (See the preview to the left)", true},
        {&NavBarTopCheckBox, "NavBarTopCheckBox", "Include navigation bar at top of page",
         "Show a navigation bar for moving through the pages in the converted document. (See the preview to the left)",
         true},
        {&ConvertedByCheckBox, "ConvertedByCheckBox", "Published by Paperlark",
         "Show Paperlark logo in the converted document. (See the preview to the left)", true},
        {&BorderCheckBox, "BorderCheckBox", "Dark border around page",
         "Show a dark border around each page in the converted document. (See the preview to the left)", true},
        {&NavBarBottomCheckBox, "NavBarBottomCheckBox", "Include back/top/next buttons at bottom of page",
         "Show back, top and next buttons at the bottom of each page in the converted document. (See the preview to "
         "the "
         "left)",
         true},
        {&HRCheckBox, "HRCheckBox", "Include Horizontal Rule (<HR> tag) between pages",
         "Show horizontal rules between pages in the converted document - especially useful if you have several pages "
         "of your document on one HTML page. (See the preview to the left)",
         true},
        {&HomeLinkCheckBox, "HomeLinkCheckBox", "Include home link (eg: https://www.example.com/)",
         "Show home button in the converted document. (See the preview to the left)", false},
    };
    // The order inside the loop matters: the start tick is set before the signal is wired, so it
    // runs no handler, and the member is filled before the wiring, so a handler finds its box.
    for (const Box& b : boxes) {
        auto* box = Named(new QCheckBox(b.Caption), b.Name, b.Hint);
        box->setChecked(b.Ticked);
        col->addWidget(box);
        *b.Box = box;
        Wire(box, &QCheckBox::toggled, &TMainForm::PageOptionCheckBoxClick);
    }
    HomeURLEdit =
        Named(new QLineEdit, "HomeURLEdit", "The web page the viewer is taken to upon clicking the home link.");
    forms::LimitBytes(HomeURLEdit, LongCountedCapacity - 1);
    // Sets by hand the state HomeLinkCheckBoxClick gives for an unticked box. The box starts
    // unticked and toggled is sent only on a change, so the handler would not do it at the start.
    HomeURLEdit->setReadOnly(true);
    SetBackground(HomeURLEdit, Silver);
    auto* indent = new QHBoxLayout;
    indent->addSpacing(18);
    indent->addWidget(HomeURLEdit);
    col->addLayout(indent);
    col->addStretch(1);
    // Without this the address could never be typed, and a ticked home link
    // would write an empty href.
    Wire(HomeLinkCheckBox, &QCheckBox::toggled, &TMainForm::HomeLinkCheckBoxClick);
}

// The list is created empty here. A saved TemplateIndex can therefore select something only after
// entries have been added.
void TMainForm::BuildTemplateTab(QWidget* Page) {
    QVBoxLayout* col = Column(Page);
    TemplateCheckBox =
        Named(new QCheckBox("Use template"), "TemplateCheckBox",
              "Embed the Paperlark output in a HTML template file. See help for more information on templates.");
    TemplateComboBox =
        List("TemplateComboBox", "Select a template to use or click Browse to add a template to the list.");
    // The list and its Browse button start locked to match the unticked box, the same state
    // TemplateCheckBoxClick sets later.
    TemplateComboBox->setEnabled(false);
    SetBackground(TemplateComboBox, Silver);
    TemplateBrowseButton = Named(new QPushButton("Browse..."), "TemplateBrowseButton",
                                 "Click the Browse button to add a template to the list.");
    TemplateBrowseButton->setEnabled(false);
    col->addWidget(TemplateCheckBox);
    auto* row = new QHBoxLayout;
    row->addWidget(TemplateComboBox, 1);
    row->addWidget(TemplateBrowseButton);
    col->addLayout(row);
    col->addWidget(Caption("Label7", "Note: Templates cannot be shown in Preview mode!"));
    col->addStretch(1);
    Wire(TemplateCheckBox, &QCheckBox::toggled, &TMainForm::TemplateCheckBoxClick);
    // QComboBox sends activated only for a choice by the user, not for setCurrentIndex, so
    // applying a record does not run this handler.
    Wire(TemplateComboBox, &QComboBox::activated, &TMainForm::TemplateComboBoxChange);
    Wire(TemplateBrowseButton, &QPushButton::clicked, &TMainForm::TemplateBrowseButtonClick);
}

// The output folder and file name, then the remote side: the FTP switch, a display of the chosen
// server and the web address. The login details are not here but in the FTP settings form.
void TMainForm::BuildPublishTab(QWidget* Page) {
    QVBoxLayout* col = Column(Page);
    col->addWidget(Caption("Label3", "Output folder:"));
    OutputFolderEdit = Named(new QLineEdit, "OutputFolderEdit",
                             "The location on your computer or network where you wish to save the converted document. "
                             "Click the Browse button to change this.");
    forms::LimitBytes(OutputFolderEdit, FolderTextCapacity - 1);
    OutputFolderBrowseButton = Named(new QPushButton("Browse..."), "OutputFolderBrowseButton",
                                     "Click to change the output folder for your published documents.");
    auto* row = new QHBoxLayout;
    row->addWidget(OutputFolderEdit, 1);
    row->addWidget(OutputFolderBrowseButton);
    col->addLayout(row);
    col->addWidget(Caption("Label4", "Filenames: (eg. MyDocument.htm)"));
    FilenameEdit = Named(new QLineEdit, "FilenameEdit",
                         "Published documents will be named whatever is in this box including a page number. (eg: "
                         "MyDocument.htm would produce files named MyDocument1.htm...MyDocument10.htm for a 10 page "
                         "document)");
    forms::LimitBytes(FilenameEdit, LongCountedCapacity - 1);
    col->addWidget(FilenameEdit);

    auto* remote = Named(new QGroupBox(" Remote Publishig "), "GroupBox4");
    QVBoxLayout* g = Column(remote);
    FTPCheckBox = Named(new QCheckBox("Publish to FTP server"), "FTPCheckBox",
                        "Check this if you wish to publish your converted documents to a remote FTP server.");
    FTPEdit =
        Named(new QLineEdit, "FTPEdit",
              "This is the FTP location your documents will be published to. Click the Settings button to change.");
    // This edit is only a display and stays read-only even with FTP ticked. Its text is the server
    // and the folder joined with nothing between them: "host" and "/docs" show as "host/docs".
    FTPEdit->setReadOnly(true);
    SetBackground(FTPEdit, Silver);
    FTPButton = Named(new QPushButton("Settings..."), "FTPButton",
                      "Click this button to change the location you wish to remotely publish your documents to.");
    // Matches the unticked FTP box; FTPCheckBoxClick enables the button when the box is ticked.
    FTPButton->setEnabled(false);
    WWWAddressEdit = Named(new QLineEdit, "WWWAddressEdit",
                           "The web address your documents will be visible from. (eg: https://www.example.com/docs/)");
    forms::LimitBytes(WWWAddressEdit, FolderTextCapacity - 1);
    g->addWidget(FTPCheckBox);
    auto* ftp = new QHBoxLayout;
    ftp->addWidget(FTPEdit, 1);
    ftp->addWidget(FTPButton);
    g->addLayout(ftp);
    // The example address is longer than the group is wide at the design size.
    QLabel* urlCaption = Caption("Label12", "Published location URL (eg. https://www.example.com/docs/)");
    urlCaption->setWordWrap(true);
    g->addWidget(urlCaption);
    g->addWidget(WWWAddressEdit);
    col->addWidget(remote);
    col->addStretch(1);

    Wire(OutputFolderBrowseButton, &QPushButton::clicked, &TMainForm::OutputFolderBrowseButtonClick);
    Wire(FTPCheckBox, &QCheckBox::toggled, &TMainForm::FTPCheckBoxClick);
    Wire(FTPButton, &QPushButton::clicked, &TMainForm::FTPButtonClick);
}

// Reads the buttons instead of relying on which one sent the signal, so ApplySettings can call it
// directly as well.
void TMainForm::JPEGRadioButtonClick() {
    if (JPEGRadioButton->isChecked()) PageControl2->setCurrentWidget(TabSheet7);
    if (GIFRadioButton->isChecked()) PageControl2->setCurrentWidget(TabSheet6);
}

void TMainForm::JPEGQualityEditChange() {}

// Scaling forces smoothing. Going from 100 to 90 ticks the box and disables it; going back to 100
// frees it again but leaves the tick, as the earlier choice is not remembered.
void TMainForm::PercentageEditChange() {
    const bool full = PercentageUpDown->value() == 100;
    if (!full) SmoothingCheckBox->setChecked(true);
    SmoothingCheckBox->setEnabled(full);
}

// Only the access changes. The selected template stays when the box is unticked, and GetSettings
// still records its index.
void TMainForm::TemplateCheckBoxClick() {
    const bool on = TemplateCheckBox->isChecked();
    TemplateComboBox->setEnabled(on);
    TemplateBrowseButton->setEnabled(on);
    SetBackground(TemplateComboBox, on ? White : Silver);
}

// Read-only instead of disabled, so the address stays in place and can still be selected and
// copied while the link is off.
void TMainForm::HomeLinkCheckBoxClick() {
    const bool on = HomeLinkCheckBox->isChecked();
    HomeURLEdit->setReadOnly(!on);
    SetBackground(HomeURLEdit, on ? White : Silver);
}

// Keeps the settings button and the publish command in step with the box. FTPPublishItem is used
// without a check, so it must exist before the box is first toggled.
void TMainForm::FTPCheckBoxClick() {
    const bool on = FTPCheckBox->isChecked();
    FTPButton->setEnabled(on);
    FTPPublishItem->setEnabled(on);
}

namespace {

// Applies an index from a record: one outside the list leaves no selection.
void SelectIndex(QComboBox* List, int Index) {
    // In a list of 5 entries, 4 selects the last one, while 5 or 255 gives -1, which QComboBox
    // takes as no selection.
    List->setCurrentIndex(Index >= 0 && Index < List->count() ? Index : -1);
}

std::string Text(const QLineEdit* Edit) { return forms::S(Edit->text()); }

}  // namespace

// The counterpart of ApplySettings: a new setting needs a line in both, or it is lost on the way
// out or the way back. It only reads the controls and changes nothing on the form.
TSettings TMainForm::GetSettings() const {
    TSettings s;
    s.UseJPEG = JPEGRadioButton->isChecked();
    // The narrowing casts rely on the spin box ranges: quality and scale end at 100 and fit a
    // byte, the page count ends at 1000 and fits 16 bits. Raising a range means checking its cast.
    s.JPEGQuality = static_cast<uint8_t>(JPEGQualityUpDown->value());
    s.JPEGProgressive = JPEGProgressiveCheckBox->isChecked();
    s.JPEGGrayscale = JPEGGrayscaleCheckBox->isChecked();
    // With nothing selected currentIndex is -1, which the cast turns into 255. SelectIndex takes
    // 255 back to no selection as long as the list has no more than 255 entries.
    s.GIFPalette = static_cast<uint8_t>(GIFPaletteComboBox->currentIndex());
    s.GIFDithering = static_cast<uint8_t>(GIFDitheringComboBox->currentIndex());
    s.Rotation = 0;
    for (QRadioButton* b : {ZeroRadioButton, TwoSeventyRadioButton, OneEightyRadioButton, NinetyRadioButton})
        if (b->isChecked()) {
            // The number comes from the caption, so the button showing 270 stores 270.
            s.Rotation = static_cast<uint16_t>(b->text().toInt());
            break;
        }
    s.Smoothing = SmoothingCheckBox->isChecked();
    s.PagesPerWebPage = static_cast<int16_t>(NewWebPageUpDown->value());
    s.ScalePercent = static_cast<uint8_t>(PercentageUpDown->value());
    s.ViewInBrowser = BrowserPreviewCheckBox->isChecked();
    s.PageNumbers = PageNumbersCheckBox->isChecked();
    s.DarkBorder = BorderCheckBox->isChecked();
    s.HorizontalRule = HRCheckBox->isChecked();
    s.NavBarTop = NavBarTopCheckBox->isChecked();
    s.NavBarBottom = NavBarBottomCheckBox->isChecked();
    s.PublishedBy = ConvertedByCheckBox->isChecked();
    s.HomeLink = HomeLinkCheckBox->isChecked();
    s.HomeURL = Text(HomeURLEdit);
    s.UseTemplate = TemplateCheckBox->isChecked();
    // A position in the list, not a template's name, so the record selects the same template only
    // while the list keeps its order.
    s.TemplateIndex = TemplateComboBox->currentIndex();
    s.OutputFolder = Text(OutputFolderEdit);
    s.FileName = Text(FilenameEdit);
    s.PublishToFTP = FTPCheckBox->isChecked();
    // Without the settings form the FTP fields keep whatever a new TSettings holds.
    if (const TFTPSettingsForm* f = FTPSettingsForm) {
        s.FTPServer = Text(f->FTPServerEdit);
        s.FTPFolder = Text(f->FTPFolderEdit);
        s.FTPUserName = Text(f->FTPUserNameEdit);
        s.FTPPassword = Text(f->FTPPasswordEdit);
        // Text that is not a number, an empty edit included, is recorded as 21, the standard FTP
        // control port.
        s.FTPPort = vcl::StrToIntDef(Text(f->FTPPortEdit), 21);
        s.FTPPassive = f->PassiveCheckBox->isChecked();
    }
    s.WebAddress = Text(WWWAddressEdit);
    return s;
}

// Setting the controls one by one sends their change signals while the form is still half old and
// half new. FUpdateLock is raised for that stretch, and the preview is refreshed after it.
void TMainForm::ApplySettings(const TSettings& s) {
    // The lock is a counter; it must come down again whatever goes wrong.
    struct TLock {
        // A reference, so the destructor lowers the form's own counter and not a copy of it. With
        // a counter, a nested use goes from 1 to 2 and back to 1, leaving the outer lock in force.
        int16_t& Lock;
        explicit TLock(int16_t& L) : Lock(L) { ++Lock; }
        ~TLock() { --Lock; }
    };
    {
        // Must be a named variable: a temporary would be destroyed at the end of this statement
        // and release the lock before the first control is set.
        TLock lock(FUpdateLock);
        (s.UseJPEG ? JPEGRadioButton : GIFRadioButton)->setChecked(true);
        // Called directly because ticking a button that is already ticked sends no signal, while
        // the user may have turned to the other format's options by hand.
        JPEGRadioButtonClick();
        // The spin boxes clamp to their ranges, so a damaged or hand-made record
        // never brings a quality, scale or page count the conversion cannot use.
        JPEGQualityUpDown->setValue(s.JPEGQuality);
        JPEGProgressiveCheckBox->setChecked(s.JPEGProgressive);
        JPEGGrayscaleCheckBox->setChecked(s.JPEGGrayscale);
        SelectIndex(GIFPaletteComboBox, s.GIFPalette);
        SelectIndex(GIFDitheringComboBox, s.GIFDithering);
        // A rotation that matches no caption, such as 45, ticks nothing and leaves the current
        // choice standing.
        for (QRadioButton* b : {ZeroRadioButton, TwoSeventyRadioButton, OneEightyRadioButton, NinetyRadioButton})
            if (b->text().toInt() == s.Rotation) b->setChecked(true);
        // Comes before the scale on purpose. With Smoothing false and ScalePercent 50 the box is
        // unticked here and ticked again by the scale's rule; the other way round, a scaled
        // document would end up without smoothing.
        SmoothingCheckBox->setChecked(s.Smoothing);
        // The low 16 bits are taken as a signed number, so 0xFFFF becomes -1, which the spin box
        // raises to its minimum of 1.
        NewWebPageUpDown->setValue(static_cast<int16_t>(s.PagesPerWebPage & 0xFFFF));
        PercentageUpDown->setValue(s.ScalePercent);
        // The scale's rule runs even when the position did not change, as the
        // smoothing field before it may have unticked the box.
        PercentageEditChange();
        BrowserPreviewCheckBox->setChecked(s.ViewInBrowser);
        PageNumbersCheckBox->setChecked(s.PageNumbers);
        BorderCheckBox->setChecked(s.DarkBorder);
        HRCheckBox->setChecked(s.HorizontalRule);
        NavBarTopCheckBox->setChecked(s.NavBarTop);
        NavBarBottomCheckBox->setChecked(s.NavBarBottom);
        ConvertedByCheckBox->setChecked(s.PublishedBy);
        HomeLinkCheckBox->setChecked(s.HomeLink);
        // Read-only stops typing, not setText, so the address is restored even when the record has
        // the home link off.
        HomeURLEdit->setText(forms::Q(s.HomeURL));
        TemplateCheckBox->setChecked(s.UseTemplate);
        // The template list has to be filled before this point; with an empty list any index ends
        // as no selection.
        SelectIndex(TemplateComboBox, s.TemplateIndex);
        OutputFolderEdit->setText(forms::Q(s.OutputFolder));
        FilenameEdit->setText(forms::Q(s.FileName));
        FTPCheckBox->setChecked(s.PublishToFTP);
        // Set explicitly because toggled is sent only on a change: if the box already had the
        // record's value, FTPCheckBoxClick would not run and the command could keep an outdated
        // state.
        FTPPublishItem->setEnabled(s.PublishToFTP);
        if (TFTPSettingsForm* f = FTPSettingsForm) {
            f->FTPServerEdit->setText(forms::Q(s.FTPServer));
            f->FTPFolderEdit->setText(forms::Q(s.FTPFolder));
            f->FTPUserNameEdit->setText(forms::Q(s.FTPUserName));
            f->FTPPasswordEdit->setText(forms::Q(s.FTPPassword));
            f->FTPPortEdit->setText(QString::number(s.FTPPort));
            f->PassiveCheckBox->setChecked(s.FTPPassive);
            if (!f->FTPServerEdit->text().isEmpty())
                FTPEdit->setText(f->FTPServerEdit->text() + f->FTPFolderEdit->text());
        }
        WWWAddressEdit->setText(forms::Q(s.WebAddress));
    }
    // Stands outside the inner block so that the lock has been released and every control already
    // holds its value from the record.
    RefreshPreview();
}
