// The converter's start-up and shutdown, the main window's frame and the
// settings tabs' rules, on the real window.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

#include <unistd.h>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "UGlobal.h"
#include "win32/Mutex.h"

namespace {

// One way to start the converter. A null Message means that no box may appear, and only then is
// Pages compared; the rows with a Message are the ones that do not run.
struct StartCase {
    const char* Name;
    bool OtherConverter;
    bool HasList;
    const char* List;  // "%" stands for the install folder's Temporary/
    bool Runs;
    const char* Message;
    int Pages;
};

// Every percent sign becomes the folder, with no way to escape one: with "/x/Temporary/",
// "%f_1.bmp" turns into "/x/Temporary/f_1.bmp".
std::string Expand(const std::string& Text, const std::string& Temporary) {
    std::string out;
    for (char c : Text) out += c == '%' ? Temporary : std::string(1, c);
    return out;
}

}  // namespace

TEST_F(AppTest, StartUpOutcomes) {
    // The first row has a usable list and is still refused, so the check for another converter
    // outranks the list. An empty inner line counts as a page, which is why that row expects 3
    // with two names. The last row shows that a lone CR and a lone LF each end a line.
    const StartCase cases[] = {
        {"another converter", true, true, "%f_1.bmp\r\n", false, msg::OtherInstance, 0},
        {"no page list", false, false, "", false, msg::Usage, 0},
        {"a page list without lines", false, true, "", false, msg::Usage, 0},
        {"three lines ended by CR LF", false, true, "%f_1.bmp\r\n%f_2.bmp\r\n%f_3.bmp\r\n", true, nullptr, 3},
        {"without the last CR LF", false, true, "%f_1.bmp\r\n%f_2.bmp\r\n%f_3.bmp", true, nullptr, 3},
        {"an empty inner line", false, true, "%f_1.bmp\r\n\r\n%f_3.bmp\r\n", true, nullptr, 3},
        {"CR and LF alone", false, true, "%f_1.bmp\r%f_2.bmp\n%f_3.bmp", true, nullptr, 3},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder.dialogs.Messages.clear();
        // The list of the row before would otherwise let "no page list" start; removing a file
        // that is not there is no error.
        std::filesystem::remove(Root + "Temporary/docfiles.dat");
        if (c.HasList) WritePageList(Expand(c.List, Root + "Temporary/"));
        // Declared in the loop, the mutex lasts for one row and outlives that row's windows. It is
        // acquired just in the row that plays the other converter.
        win32::TNamedMutex other("paperlrk", Root);
        if (c.OtherConverter) {
            ASSERT_TRUE(other.TryAcquire());
        }
        Create();
        EXPECT_EQ(Form().Terminated(), !c.Runs);
        if (c.Message) {
            // Comparing the whole vector also proves that a single box was shown.
            EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>{c.Message});
        } else {
            EXPECT_TRUE(Recorder.dialogs.Messages.empty());
            EXPECT_EQ(Form().PageCount(), c.Pages);
        }
        // The windows go before the list is looked for, so the check covers shutdown as well as
        // start-up.
        Windows.reset();
        // A refused start leaves the job's files alone.
        if (c.HasList) {
            EXPECT_TRUE(vcl::FileExists(Root + "Temporary/docfiles.dat"));
        }
    }
}

// The print job that started the converter hands its lock on; every start,
// refused or not, lets it go, so the next job is never kept waiting behind a
// box that tells the user to close the other converter.
TEST_F(AppTest, EveryStartLetsTheHandedOverJobLockGo) {
    struct Case {
        const char* Name;
        bool OtherConverter;
        bool HasList;
    };
    // Two refused starts, for different reasons, and one that runs: each path through start-up has
    // to release the lock by itself.
    const Case cases[] = {
        {"another converter", true, true},
        {"no page list", false, false},
        {"a job to show", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::filesystem::remove(Root + "Temporary/docfiles.dat");
        if (c.HasList) WriteThreePages();
        win32::TNamedMutex other("paperlrk", Root);
        if (c.OtherConverter) {
            ASSERT_TRUE(other.TryAcquire());
        }
        int handedOver = -1;
        {
            win32::TNamedMutex job(win32::kJobLock, Root);
            ASSERT_TRUE(job.TryAcquire());
            // The duplicate refers to the same open file as the mutex's own descriptor and stays
            // open when "job" goes out of scope. This stands in for a print job that has ended
            // after passing its lock on.
            handedOver = dup(job.Descriptor());
            ASSERT_GE(handedOver, 0);
            // The descriptor travels as decimal text in the environment, where start-up is
            // expected to find it and then remove the variable.
            setenv(win32::kJobLockVariable, std::to_string(handedOver).c_str(), 1);
        }
        Create();
        EXPECT_EQ(Form().Terminated(), c.OtherConverter || !c.HasList);
        EXPECT_EQ(std::getenv(win32::kJobLockVariable), nullptr);
        // A second mutex of the same name can be had only if the first lock is gone. It is tried
        // while the windows still exist, so a release that came with shutdown would be too late to
        // pass.
        win32::TNamedMutex next(win32::kJobLock, Root);
        EXPECT_TRUE(next.TryAcquire());
        // A variable still set means that nobody took the descriptor over, so the test closes it
        // for the next row. Otherwise it must be left alone: the number may already belong to
        // another open file.
        if (std::getenv(win32::kJobLockVariable)) {
            close(handedOver);
            unsetenv(win32::kJobLockVariable);
        }
        Windows.reset();
    }
}

// Started by hand, without a job: the box shown tells how to print, in these
// five lines word for word, joined by CR LF.
TEST_F(AppTest, StartedByHandTheUsageBoxTellsHowToPrint) {
    const char* lines[] = {
        "To use Paperlark, you must do the following:",
        "",
        "  1. open the document or file you wish to convert",
        "  2. select \"print\", and select the \"Paperlark\" printer",
        "  3. Paperlark will automatically start.",
    };
    std::string expected = lines[0];
    // Starting from the first line puts the separators between lines only: five lines, four CR LF,
    // none at the end. The empty second line yields the blank line.
    for (size_t i = 1; i < std::size(lines); ++i) expected += std::string("\r\n") + lines[i];
    Create();
    EXPECT_TRUE(Form().Terminated());
    // The text is spelled out here rather than taken from msg::Usage, so a change to that constant
    // shows up as a failure.
    EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>{expected});
}

// Creating the window leaves one update lock and the layout lock in place, and the first show has
// to take both back. A lock left over would show as a count other than 0.
TEST_F(AppTest, TheFirstShowAppliesTheFactorySettingsAndReleasesBothLocks) {
    WriteThreePages();
    Create();
    EXPECT_EQ(Form().UpdateLock(), 1);
    EXPECT_TRUE(Form().LayoutLocked());
    Form().show();
    EXPECT_EQ(Form().UpdateLock(), 0);
    EXPECT_FALSE(Form().LayoutLocked());
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheet3");
    TSettings factory;
    SetDefaultSettings(factory);
    // GetSettings() reads the controls, so equality means that every factory value survives the
    // way into the controls and back.
    EXPECT_EQ(Form().GetSettings(), factory);
    EXPECT_TRUE(Recorder.dialogs.Messages.empty());
}

// Hints stay up for 25 seconds in every window of the program once it is shown.
TEST_F(AppTest, HintsStayUpInEveryWindow) {
    WriteThreePages();
    CreateAndShow();
    // One panel, one check box and one control of the FTP window stand for the rest, so the rule
    // is seen to reach past the main window.
    for (QWidget* w :
         {static_cast<QWidget*>(Find<QLineEdit>("PercentageEdit")->parentWidget()),
          static_cast<QWidget*>(Find<QCheckBox>("HRCheckBox")), static_cast<QWidget*>(FTPForm().FTPServerEdit)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        ASSERT_FALSE(w->toolTip().isEmpty());
        // Qt counts the duration in milliseconds, so 25000 is 25 seconds.
        EXPECT_EQ(w->toolTipDuration(), 25000);
    }
}

// The nine bytes written are no settings record. The failure has to be told in one box and must
// still end with both locks released, or the window would stay frozen on the error path.
TEST_F(AppTest, AnUnreadableSettingsIsToldAndTheFactorySettingsTakeItsPlace) {
    WriteThreePages();
    testfiles::WriteText(Root + "Configuration/Settings", "too short");
    CreateAndShow();
    ASSERT_EQ(Recorder.dialogs.Messages.size(), 1u);
    EXPECT_EQ(Form().UpdateLock(), 0);
    EXPECT_FALSE(Form().LayoutLocked());
    TSettings factory;
    SetDefaultSettings(factory);
    EXPECT_EQ(Form().GetSettings(), factory);
}

// Closing is checked from three sides: the settings file, the password store and the Temporary
// folder. The controls are changed from their factory values first, so that a file holding mere
// defaults would not pass.
TEST_F(AppTest, ClosingSavesTheControlsAndEmptiesTemporary) {
    WriteThreePages();
    for (int i = 1; i <= 3; ++i) testfiles::WriteText(Root + "Temporary/f_" + std::to_string(i) + ".bmp", "BM");
    // The subfolder and its file must survive, since only files directly in Temporary are cleared.
    std::filesystem::create_directories(Root + "Temporary/keep");
    testfiles::WriteText(Root + "Temporary/keep/inner", "x");
    CreateAndShow();
    Find<QRadioButton>("GIFRadioButton")->click();
    Find<QSpinBox>("PercentageUpDown")->setValue(60);
    Find<QCheckBox>("HRCheckBox")->click();
    FTPForm().FTPPasswordEdit->setText("secret");
    FTPForm().FTPServerEdit->setText("ftp.example.com");
    // The expected record is read before the close, while the controls still hold what was just
    // entered.
    TSettings expected = Form().GetSettings();
    Form().close();

    const std::vector<uint8_t> bytes = testfiles::ReadBytes(Root + "Configuration/Settings");
    // The length must be settled first: the comparison below runs for as many bytes as the file
    // has and reads the expected record just as far.
    ASSERT_EQ(bytes.size(), SettingsRecordSize);
    EXPECT_EQ(Store.Entries["Settings"], "secret");
    // The password belongs in the store, under the entry "Settings". Clearing it in the expected
    // record makes the comparison demand a file with an empty password field.
    expected.FTPPassword.clear();
    const TSettingsBytes record = SettingsToBytes(expected);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), record.begin()));
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_TRUE(vcl::FileExists(Root + "Temporary/keep/inner"));
}

TEST_F(AppTest, ASaveThatFailsAtExitIsToldAndTemporaryIsStillEmptied) {
    WriteThreePages();
    // A folder where the file must go: the write fails whoever runs the test.
    std::filesystem::create_directories(Root + "Configuration/Settings");
    CreateAndShow();
    // Start-up may already have complained about the folder in the file's place. Dropping its
    // messages makes the count below speak for the exit alone.
    Recorder.dialogs.Messages.clear();
    Form().close();
    // A failed save must not keep the window open, nor stop the clearing of Temporary that is
    // checked last.
    EXPECT_FALSE(Form().isVisible());
    ASSERT_EQ(Recorder.dialogs.Messages.size(), 1u);
    EXPECT_NE(Recorder.dialogs.Messages[0].find("Settings"), std::string::npos) << Recorder.dialogs.Messages[0];
    EXPECT_TRUE(TemporaryFiles().empty());
}

// The close is asked for in the inner of two nested handlers. It has to wait for the outer one, so
// the end of the inner handler must not set it off.
TEST_F(AppTest, ACloseAskedForInsideAHandlerWaitsUntilItEnds) {
    WriteThreePages();
    CreateAndShow();
    // Both flags start at the opposite of what is expected, so the test fails if the handler's
    // body does not run.
    bool visibleInside = false, savedInside = true;
    Form().RunHandler([&] {
        Form().RunHandler([&] {
            Form().close();
            // Running the pending events here gives a close that was merely queued the chance to
            // happen too early.
            vcl::ProcessMessages();
        });
        // The inner handler has ended by now and the outer one is still running: the window must
        // be open and nothing saved yet.
        visibleInside = Form().isVisible();
        savedInside = vcl::FileExists(Root + "Configuration/Settings");
    });
    EXPECT_TRUE(visibleInside);
    EXPECT_FALSE(savedInside);
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(vcl::FileExists(Root + "Configuration/Settings"));
}

// RunHandler() has to catch the exception itself. Were it to escape, the test would fail before
// the comparison, which wants the error's own text and no second box.
TEST_F(AppTest, AnErrorInAHandlerIsShownInABoxAndGoesNoFurther) {
    WriteThreePages();
    CreateAndShow();
    Form().RunHandler([] { throw vcl::EReadError("Stream read error"); });
    EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>{"Stream read error"});
}

// The window is asked for less than the design in both directions. The bounds are "at least",
// because what matters is that nothing is cut off, not the exact size the window settles on.
TEST_F(AppTest, TheClientAreaNeverShrinksBelowTheDesign) {
    WriteThreePages();
    CreateAndShow();
    QWidget* client = Find<QWidget>("Client");
    EXPECT_EQ(client->size(), QSize(592, 374));
    Form().resize(400, 200);
    EXPECT_GE(client->width(), 592);
    EXPECT_GE(client->height(), 374);
}

TEST_F(AppTest, WideningTheWindowWidensThePreviewSide) {
    WriteThreePages();
    CreateAndShow();
    struct Part {
        const char* Name;
        int Width;
    };
    // These are the widths at design size. Panel1 and Panel6 together make up the client area: 222
    // + 370 = 592.
    const Part parts[] = {{"Panel1", 222},       {"ThumbPanel", 203}, {"ThumbImage", 181}, {"BorderShape", 185},
                          {"ToolbarShape", 203}, {"Panel6", 370},     {"Panel4", 370}};
    for (const Part& p : parts) EXPECT_EQ(Find<QWidget>(p.Name)->width(), p.Width) << p.Name;
    EXPECT_EQ(Find<QWidget>("NavBarBottomImage")->x(), 176);
    EXPECT_EQ(Find<QWidget>("ConvertButton")->x(), 232);
    EXPECT_EQ(Find<QWidget>("ThumbPanel")->height(), 235);
    EXPECT_EQ(Find<QWidget>("PublishedImage")->y(), 220);

    Form().resize(Form().width() + 100, Form().height());
    // A width of 370 marks the parts of the settings side, which stay as they are. The others take
    // up all 100 added pixels, so Panel1 goes from 222 to 322. A new part that is 370 wide but
    // should grow would need another mark.
    for (const Part& p : parts)
        EXPECT_EQ(Find<QWidget>(p.Name)->width(), p.Width + (p.Width == 370 ? 0 : 100)) << p.Name;
    // The bottom bar's picture moves with the right edge, 176 + 100 = 276, while the Convert
    // button keeps its place.
    EXPECT_EQ(Find<QWidget>("NavBarBottomImage")->x(), 276);
    EXPECT_EQ(Find<QWidget>("ConvertButton")->x(), 232);
}

// The second panel is checked after both a text and an empty text, so neither may spill into it.
TEST_F(AppTest, SetStatusWritesPanelZeroOnly) {
    WriteThreePages();
    CreateAndShow();
    Form().SetStatus("Converting...");
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->text(), "Converting...");
    Form().SetStatus("");
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->text(), "");
    EXPECT_EQ(Find<QLabel>("StatusPanel1")->text(), "");
}

// The mock-up follows the Page tab's boxes.
TEST_F(AppTest, MockupRules) {
    struct Case {
        bool Numbers, Top;
        QPoint NumbersAt, HomeAt;
        int RightButtonsLeft;
    };
    // The right-hand buttons depend on the page numbers alone: 48 with them, 26 without. The bar
    // at the top shifts the numbers and the home button only while numbers are on; the two rows
    // without numbers are alike.
    const Case cases[] = {
        {true, true, {26, 8}, {64, 8}, 48},
        {true, false, {10, 14}, {32, 14}, 48},
        {false, true, {26, 8}, {48, 8}, 26},
        {false, false, {26, 8}, {48, 8}, 26},
    };
    WriteThreePages();
    CreateAndShow();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "numbers " << c.Numbers << " top " << c.Top);
        // The rows share one window, so each position must follow from the two boxes as they are
        // now and not from the row before.
        Find<QCheckBox>("PageNumbersCheckBox")->setChecked(c.Numbers);
        Find<QCheckBox>("NavBarTopCheckBox")->setChecked(c.Top);
        EXPECT_EQ(Find<QWidget>("PageNumbersImage")->pos(), c.NumbersAt);
        EXPECT_EQ(Find<QWidget>("HomeButtonImage")->pos(), c.HomeAt);
        EXPECT_EQ(Find<QWidget>("ButtonsRightImage")->x(), c.RightButtonsLeft);
    }
    // With every option off, the frame and the background picture should be all that is left of
    // the mock-up.
    for (const char* box : {"PageNumbersCheckBox", "NavBarTopCheckBox", "ConvertedByCheckBox", "BorderCheckBox",
                            "NavBarBottomCheckBox", "HRCheckBox", "HomeLinkCheckBox"})
        Find<QCheckBox>(box)->setChecked(false);
    std::vector<std::string> shown;
    for (QWidget* w : Find<QWidget>("ThumbPanel")->findChildren<QWidget*>())
        if (!w->isHidden()) shown.push_back(w->objectName().toStdString());
    // The comparison is sensitive to order: the names must come as findChildren() lists them.
    EXPECT_EQ(shown, (std::vector<std::string>{"ThumbBorderShape", "ThumbImage"}));
}

namespace {

// The base colour is the background of entry fields and lists; the rules below switch it between
// white for editable and silver for locked.
QColor Base(QWidget* W) { return W->palette().color(QPalette::Base); }
const QColor White(0xFF, 0xFF, 0xFF), Silver(0xC0, 0xC0, 0xC0);

}  // namespace

// Each rule of the settings tabs, driven as a user does.
TEST_F(AppTest, SettingsTabRules) {
    WriteThreePages();
    CreateAndShow();
    struct Case {
        const char* Name;
        std::function<void()> Act;
        std::function<void()> Check;
    };
    auto box = [this](const char* n) { return Find<QCheckBox>(n); };
    auto edit = [this](const char* n) { return Find<QLineEdit>(n); };
    // The rows run in this order on one window and build on each other. Each click() toggles a
    // box, so the "no ..." row undoes the one before it, and the step up starts from the 90 typed
    // earlier. Moving or removing a row changes what the next one tests.
    const Case cases[] = {
        {"GIF shows the GIF options", [&] { Find<QRadioButton>("GIFRadioButton")->click(); },
         [&] { EXPECT_EQ(Find<QTabWidget>("PageControl2")->currentWidget()->objectName(), "TabSheet6"); }},
        {"JPEG shows the JPEG options", [&] { Find<QRadioButton>("JPEGRadioButton")->click(); },
         [&] { EXPECT_EQ(Find<QTabWidget>("PageControl2")->currentWidget()->objectName(), "TabSheet7"); }},
        {"a typed scale of 90 ticks and greys smoothing",
         [&] {
             // Selecting everything first makes the insert replace the old number, as typing over
             // it would; without that, 90 would be added to the digits already there.
             edit("PercentageEdit")->selectAll();
             edit("PercentageEdit")->insert("90");
         },
         [&] {
             EXPECT_TRUE(box("SmoothingCheckBox")->isChecked());
             EXPECT_FALSE(box("SmoothingCheckBox")->isEnabled());
         }},
        {"back to 100 enables it, still ticked", [&] { Find<QSpinBox>("PercentageUpDown")->stepUp(); },
         [&] {
             // Smoothing was ticked by the rule at 90 and stays ticked when the box is enabled
             // again: going back lifts the lock, not the tick.
             EXPECT_TRUE(box("SmoothingCheckBox")->isChecked());
             EXPECT_TRUE(box("SmoothingCheckBox")->isEnabled());
         }},
        {"use template enables the list, white", [&] { box("TemplateCheckBox")->click(); },
         [&] {
             EXPECT_TRUE(Find<QWidget>("TemplateComboBox")->isEnabled());
             EXPECT_TRUE(Find<QWidget>("TemplateBrowseButton")->isEnabled());
             EXPECT_EQ(Base(Find<QWidget>("TemplateComboBox")), White);
         }},
        {"no template disables it, silver", [&] { box("TemplateCheckBox")->click(); },
         [&] {
             EXPECT_FALSE(Find<QWidget>("TemplateComboBox")->isEnabled());
             EXPECT_FALSE(Find<QWidget>("TemplateBrowseButton")->isEnabled());
             EXPECT_EQ(Base(Find<QWidget>("TemplateComboBox")), Silver);
         }},
        {"a home link makes its address editable", [&] { box("HomeLinkCheckBox")->click(); },
         [&] {
             EXPECT_FALSE(edit("HomeURLEdit")->isReadOnly());
             EXPECT_EQ(Base(edit("HomeURLEdit")), White);
             // The same box also drives the mock-up, where the home button appears along with the
             // editable address.
             EXPECT_FALSE(Find<QWidget>("HomeButtonImage")->isHidden());
         }},
        {"no home link locks it again", [&] { box("HomeLinkCheckBox")->click(); },
         [&] {
             EXPECT_TRUE(edit("HomeURLEdit")->isReadOnly());
             EXPECT_EQ(Base(edit("HomeURLEdit")), Silver);
         }},
        {"FTP enables its settings and the File menu's item", [&] { box("FTPCheckBox")->click(); },
         [&] {
             EXPECT_TRUE(Find<QWidget>("FTPButton")->isEnabled());
             EXPECT_TRUE(Find<QAction>("FTPPublishItem")->isEnabled());
         }},
        {"no FTP disables them, not the pop-up's item", [&] { box("FTPCheckBox")->click(); },
         [&] {
             EXPECT_FALSE(Find<QWidget>("FTPButton")->isEnabled());
             EXPECT_FALSE(Find<QAction>("FTPPublishItem")->isEnabled());
             // The pop-up menu has its own action for FTP, which stays enabled while the one in
             // the File menu is greyed.
             EXPECT_TRUE(Find<QAction>("FTPPublish1")->isEnabled());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Act();
        c.Check();
    }
}

// What applying a record does to the controls, including values no control can hold.
TEST_F(AppTest, ApplyingARecord) {
    WriteThreePages();
    CreateAndShow();
    struct Case {
        const char* Name;
        std::function<void(TSettings&)> Change;
        std::function<void()> Check;
    };
    // Each row changes a fresh factory record, but the window keeps what earlier rows did to it.
    // Two rows rely on that: rotation 45 must leave the 270 set before, and the last row must
    // leave the earlier FTP summary.
    const Case cases[] = {
        {"rotation 270 ticks the button captioned 270", [](TSettings& s) { s.Rotation = 270; },
         [&] { EXPECT_TRUE(Find<QRadioButton>("NinetyRadioButton")->isChecked()); }},
        {"rotation 45 keeps the previous choice", [](TSettings& s) { s.Rotation = 45; },
         [&] {
             EXPECT_TRUE(Find<QRadioButton>("NinetyRadioButton")->isChecked());
             // An angle without a button ticks nothing new, so reading the controls back gives 270
             // and the 45 is lost.
             EXPECT_EQ(Form().GetSettings().Rotation, 270);
         }},
        {"scale 50 without smoothing comes back smoothed",
         [](TSettings& s) {
             s.ScalePercent = 50;
             s.Smoothing = false;
         },
         [&] {
             // A scale below 100 forces smoothing on, whatever the record says, just as it does
             // when the user types the number.
             EXPECT_TRUE(Find<QCheckBox>("SmoothingCheckBox")->isChecked());
             EXPECT_FALSE(Find<QCheckBox>("SmoothingCheckBox")->isEnabled());
         }},
        {"scale 100 again with smoothing off unticks it", [](TSettings& s) { s.Smoothing = false; },
         [&] {
             EXPECT_FALSE(Find<QCheckBox>("SmoothingCheckBox")->isChecked());
             EXPECT_TRUE(Find<QCheckBox>("SmoothingCheckBox")->isEnabled());
         }},
        {"zero pages per web page become 1", [](TSettings& s) { s.PagesPerWebPage = 0; },
         [&] { EXPECT_EQ(Form().GetSettings().PagesPerWebPage, 1); }},
        // The box stops at 1000, and at the page count once the job's pages are known.
        {"70000 pages: its low 16 bits, clamped to the box's maximum", [](TSettings& s) { s.PagesPerWebPage = 70000; },
         [&] {
             // 70000 - 65536 = 4464, still above any maximum the box can have, so the result is
             // the maximum itself. It is read from the box because it may be less than 1000.
             const QSpinBox* box = Find<QSpinBox>("NewWebPageUpDown");
             EXPECT_LE(box->maximum(), 1000);
             EXPECT_EQ(Form().GetSettings().PagesPerWebPage, box->maximum());
         }},
        {"quality and scale above 100 stop at 100",
         [](TSettings& s) {
             s.JPEGQuality = 250;
             s.ScalePercent = 200;
         },
         [&] {
             EXPECT_EQ(Form().GetSettings().JPEGQuality, 100);
             EXPECT_EQ(Form().GetSettings().ScalePercent, 100);
         }},
        {"list indices outside the lists select nothing",
         [](TSettings& s) {
             s.GIFPalette = 8;
             s.GIFDithering = 200;
             s.TemplateIndex = 3;
         },
         [&] {
             EXPECT_EQ(Find<QComboBox>("GIFPaletteComboBox")->currentIndex(), -1);
             EXPECT_EQ(Find<QComboBox>("GIFDitheringComboBox")->currentIndex(), -1);
             // An empty selection is index -1. Kept in a single byte it reads back as 255, whereas
             // the template index is signed and stays -1.
             EXPECT_EQ(Form().GetSettings().GIFPalette, 255);
             EXPECT_EQ(Form().GetSettings().TemplateIndex, -1);
         }},
        {"the FTP box enables the File menu's item", [](TSettings& s) { s.PublishToFTP = true; },
         [&] { EXPECT_TRUE(Find<QAction>("FTPPublishItem")->isEnabled()); }},
        {"a server fills the summary with server and folder",
         [](TSettings& s) {
             s.FTPServer = "ftp.example.com";
             s.FTPFolder = "/docs";
             s.FTPPort = 2121;
         },
         [&] {
             // The summary joins server and folder as they stand, so the slash comes from the
             // folder. The port is left out and shows only in the FTP window.
             EXPECT_EQ(Find<QLineEdit>("FTPEdit")->text(), "ftp.example.com/docs");
             EXPECT_EQ(FTPForm().FTPPortEdit->text(), "2121");
         }},
        {"no server leaves the summary as it was", [](TSettings& s) { s.FTPFolder = "/other"; },
         [&] { EXPECT_EQ(Find<QLineEdit>("FTPEdit")->text(), "ftp.example.com/docs"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettings s;
        // Starting from the factory record keeps a change from leaking into the next row through
        // the record.
        SetDefaultSettings(s);
        c.Change(s);
        Form().ApplySettings(s);
        // Applying must give back as many update locks as it takes, also for values that no
        // control can hold.
        EXPECT_EQ(Form().UpdateLock(), 0);
        c.Check();
    }
}

// What saving reads from the controls where the text is not the number.
TEST_F(AppTest, ThePortTextBecomesANumber) {
    WriteThreePages();
    CreateAndShow();
    // Text that is no number and empty text both fall back to 21. "0021" is read as decimal, not
    // as octal, which would give 17.
    const std::pair<const char*, int> cases[] = {{"abc", 21}, {"0021", 21}, {"2121", 2121}, {"", 21}};
    for (const auto& [text, port] : cases) {
        FTPForm().FTPPortEdit->setText(text);
        EXPECT_EQ(Form().GetSettings().FTPPort, port) << text;
    }
}

// The menu item has to take the same way out as closing the window: the settings file must be
// there afterwards, not just the window gone.
TEST_F(AppTest, ExitClosesTheWindow) {
    WriteThreePages();
    CreateAndShow();
    Find<QAction>("ExitItem")->trigger();
    EXPECT_FALSE(Form().isVisible());
    EXPECT_TRUE(vcl::FileExists(Root + "Configuration/Settings"));
}
