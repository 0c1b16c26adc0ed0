// The page preview and the navigation on the real window: the statistics,
// the two messages, the buttons' states and the re-entry rules.
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "UGraphics.h"

namespace {

// A page converter standing in for the real one: the page size and encoded
// size it reports, a small picture handed back, and a count of its calls.
struct TFakeConverter {
    int32_t Width = 827, Height = 1169, Size = 29999;
    int Calls = 0;
    std::function<void()> During;
    // The returned function holds a pointer to this object, so the fake must neither move nor go
    // away while the form can still call it. Changing Width, Height or Size later takes effect at
    // the next call, with no second Bind.
    TPageConverter Bind() {
        return [this](const TImageOptions&, bool, const std::string&, std::string&, vcl::TBitmap* Result, bool,
                      int32_t& W, int32_t& H) {
            ++Calls;
            if (During) During();
            W = Width;
            H = Height;
            if (Result) {
                // The picture stays 8 x 6 whatever Width and Height say, so labels that show 827 x
                // 1169 must come from the reported numbers and not from the bitmap.
                Result->SetPixelFormat(vcl::pf24bit);
                Result->SetSize(8, 6);
            }
            return Size;
        };
    }
};

// Records each cursor the application sets, in order, through the one shared hook. The hook points
// into this object, so the destructor takes it out again; it sets null and not the former hook, so
// two logs must not overlap.
struct TCursorLog {
    std::vector<vcl::TCursor> Shown;
    TCursorLog() {
        vcl::ApplicationHooks().SetCursor = [this](vcl::TCursor c) { Shown.push_back(c); };
    }
    ~TCursorLog() { vcl::ApplicationHooks().SetCursor = nullptr; }
};

}  // namespace

class PreviewTest : public AppTest {
protected:
    void Start(int Pages, int Width = 96, int Height = 64) {
        WriteJob(Pages, Width, Height);
        CreateAndShow();
        Settle();
    }
    std::string Text(const char* Label) { return Find<QLabel>(Label)->text().toStdString(); }
    void Click(const char* Button) { Find<QToolButton>(Button)->click(); }
    // The four states come in the order Home, Back, Next, End. On page 1 of 3 the answer is false,
    // false, true, true, as there is nowhere to go back to.
    std::vector<bool> NavStates() {
        std::vector<bool> s;
        for (const char* b : {"HomeButton", "BackButton", "NextButton", "EndButton"})
            s.push_back(Find<QToolButton>(b)->isEnabled());
        return s;
    }
};

TEST_F(PreviewTest, StatisticsOfTheFakeConverter) {
    struct Case {
        int32_t W, H, Size;
        int Scale;
        const char* Size_;
        const char* Dimensions;
    };
    // The size label divides by 1000 and drops the remainder: 999 gives 0 KB and 123456789 gives
    // 123456 KB. Dimensions are scaled by the percentage and rounded, and a scale of 0 is accepted
    // and gives 0 x 0.
    const Case cases[] = {
        {827, 1169, 29999, 50, "Converted size 29 KB", "414 x 584 (50%)"},  // 413.5 and 584.5 go to even
        {827, 1169, 999, 100, "Converted size 0 KB", "827 x 1169 (100%)"},
        {3, 5, 1000, 50, "Converted size 1 KB", "2 x 2 (50%)"},            // 1.5 up, 2.5 down
        {7, 9, 123456789, 10, "Converted size 123456 KB", "1 x 1 (10%)"},  // 0.7 and 0.9
        {1000, 1, 2000000, 0, "Converted size 2000 KB", "0 x 0 (0%)"},
    };
    WriteJob(5);
    TFakeConverter fake;
    Create();
    // The fake goes in between Create and show, so the first preview, which the show sets off,
    // already uses it.
    Form().SetPageConverter(fake.Bind());
    Form().show();
    Settle();
    EXPECT_EQ(Find<QSpinBox>("NewWebPageUpDown")->maximum(), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dimensions);
        fake.Width = c.W;
        fake.Height = c.H;
        fake.Size = c.Size;
        Find<QSpinBox>("PercentageUpDown")->setValue(c.Scale);
        Find<QPushButton>("RefreshButton")->click();
        EXPECT_EQ(Text("PagesLabel"), "Page 1 of 5");
        EXPECT_EQ(Text("SizeLabel"), c.Size_);
        EXPECT_EQ(Text("PercentageLabel"), c.Dimensions);
    }
    EXPECT_TRUE(Recorder.dialogs.Messages.empty());
}

TEST_F(PreviewTest, StatisticsAndPictureOfTheRealConverter) {
    Start(3, 827, 1169);
    struct Case {
        int Scale;
        bool Smooth;
        const char* Dimensions;
    };
    const Case cases[] = {
        {100, false, "827 x 1169 (100%)"}, {50, true, "414 x 584 (50%)"}, {100, true, "827 x 1169 (100%)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Dimensions);
        Find<QSpinBox>("PercentageUpDown")->setValue(c.Scale);
        Find<QCheckBox>("SmoothingCheckBox")->setChecked(c.Smooth);
        Form().EndButtonClick();  // disabled once on the last page, but it refreshes
        EXPECT_EQ(Text("PagesLabel"), "Page 3 of 3");
        EXPECT_EQ(Text("PercentageLabel"), c.Dimensions);
        // The size shown is the size the page really encodes to with these settings.
        std::string path = Root + "Temporary/f_3.bmp";
        int32_t w = 0, h = 0;
        const int32_t size = ConvertPageImage(Form().ReadImageOptions(), false, "", path, nullptr, false, w, h);
        EXPECT_EQ(Text("SizeLabel"), "Converted size " + std::to_string(size / 1000) + " KB");
        // Either way the picture fills the whole thumbnail, aspect or not: stretched
        // by the label, or resampled to its size.
        auto* thumb = Find<QLabel>("ThumbImage");
        const QPixmap shown = thumb->pixmap();
        // Without smoothing the pixmap keeps its 827 x 1169 pixels and the label stretches it;
        // with smoothing the pixmap already has the label's size, so stretching is off.
        EXPECT_EQ(thumb->hasScaledContents(), !c.Smooth);
        if (c.Smooth) {
            EXPECT_EQ(shown.size(), thumb->size());
        } else {
            EXPECT_EQ(shown.size(), QSize(827, 1169));
        }
    }
    EXPECT_TRUE(Recorder.dialogs.Messages.empty());
}

TEST_F(PreviewTest, BothMessagesKeepTheLastPictureAndLabels) {
    WriteJob(2);
    TFakeConverter fake;
    Create();
    Form().SetPageConverter(fake.Bind());
    Form().show();
    Settle();
    const std::string before = Text("PercentageLabel");
    // The cache key identifies the pixmap's contents, so an equal key at the end shows that
    // neither failure replaced the picture.
    const qint64 picture = Find<QLabel>("ThumbImage")->pixmap().cacheKey();
    TCursorLog cursor;

    // A size of 0 is how the converter reports failure. The width of 5 would turn up in the
    // dimensions label if the form took over the results before checking the size.
    fake.Size = 0;
    fake.Width = 5;
    Find<QPushButton>("RefreshButton")->click();
    EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>{msg::ConversionFailed});

    fake.Size = 5000;
    // With the page file gone the form asks for a new print without calling the converter at all,
    // which the zeroed count shows. The size of 5000 would read 5 KB if it were used.
    std::filesystem::remove(Root + "Temporary/f_1.bmp");
    fake.Calls = 0;
    Find<QPushButton>("RefreshButton")->click();
    EXPECT_EQ(fake.Calls, 0);
    EXPECT_EQ(Recorder.dialogs.Messages, (std::vector<std::string>{msg::ConversionFailed, msg::RePrint}));

    EXPECT_EQ(Text("PercentageLabel"), before);
    EXPECT_EQ(Text("SizeLabel"), "Converted size 29 KB");
    EXPECT_EQ(Find<QLabel>("ThumbImage")->pixmap().cacheKey(), picture);
    // Each refresh, failed or not, sets the hourglass and then puts the default back, so two
    // attempts leave two pairs.
    EXPECT_EQ(cursor.Shown,
              (std::vector<vcl::TCursor>{vcl::crHourGlass, vcl::crDefault, vcl::crHourGlass, vcl::crDefault}));
    EXPECT_EQ(Text("StatusPanel0"), "");
}

TEST_F(PreviewTest, AnErrorRaisedInTheConverterRestoresCursorAndStatus) {
    WriteJob(1);
    // The file exists, so the check for a missing page passes and the real converter fails on its
    // contents with a message of its own.
    testfiles::WriteText(Root + "Temporary/f_1.bmp", "not a bitmap at all, only text");
    Create();
    Form().show();
    // The log has to start before Settle, during which the first refresh sets the cursor.
    TCursorLog cursor;
    Settle();
    ASSERT_EQ(Recorder.dialogs.Messages.size(), 1u);
    EXPECT_NE(Recorder.dialogs.Messages[0], msg::RePrint);
    EXPECT_NE(Recorder.dialogs.Messages[0], msg::ConversionFailed);
    ASSERT_FALSE(cursor.Shown.empty());
    EXPECT_EQ(cursor.Shown.back(), vcl::crDefault);
    EXPECT_EQ(Text("StatusPanel0"), "");
}

TEST_F(PreviewTest, NavigationStatesAndWhichClicksRefresh) {
    struct Step {
        const char* Button;
        int Page;
        std::vector<bool> States;
        bool Refreshes;
    };
    // Each row starts on the page the row before it left, so the order matters. Home and End
    // refresh even when the page stays the same; Back and Next do so only when it changes.
    const Step steps[] = {
        {"HomeButton", 1, {false, false, true, true}, true},   // also on page 1
        {"BackButton", 1, {false, false, true, true}, false},  // nothing before page 1
        {"NextButton", 2, {true, true, true, true}, true},    {"EndButton", 3, {true, true, false, false}, true},
        {"NextButton", 3, {true, true, false, false}, false},  // nothing after the last
        {"EndButton", 3, {true, true, false, false}, true},    // also on the last page
        {"BackButton", 2, {true, true, true, true}, true},    {"HomeButton", 1, {false, false, true, true}, true},
    };
    WriteJob(3);
    TFakeConverter fake;
    Create();
    Form().SetPageConverter(fake.Bind());
    EXPECT_EQ(NavStates(), (std::vector<bool>{false, false, true, true}));
    Form().show();
    Settle();
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.Button) + " to page " + std::to_string(s.Page));
        // The buttons are clicked by hand here, so a disabled one is pressed too.
        fake.Calls = 0;
        if (std::string(s.Button) == "HomeButton") Form().HomeButtonClick();
        if (std::string(s.Button) == "BackButton") Form().BackButtonClick();
        if (std::string(s.Button) == "NextButton") Form().NextButtonClick();
        if (std::string(s.Button) == "EndButton") Form().EndButtonClick();
        EXPECT_EQ(Form().CurrentPage(), s.Page);
        EXPECT_EQ(NavStates(), s.States);
        EXPECT_EQ(fake.Calls, s.Refreshes ? 1 : 0);
        if (s.Refreshes) {
            EXPECT_EQ(Text("PagesLabel"), "Page " + std::to_string(s.Page) + " of 3");
        }
    }
}

TEST_F(PreviewTest, AOnePageJobHasEveryButtonDisabled) {
    Start(1);
    EXPECT_EQ(NavStates(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(Text("PagesLabel"), "Page 1 of 1");
}

TEST_F(PreviewTest, NothingHappensWhileTheUpdateLockIsHeld) {
    WriteJob(1);
    TFakeConverter fake;
    Create();
    Form().SetPageConverter(fake.Bind());
    TCursorLog cursor;
    // The text is a marker: a refresh that got past the lock would write its own status or clear
    // this one.
    Form().SetStatus("kept");
    Form().RefreshPreview();  // before the first show the lock is held
    EXPECT_EQ(fake.Calls, 0);
    EXPECT_TRUE(cursor.Shown.empty());
    EXPECT_EQ(Text("StatusPanel0"), "kept");
}

TEST_F(PreviewTest, ARefreshAskedForInsideARefreshRunsAfterItNotInsideIt) {
    WriteJob(2);
    TFakeConverter fake;
    int depth = 0, deepest = 0;
    // depth is 1 inside a plain call and would reach 2 if a refresh ran inside another. Only the
    // first call asks for more, as a request from each call would keep the refreshes going without
    // end.
    fake.During = [&] {
        deepest = std::max(deepest, ++depth);
        if (fake.Calls == 1) Form().RefreshPreview();
        --depth;
    };
    Create();
    Form().SetPageConverter(fake.Bind());
    Form().show();
    Settle();
    EXPECT_EQ(fake.Calls, 2);
    EXPECT_EQ(deepest, 1);
}

TEST_F(PreviewTest, ADragOfManyLayoutPassesCostsOneRefreshAtTheLastSize) {
    WriteJob(1);
    TFakeConverter fake;
    Create();
    Form().SetPageConverter(fake.Bind());
    Form().show();
    Settle();
    // With smoothing on, the pixmap is resampled to the label's size, so comparing the two at the
    // end shows that the refresh used the last size.
    Find<QCheckBox>("SmoothingCheckBox")->setChecked(true);
    fake.Calls = 0;
    QWidget* client = Find<QWidget>("Client");
    for (int step = 1; step <= 6; ++step) {
        Form().resize(Form().width() + 10, Form().height() + 7);
        QResizeEvent e(client->size(), client->size());
        QApplication::sendEvent(client, &e);  // the pass a drag step delivers
    }
    Settle();
    EXPECT_EQ(fake.Calls, 1);
    auto* thumb = Find<QLabel>("ThumbImage");
    EXPECT_EQ(thumb->pixmap().size(), thumb->size());
}
