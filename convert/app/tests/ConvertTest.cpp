// The conversion run on the real window with the real page converter and
// HTML writer, into a temporary output folder; and the templates, the folder
// picker, help and the About box.
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <regex>
#include <set>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "PipelineMessages.h"
#include "UAbout.h"
#include "forms/Forms.h"

namespace {

// Returns the names of the regular files directly in Folder. A folder that does not exist gives an
// empty set instead of an exception, and subfolders such as Images are left out, so tests can
// compare the result with the web pages alone.
std::set<std::string> FilesIn(const std::string& Folder) {
    std::set<std::string> names;
    if (!std::filesystem::is_directory(Folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(Folder))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

// Every href and img src of a web page, in order.
std::vector<std::string> Attributes(const std::string& Page, const char* Name) {
    std::vector<std::string> out;
    // The pattern needs the name directly followed by an equals sign and double quotes, in the
    // case given. What comes back is the raw text between the quotes, with no entity or percent
    // decoding: src="./Images/Doc_1.gif" gives ./Images/Doc_1.gif.
    const std::regex re(std::string(Name) + "=\"([^\"]*)\"");
    for (std::sregex_iterator it(Page.begin(), Page.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

}  // namespace

// Fixture for runs into a temporary output folder. A test calls Start once to get a job, a window
// and an output folder, then runs Convert and reads the result through Page and FilesIn. The
// template tests build on it too.
class ConvertTest : public AppTest {
protected:
    // The job is written before the window is created, so the window finds its pages when it
    // opens. The output folder is only named here, not made: that it appears is part of what the
    // tests check, and a cancelled run must leave it missing.
    void Start(int Pages) {
        WriteJob(Pages);
        CreateAndShow();
        Settle();
        Out = Home + "Web";
        Edit("OutputFolderEdit")->setText(QString::fromStdString(Out));
    }
    QLineEdit* Edit(const char* Name) { return Find<QLineEdit>(Name); }
    QCheckBox* Box(const char* Name) { return Find<QCheckBox>(Name); }
    // Scripts the answer to the file name box first, since the run asks for the name before it
    // writes anything. The answer list is replaced, not added to, so an answer left from an
    // earlier run cannot be taken by mistake.
    void Convert(const std::string& Answer, bool CurrentPageOnly = false) {
        Recorder.dialogs.InputAnswers = {Answer};
        Form().ConvertDocument(true, CurrentPageOnly);
    }
    std::string Page(const std::string& Name) { return testfiles::ReadText(Out + "/" + Name); }
    // The test's own copy of the folder typed into OutputFolderEdit. The window reads the edit and
    // the helpers read this field, so a test that changes one must change the other.
    std::string Out;
};

// Three job pages are spread over web pages of PerPage each, the last one taking what is left.
// With PerPage 2 that makes two web pages: Doc1.htm holds pictures 1 and 2, Doc2.htm picture 3.
// Pictures are numbered by job page, files by web page.
TEST_F(ConvertTest, PagesPerWebPageGroupTheFilesAndLinkThem) {
    struct Case {
        int PerPage;
        std::vector<std::vector<std::string>> Images;  // per web page
        // Order and repeats count. Of three web pages the middle one has seven links, while the
        // first has none back and the last none forward, four each. With two web pages the next
        // page is also the last, so Doc1.htm links to Doc2.htm three times. A single page keeps
        // only #top.
        std::vector<std::vector<std::string>> Links;   // per web page, the hrefs in order
    };
    const Case cases[] = {
        {1,
         {{"Doc_1.gif"}, {"Doc_2.gif"}, {"Doc_3.gif"}},
         {{"./Doc2.htm", "./Doc3.htm", "#top", "./Doc2.htm"},
          {"./Doc1.htm", "./Doc1.htm", "./Doc3.htm", "./Doc3.htm", "./Doc1.htm", "#top", "./Doc3.htm"},
          {"./Doc1.htm", "./Doc2.htm", "./Doc2.htm", "#top"}}},
        {2,
         {{"Doc_1.gif", "Doc_2.gif"}, {"Doc_3.gif"}},
         {{"./Doc2.htm", "./Doc2.htm", "#top", "./Doc2.htm"}, {"./Doc1.htm", "./Doc1.htm", "./Doc1.htm", "#top"}}},
        {3, {{"Doc_1.gif", "Doc_2.gif", "Doc_3.gif"}}, {{"#top"}}},
    };
    Start(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.PerPage);
        // The cases write different numbers of files under the same names. Without this, Doc3.htm
        // from the first case would still be there in the second, which expects only Doc1.htm and
        // Doc2.htm.
        testfiles::RemoveTree(Out);
        Opened.Urls.clear();
        Find<QSpinBox>("NewWebPageUpDown")->setValue(c.PerPage);
        Box("ConvertedByCheckBox")->setChecked(false);  // its link is the home page, not a page
        Convert("Doc.htm");
        std::set<std::string> pages;
        for (size_t k = 1; k <= c.Images.size(); ++k) pages.insert("Doc" + std::to_string(k) + ".htm");
        EXPECT_EQ(FilesIn(Out), pages);
        for (size_t k = 0; k < c.Images.size(); ++k) {
            const std::string html = Page("Doc" + std::to_string(k + 1) + ".htm");
            // Only the job's own pictures are compared here. The stock images of the bars and the
            // spacer also stand in src attributes, but lack "/Doc_" and are passed over. The
            // folder part is then cut off: ./Images/Doc_1.gif becomes Doc_1.gif.
            std::vector<std::string> images;
            for (const std::string& src : Attributes(html, "src"))
                if (src.find("/Doc_") != std::string::npos)
                    images.push_back(src.substr(std::string("./Images/").size()));
            EXPECT_EQ(images, c.Images[k]);
            EXPECT_EQ(Attributes(html, "href"), c.Links[k]);
            // Every link leads to a page the run wrote.
            for (const std::string& href : Attributes(html, "href"))
                if (href != "#top") {
                    // The first two characters are the "./" of a relative link, so ./Doc2.htm is
                    // looked up as Doc2.htm in the output folder.
                    EXPECT_TRUE(vcl::FileExists(Out + "/" + href.substr(2))) << href;
                }
        }
        // The box keeps the name as typed, without the page number. If Doc1.htm were put back, the
        // next run would number on from that and write Doc11.htm.
        EXPECT_EQ(Edit("FilenameEdit")->text().toStdString(), "Doc.htm");
        ASSERT_EQ(Opened.Urls.size(), 1u);
        EXPECT_EQ(Opened.Urls[0], QUrl::fromLocalFile(QString::fromStdString(Out + "/Doc1.htm")));
        EXPECT_TRUE(Form().Converted());
        EXPECT_TRUE(Form().ConvertedLatest());
    }
    // Messages is not cleared between the cases, so the count covers the whole test, and an error
    // box in any of the three runs would show up here.
    EXPECT_TRUE(Recorder.dialogs.Messages.size() == 3u);  // the three file name boxes only
}

// The options decide which stock images are copied beside the pages. Either bar alone brings the
// same five bar images, the home link and the logo bring one each, and clearpixel.gif is expected
// in every case. The check goes both ways: nothing surplus is copied, and nothing a page names is
// absent.
TEST_F(ConvertTest, TheStockImagesCopiedPerOptionAreTheOnesThePagesLink) {
    struct Case {
        bool Top, Bottom, Home, Logo;
        std::set<std::string> Stock;
    };
    const std::set<std::string> bars = {"Start.Gif", "End.Gif", "Back.Gif", "Forward.Gif", "Top.Gif"};
    // Takes the set by value, so adding to it leaves bars as it is for the next case.
    auto with = [&](std::set<std::string> s, std::initializer_list<const char*> more) {
        for (const char* m : more) s.insert(m);
        return s;
    };
    const Case cases[] = {
        {false, false, false, false, {"clearpixel.gif"}},
        {false, false, true, false, {"clearpixel.gif", "Home.Gif"}},
        {false, false, false, true, {"clearpixel.gif", "SmallLogo.jpg"}},
        {true, false, false, false, with(bars, {"clearpixel.gif"})},
        {false, true, true, true, with(bars, {"clearpixel.gif", "Home.Gif", "SmallLogo.jpg"})},
    };
    Start(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Top) + std::to_string(c.Bottom) + std::to_string(c.Home) +
                     std::to_string(c.Logo));
        testfiles::RemoveTree(Out);
        Box("NavBarTopCheckBox")->setChecked(c.Top);
        Box("NavBarBottomCheckBox")->setChecked(c.Bottom);
        Box("HomeLinkCheckBox")->setChecked(c.Home);
        // The address is filled in for every case, also with the link switched off, so that
        // Home.Gif depends on the check box alone.
        Edit("HomeURLEdit")->setText("https://www.example.com/");
        Box("ConvertedByCheckBox")->setChecked(c.Logo);
        Box("HRCheckBox")->setChecked(true);
        Convert("Doc");
        std::set<std::string> stock = FilesIn(Out + "/Images");
        // The Images folder holds the job's two pictures next to the stock ones. Taking them out
        // leaves the stock images to compare.
        stock.erase("Doc_1.gif");
        stock.erase("Doc_2.gif");
        EXPECT_EQ(stock, c.Stock);
        // Every picture a page names is there, spelt as the page spells it.
        for (const char* p : {"Doc1.htm", "Doc2.htm"})
            for (const std::string& src : Attributes(Page(p), "src"))
                EXPECT_TRUE(vcl::FileExists(Out + "/" + src.substr(2))) << p << " " << src;
    }
}

// The page number goes in front of the last extension only: a.b.html gives a.b1.html, and
// x.htm.htm gives x.htm1.htm. A name with no extension gets .htm, both in the files and in the box
// afterwards.
TEST_F(ConvertTest, FileNamesExtensionsAndTheCurrentPage) {
    struct Case {
        const char* Typed;
        bool Current;
        // The files expected directly in the output folder. For sub\doc.htm they are doc1.htm and
        // so on, with no folder sub made, though the box goes on showing the folder part as typed.
        std::set<std::string> Pages;
        const char* Shown;
        const char* Opened;
    };
    const Case cases[] = {
        {"Report.htm", false, {"Report1.htm", "Report2.htm", "Report3.htm"}, "Report.htm", "Report1.htm"},
        {"notes", false, {"notes1.htm", "notes2.htm", "notes3.htm"}, "notes.htm", "notes1.htm"},
        {"a.b.html", false, {"a.b1.html", "a.b2.html", "a.b3.html"}, "a.b.html", "a.b1.html"},
        {"x.htm.htm", false, {"x.htm1.htm", "x.htm2.htm", "x.htm3.htm"}, "x.htm.htm", "x.htm1.htm"},
        {"Doc.htm", true, {"Doc2.htm"}, "Doc.htm", "Doc2.htm"},
        // A folder part: the pages, the images, the links and the page opened
        // all take the file part.
        {"sub\\doc.htm", false, {"doc1.htm", "doc2.htm", "doc3.htm"}, "sub\\doc.htm", "doc1.htm"},
    };
    Start(3);
    // Moves to page 2, so that the run for the current page has to write Doc2.htm. From page 1 a
    // run that numbered its single page from one would pass unnoticed.
    Form().NextButtonClick();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        testfiles::RemoveTree(Out);
        Opened.Urls.clear();
        Convert(c.Typed, c.Current);
        EXPECT_EQ(FilesIn(Out), c.Pages);
        EXPECT_EQ(Edit("FilenameEdit")->text().toStdString(), c.Shown);
        ASSERT_EQ(Opened.Urls.size(), 1u);
        EXPECT_EQ(Opened.Urls[0].toLocalFile().toStdString(), Out + "/" + c.Opened);
        for (const std::string& page : c.Pages)
            for (const std::string& href : Attributes(Page(page), "href"))
                if (href.rfind("./", 0) == 0) {
                    EXPECT_TRUE(vcl::FileExists(Out + "/" + href.substr(2))) << page << " " << href;
                }
    }
    // The current page alone: page number and count are both its number.
    EXPECT_EQ(Form().CurrentPage(), 2);
}

// The escape character as an answer stands for cancelling the box. An empty file name makes the
// run ask for one, a filled one makes it ask for confirmation, each with its own caption and
// prompt.
TEST_F(ConvertTest, TheFileNameBoxAsksOrConfirmsAndCancelChangesNothing) {
    Start(1);
    Edit("FilenameEdit")->setText("");
    Recorder.dialogs.InputAnswers = {"\x1b"};
    Form().ConvertDocument(false, false);
    Edit("FilenameEdit")->setText("Doc.htm");
    Recorder.dialogs.InputAnswers = {"\x1b"};
    Form().ConvertDocument(false, false);
    EXPECT_EQ(Recorder.dialogs.InputCaptions,
              (std::vector<std::string>{msg::EnterFilenameCaption, msg::ConfirmFilenameCaption}));
    EXPECT_EQ(Recorder.dialogs.Messages,
              (std::vector<std::string>{msg::EnterFilenamePrompt, msg::ConfirmFilenamePrompt}));
    // Not even the output folder may exist after two cancelled runs, so the run must not make it
    // before the name is accepted.
    EXPECT_FALSE(testfiles::Exists(Out));
    EXPECT_FALSE(Form().Converted());
    EXPECT_EQ(Edit("FilenameEdit")->text(), "Doc.htm");
}

TEST_F(ConvertTest, AnOutputFolderThatCannotBeMadeIsToldAndWritesNothing) {
    Start(1);
    // Two levels above Web are absent as well. The run makes the output folder itself but not its
    // parents, which is why this path fails; the check on Home + "missing" below proves that
    // nothing was made on the way.
    Out = Home + "missing/parent/Web";
    Edit("OutputFolderEdit")->setText(QString::fromStdString(Out));
    Convert("Doc");
    EXPECT_EQ(Recorder.dialogs.Messages.back(), vcl::Format(msg::FolderError, Out.c_str()));
    EXPECT_FALSE(testfiles::Exists(Home + "missing"));
    // The accepted name is in the box although the run failed, so it is stored there before the
    // folder is tried.
    EXPECT_EQ(Edit("FilenameEdit")->text(), "Doc.htm");
    EXPECT_TRUE(Opened.Urls.empty());
    EXPECT_FALSE(Form().Converted());
}

TEST_F(ConvertTest, AnErrorInTheRunRestoresCursorStatusAndFileName) {
    Start(2);
    // The second page is spoilt only after the window is open, so the failure comes in the middle
    // of the run, when the first page has already been written. Doc1.htm stays in the folder: a
    // failed run does not take back its finished pages.
    testfiles::WriteText(Root + "Temporary/f_2.bmp", "no bitmap here");
    std::vector<vcl::TCursor> cursors;
    // Records the cursors in order. The last one tells whether the default came back after the
    // error, and the check that the list is not empty proves that the run changed the cursor at
    // all.
    vcl::ApplicationHooks().SetCursor = [&](vcl::TCursor c) { cursors.push_back(c); };
    Recorder.dialogs.InputAnswers = {"Doc.htm"};
    // Through the menu item, as the user starts it: the error becomes a box.
    Find<QAction>("ConvertAllPagesItem")->trigger();
    // The hook holds a reference to the local vector, so it is taken off before that vector goes
    // out of scope.
    vcl::ApplicationHooks().SetCursor = nullptr;
    ASSERT_EQ(Recorder.dialogs.Messages.size(), 2u);  // the file name box, then the error
    EXPECT_EQ(FilesIn(Out), std::set<std::string>{"Doc1.htm"});
    ASSERT_FALSE(cursors.empty());
    EXPECT_EQ(cursors.back(), vcl::crDefault);
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->text(), "");
    EXPECT_EQ(Edit("FilenameEdit")->text(), "Doc.htm");
    EXPECT_FALSE(Form().Converted());
    EXPECT_TRUE(Opened.Urls.empty());
}

// The bitmap's own error does not say which of the job's pages it was: the
// box names the page and its file.
TEST_F(ConvertTest, APageFileThatIsNoBitmapIsNamedInTheError) {
    // Page counts from 1 and picks both the file to spoil, f_2.bmp for page 2, and the number
    // expected in the message. Bytes replaces the whole file: plain text, nothing at all, or the
    // two letters a bitmap starts with and no more.
    struct Case {
        const char* Name;
        int Page;
        bool CurrentPageOnly;
        const char* Bytes;
    };
    const Case cases[] = {
        {"text in the second page", 2, false, "no bitmap here"},
        {"an empty last page", 3, false, ""},
        {"the current page, cut short", 2, true, "BM"},
    };
    Start(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Writes the whole job again, which mends the page the previous case spoilt. Otherwise the
        // bad page 2 of the first case would stop the second run before it came to page 3.
        WriteJob(3);
        // The window has to stand on the page before its file is spoilt, so that it moves through
        // good files and the error can come only from the run.
        if (c.CurrentPageOnly) {
            while (Form().CurrentPage() < c.Page) Form().NextButtonClick();
        }
        const std::string file = Root + "Temporary/f_" + std::to_string(c.Page) + ".bmp";
        testfiles::WriteText(file, c.Bytes);
        Recorder.dialogs.Messages.clear();
        Recorder.dialogs.InputAnswers = {"Doc.htm"};
        Find<QAction>(c.CurrentPageOnly ? "PreviewCurrentPageItem" : "ConvertAllPagesItem")->trigger();
        ASSERT_EQ(Recorder.dialogs.Messages.size(), 2u);  // the file name box, then the error
        EXPECT_EQ(Recorder.dialogs.Messages[1],
                  vcl::Format(pipelinemsg::UnreadablePage, c.Page, file.c_str(), "Bitmap image is not valid"));
    }
}

// While it works, the run calls ProcessMessages to let the window handle events, and that is where
// a user's command can come in. The test puts its own function there, and so acts in the middle of
// the run without a second thread.
TEST_F(ConvertTest, ACommandDuringARunIsRefusedAndACloseWaitsForItsEnd) {
    Start(3);
    int pumps = 0;
    vcl::ApplicationHooks().ProcessMessages = [&] {
        // Acts on the first call only. The run pumps again later, and repeating the commands there
        // would blur what a single click does.
        if (++pumps != 1) return;
        // What the user could do while the run pumps: convert again, and close.
        EXPECT_TRUE(Form().Converting());
        // An answer is held ready for the second command. Had that command been accepted, it would
        // have used this name, written its page and left a second caption in InputCaptions; the
        // checks after the run find neither.
        Recorder.dialogs.InputAnswers = {"Other.htm"};
        Find<QAction>("PreviewCurrentPageItem")->trigger();
        Form().close();
        EXPECT_TRUE(Form().isVisible());
    };
    Recorder.dialogs.InputAnswers = {"Doc.htm"};
    Find<QAction>("ConvertAllPagesItem")->trigger();
    vcl::ApplicationHooks().ProcessMessages = nullptr;
    EXPECT_EQ(FilesIn(Out), (std::set<std::string>{"Doc1.htm", "Doc2.htm", "Doc3.htm"}));
    EXPECT_EQ(Recorder.dialogs.InputCaptions.size(), 1u);
    EXPECT_FALSE(Form().isVisible());  // closed once the run had ended
}

// The run starts on page 1 and the window moves to page 2 at the first pump. Doc1.htm must still
// be the file written and opened, so the run has to keep the page number it started with and not
// ask the window again later.
TEST_F(ConvertTest, TheCurrentPageRunOpensThePageItWroteWhateverTheUserClicksMeanwhile) {
    Start(3);
    int pumps = 0;
    vcl::ApplicationHooks().ProcessMessages = [&] {
        // The user moves on while the run lets the window work.
        if (++pumps == 1) Form().NextButtonClick();
    };
    Convert("Doc.htm", true);
    vcl::ApplicationHooks().ProcessMessages = nullptr;
    EXPECT_EQ(Form().CurrentPage(), 2);
    EXPECT_EQ(FilesIn(Out), std::set<std::string>{"Doc1.htm"});
    ASSERT_EQ(Opened.Urls.size(), 1u);
    EXPECT_EQ(Opened.Urls[0].toLocalFile().toStdString(), Out + "/Doc1.htm");
}

TEST_F(ConvertTest, CancellingTheFileNameBoxLeavesCursorAndStatusAlone) {
    Start(1);
    Edit("FilenameEdit")->setText("Doc.htm");
    // A text no run would set. A finished or failed run leaves the status empty, so finding this
    // one afterwards shows that the cancelled run never touched it.
    Form().SetStatus("kept");
    std::vector<vcl::TCursor> cursors;
    vcl::ApplicationHooks().SetCursor = [&](vcl::TCursor c) { cursors.push_back(c); };
    Recorder.dialogs.InputAnswers = {"\x1b"};
    Form().ConvertDocument(false, false);
    vcl::ApplicationHooks().SetCursor = nullptr;
    // No cursor change of any kind is allowed, not even one that is put back: the busy cursor may
    // come only after the name is accepted.
    EXPECT_TRUE(cursors.empty());
    EXPECT_EQ(Find<QLabel>("StatusPanel0")->text(), "kept");
    EXPECT_EQ(Edit("FilenameEdit")->text(), "Doc.htm");
}

TEST_F(ConvertTest, TheConvertButtonPopsUpItsMenu) {
    Start(1);
    // The click returns while the menu is still open, so the menu must be shown without a wait of
    // its own. A menu that waited for a choice would block the test here.
    Find<QPushButton>("ConvertButton")->click();
    auto* menu = Form().findChild<QMenu*>("ConvertPopupMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // An open popup grabs mouse and keyboard, so it is closed before the window goes away.
    menu->hide();
}

// ---- Templates

class TemplateTest : public ConvertTest {
protected:
    // The folder is made before a test calls Start, because the window reads the template list
    // when it is created. Templates a test needs in the list must be written between this and
    // Start.
    void SetUp() override {
        ConvertTest::SetUp();
        std::filesystem::create_directories(Root + "Template");
    }
    QComboBox* List() { return Find<QComboBox>("TemplateComboBox"); }
    // Setting the index from code does not send activated, the signal Qt keeps for a user's
    // choice, so it is sent by hand. A name not in the list ends this helper but not the calling
    // test, which goes on with the old selection.
    void Choose(const std::string& Name) {
        const int i = List()->findText(QString::fromStdString(Name));
        ASSERT_GE(i, 0) << Name;
        List()->setCurrentIndex(i);
        emit List()->activated(i);  // the user's selection
    }
};

TEST_F(TemplateTest, TheListHoldsThePlainFilesSortedAndSelectsTheFirst) {
    // The files are written out of order, so the sorted list cannot come from the order of
    // creation. The hidden file and the folder made next must not be listed.
    for (const char* n : {"b.htm", "a.htm", "noext", ".hidden"})
        testfiles::WriteText(Root + "Template/" + n, "%paperlark%\r\n");
    std::filesystem::create_directories(Root + "Template/folder");
    Start(1);
    std::vector<std::string> names;
    for (int i = 0; i < List()->count(); ++i) names.push_back(List()->itemText(i).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"a.htm", "b.htm", "noext"}));
}

// The check counts the lines that hold the tag, in any mix of case, and sets the pages per web
// page to that count, with a message when it differs. No tag gives another message and leaves the
// value alone. In twice.htm two tags share a line: counting tags would give 2, equal to Before,
// and no message, while counting lines gives 1.
TEST_F(TemplateTest, TheTagCheckOnTheUsersSelection) {
    struct Case {
        const char* Name;
        const char* Text;
        int Before;
        std::vector<std::string> Messages;
        int After;
    };
    const Case cases[] = {
        {"none.htm", "<html>\r\n<body>\r\n</body>\r\n</html>\r\n", 1, {msg::TemplateWithoutTag}, 1},
        {"two.htm", "<p>\r\n%paperlark%\r\n<hr>\r\n%paperlark%\r\n", 1, {vcl::Format(msg::TemplateTagCount, 2)}, 2},
        {"upper.htm",
         "%PAPERLARK%\r\n%PaperLark% <b>\r\n<i>%paperlark%</i>\r\n",
         1,
         {vcl::Format(msg::TemplateTagCount, 3)},
         3},
        {"twice.htm", "%paperlark% %paperlark%\r\n", 2, {vcl::Format(msg::TemplateTagCount, 1)}, 1},
        {"same.htm", "%paperlark%\r\nx\r\n%paperlark%\r\n", 2, {}, 2},
    };
    for (const Case& c : cases) testfiles::WriteText(Root + "Template/" + c.Name, c.Text);
    Start(5);
    Box("TemplateCheckBox")->setChecked(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Sets the value the count is compared with. For same.htm it is already 2, as many as the
        // lines with the tag, so nothing is told and nothing changes.
        Find<QSpinBox>("NewWebPageUpDown")->setValue(c.Before);
        Recorder.dialogs.Messages.clear();
        Choose(c.Name);
        EXPECT_EQ(Recorder.dialogs.Messages, c.Messages);
        EXPECT_EQ(Find<QSpinBox>("NewWebPageUpDown")->value(), c.After);
    }
    // A selection made from code checks nothing.
    Recorder.dialogs.Messages.clear();
    // Only the index changes here, without activated. The file has no tag, so a check that ran
    // would certainly leave a message.
    List()->setCurrentIndex(List()->findText("none.htm"));
    EXPECT_TRUE(Recorder.dialogs.Messages.empty());
}

// A file chosen from outside the template folder is copied into it after a question, under a name
// asked for in a second box. The cases share one window and one list and build on each other: "the
// same twice" needs the t.htm that the case before it added.
TEST_F(TemplateTest, BrowseCopiesATemplateIntoTheTemplateFolder) {
    const std::string tf = Root + "Template/";
    for (const char* n : {"a.htm", "in.htm", "z.htm"}) testfiles::WriteText(tf + n, "%paperlark%\r\n");
    const std::string elsewhere = Home + "mine/";
    // A folder of the same name in another case: another folder on this file system.
    const std::string alike = Root + "template/";
    for (const std::string& d : {elsewhere, alike}) std::filesystem::create_directories(d);
    testfiles::WriteText(elsewhere + "t.htm", "<b>%paperlark%</b>\r\n");
    testfiles::WriteText(alike + "Other.htm", "<i>%paperlark%</i>\r\n");
    Start(1);
    Box("TemplateCheckBox")->setChecked(true);
    auto& d = Recorder.dialogs;
    struct Case {
        const char* Name;
        std::vector<std::string> Files;  // the scripted answers to open and save
        // Only mrYes and mrCancel lead on to the save box; mrNo ends the matter without a copy. A
        // box closed otherwise therefore counts as consent.
        std::vector<int> Answers;        // to the question
        bool Asked;
        const char* Listed;  // the item selected afterwards, or none
        bool Added;          // whether the list has one item more
        std::string Told;    // the error shown after the question, "" for none
    };
    const Case cases[] = {
        {"cancelled open", {"\x1b"}, {}, false, nullptr, false, ""},
        {"a file of the folder", {tf + "in.htm"}, {}, false, nullptr, false, ""},
        {"a file of the folder by another path", {Root + "./Template/in.htm"}, {}, false, nullptr, false, ""},
        {"a folder named alike in another case",
         {alike + "Other.htm", tf + "Other.htm"},
         {vcl::mrYes},
         true,
         "Other.htm",
         true,
         ""},
        {"answered no", {elsewhere + "t.htm"}, {vcl::mrNo}, true, nullptr, false, ""},
        {"cancelled save", {elsewhere + "t.htm", "\x1b"}, {vcl::mrYes}, true, nullptr, false, ""},
        {"copied under a new name", {elsewhere + "t.htm", tf + "copy.htm"}, {vcl::mrYes}, true, "copy.htm", true, ""},
        {"the box closed otherwise", {elsewhere + "t.htm", tf + "t.htm"}, {vcl::mrCancel}, true, "t.htm", true, ""},
        // The same name is the same file, copied over: listed once, selected.
        {"the same twice", {elsewhere + "t.htm", tf + "t.htm"}, {vcl::mrYes}, true, "t.htm", false, ""},
        // Only the template folder's files can be used, and only they are listed after a restart.
        {"saved outside the template folder",
         {elsewhere + "t.htm", Home + "kept.htm"},
         {vcl::mrYes},
         true,
         nullptr,
         false,
         ""},
        {"a copy that cannot be made",
         {elsewhere + "t.htm", tf + "no/such.htm"},
         {vcl::mrYes},
         true,
         nullptr,
         false,
         vcl::Format(vcl::msg::FCreateError, (tf + "no/such.htm").c_str(), "No such file or directory")},
    };
    // The length expected, carried from case to case. It grows only where a new name was added, so
    // a copy over a listed file must not appear twice.
    int items = List()->count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        d.Messages.clear();
        d.FileDialogs.clear();
        d.FileAnswers = c.Files;
        d.Answers = c.Answers;
        const std::string before = List()->currentText().toStdString();
        Find<QPushButton>("TemplateBrowseButton")->click();
        ASSERT_FALSE(d.FileDialogs.empty());
        EXPECT_EQ(d.FileDialogs[0].Title, msg::SelectTemplateTitle);
        EXPECT_EQ(d.FileDialogs[0].InitialDir, tf);
        EXPECT_TRUE(d.FileDialogs[0].MustExist);
        // One message for the question and one more for an error. A cancelled box or a file
        // already in the folder adds none.
        EXPECT_EQ(d.Messages.size(), (c.Asked ? 1u : 0u) + (c.Told.empty() ? 0u : 1u));
        if (!c.Told.empty()) {
            EXPECT_EQ(d.Messages.back(), c.Told);
        }
        if (c.Asked) {
            EXPECT_EQ(d.Messages[0], vcl::Format(msg::MoveTemplate, c.Files[0].c_str()));
        }
        if (d.FileDialogs.size() > 1) {
            EXPECT_EQ(d.FileDialogs[1].Title, msg::SaveTemplateTitle);
            EXPECT_EQ(d.FileDialogs[1].InitialDir, tf);
            EXPECT_EQ(d.FileDialogs[1].FileName, vcl::ExtractFileName(c.Files[0]));
            EXPECT_TRUE(d.FileDialogs[1].PromptOverwrite);
        }
        // Compares the contents wherever a copy was to be made. That includes the one saved
        // outside the template folder, which is written but does not enter the list.
        if (c.Files.size() > 1 && c.Files[1] != "\x1b" && c.Told.empty()) {
            EXPECT_EQ(testfiles::ReadText(c.Files[1]), testfiles::ReadText(c.Files[0]));
        }
        // Where nothing was listed, the selection must be the one noted before the click.
        EXPECT_EQ(List()->currentText().toStdString(), c.Listed ? c.Listed : before);
        if (c.Added) ++items;
        EXPECT_EQ(List()->count(), items);
        std::vector<std::string> names;
        for (int i = 0; i < List()->count(); ++i) names.push_back(List()->itemText(i).toStdString());
        // A new item is put in its sorted place, not at the end, so the order matches the one a
        // fresh start gives.
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        EXPECT_TRUE(vcl::FileExists(c.Files[0]) || c.Files[0] == "\x1b");  // copied, not moved
    }
    EXPECT_FALSE(vcl::FileExists(tf + "kept.htm"));
}

// The window keeps the chosen template as its place in the list; a template
// added with Browse keeps that place when the list is read anew at the next
// start, and the next run there embeds the pages into it.
TEST_F(TemplateTest, ABrowsedTemplateIsTheOneChosenAfterARestart) {
    // The browsed b.htm belongs between a.htm and c.htm, at place 1. Were it added at the end,
    // place 2 would be stored, and after a restart that place would be c.htm. Each template
    // carries its own name in its text, so the converted page tells which one was used.
    const std::string tf = Root + "Template/";
    for (const char* n : {"a.htm", "c.htm"})
        testfiles::WriteText(tf + n, std::string("<p>") + n + "</p>\r\n%paperlark%\r\n");
    const std::string elsewhere = Home + "mine/";
    std::filesystem::create_directories(elsewhere);
    testfiles::WriteText(elsewhere + "b.htm", "<p>b.htm</p>\r\n%paperlark%\r\n");
    Start(1);
    Box("TemplateCheckBox")->setChecked(true);
    Recorder.dialogs.FileAnswers = {elsewhere + "b.htm", tf + "b.htm"};
    Recorder.dialogs.Answers = {vcl::mrYes};
    Find<QPushButton>("TemplateBrowseButton")->click();
    ASSERT_EQ(List()->currentText().toStdString(), "b.htm");

    // Closing writes the settings, and the old window has to be gone before Start makes the next
    // one. The template box is not ticked again: that it is still on comes from the stored
    // settings.
    Form().close();
    Windows.reset();
    Start(1);
    EXPECT_EQ(List()->currentText().toStdString(), "b.htm");
    Convert("Doc.htm");
    EXPECT_NE(Page("Doc1.htm").find("<p>b.htm</p>"), std::string::npos) << Page("Doc1.htm");
}

// A copy is listed only under a name the list shows again at the next start,
// so that the places a configuration stores keep naming the same templates;
// a name the list could not show is refused, and nothing is copied.
TEST_F(TemplateTest, EveryCopiedNameIsListedAgainAtTheNextStart) {
    const std::string tf = Root + "Template/";
    for (const char* n : {"a.htm", "m.htm"}) testfiles::WriteText(tf + n, "%paperlark%\r\n");
    const std::string elsewhere = Home + "mine/";
    std::filesystem::create_directories(elsewhere);
    testfiles::WriteText(elsewhere + "t.htm", "<b>%paperlark%</b>\r\n");
    struct Case {
        const char* Name;
        bool Listed;
    };
    // Refused are a hidden name, names of nothing but blanks, Unicode ones included, and one with
    // a control character. An ampersand, a leading sign in menu texts, and letters beyond ASCII
    // must come through unchanged.
    const Case cases[] = {
        {".mine.htm", false}, {"\xC2\xA0\xE3\x80\x80", false}, {"tab\there.htm", false}, {"   ", false},
        {"& co.htm", true},   {"\xC3\xA9t\xC3\xA9.htm", true}, {"z.htm", true},
    };
    Start(1);
    Box("TemplateCheckBox")->setChecked(true);
    // Looks the list up at each call, so it also works after the restart, when the combo box is a
    // new object.
    auto names = [this] {
        std::vector<std::string> n;
        for (int i = 0; i < List()->count(); ++i) n.push_back(List()->itemText(i).toStdString());
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto& d = Recorder.dialogs;
        d.Messages.clear();
        d.FileAnswers = {elsewhere + "t.htm", tf + c.Name};
        d.Answers = {vcl::mrYes};
        Find<QPushButton>("TemplateBrowseButton")->click();
        if (c.Listed) {
            EXPECT_EQ(d.Messages.size(), 1u);
            EXPECT_EQ(List()->currentText().toStdString(), c.Name);
        } else {
            // The question comes first and the refusal second, so the name is judged after the
            // save box is answered. A listed copy leaves the question alone.
            ASSERT_EQ(d.Messages.size(), 2u);
            EXPECT_EQ(d.Messages[1], vcl::Format(msg::UnlistableTemplateName, c.Name));
            EXPECT_FALSE(testfiles::Exists(tf + c.Name));
        }
    }
    const std::vector<std::string> before = names();
    const int chosen = List()->currentIndex();
    Form().close();
    Windows.reset();
    Start(1);
    // Names and selected place must both survive, since a stored place means something only while
    // the list keeps its order.
    EXPECT_EQ(names(), before);
    EXPECT_EQ(List()->currentIndex(), chosen);
}

// ---- The folder picker, help and the About box

TEST_F(ConvertTest, TheFolderPickerStartsAtTheInstallFolder) {
    Start(1);
    auto& d = Recorder.dialogs;
    // The first click is cancelled and leaves the folder as it was; the second takes the chosen
    // one without its closing slash. Both start at Root, although the edit already names another
    // folder.
    d.FolderAnswers = {"\x1b", Home + "Chosen/"};
    Edit("OutputFolderEdit")->setText("/somewhere/else");
    Find<QPushButton>("OutputFolderBrowseButton")->click();
    EXPECT_EQ(Edit("OutputFolderEdit")->text(), "/somewhere/else");
    Find<QPushButton>("OutputFolderBrowseButton")->click();
    EXPECT_EQ(Edit("OutputFolderEdit")->text().toStdString(), Home + "Chosen");
    EXPECT_EQ(d.FolderStarts, (std::vector<std::string>{Root, Root}));
}

TEST_F(ConvertTest, HelpItemsAndF1OpenTheirPagesAndTheHomePageIsAWebAddress) {
    Start(2);
    const std::string help = std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/help/";
    // The help pages are looked up in the folder of this file. The end of the test points it to a
    // folder that does not exist, to get the message instead of a page.
    ApplicationHelpFile = help + "paperlark.hlp";
    forms::InstallHelpKey([](int c) {
        if (MainForm) MainForm->ShowHelpContext(c);
    });
    struct Item {
        const char* Action;
        const char* Page;
    };
    for (const Item& i : {Item{"ContentsItem", "index.html"}, Item{"QuickStartTutorial1", "quickstart.html"},
                          Item{"FrequentlyAskedQuestions1", "faq.html"}}) {
        Opened.Urls.clear();
        Find<QAction>(i.Action)->trigger();
        ASSERT_EQ(Opened.Urls.size(), 1u) << i.Action;
        EXPECT_EQ(Opened.Urls[0], QUrl::fromLocalFile(QString::fromStdString(help + i.Page)));
    }
    // F1 on a control inside each tab, and on the preview side.
    struct Key {
        const char* Tab;
        const char* Control;
        const char* Page;
    };
    const Key keys[] = {
        {"TabSheet3", "JPEGQualityEdit", "image.html"},     {"TabSheet2", "HRCheckBox", "page.html"},
        {"TabSheet4", "TemplateCheckBox", "template.html"}, {"TabSheet1", "FilenameEdit", "publish.html"},
        {nullptr, "RefreshButton", "index.html"},           {nullptr, "NextButton", "preview.html"},
        {nullptr, "ConvertButton", "quickstart.html"},
    };
    Form().activateWindow();
    for (const Key& k : keys) {
        SCOPED_TRACE(k.Control);
        // A control on a tab that is not shown cannot take the focus, so its tab is brought to the
        // front first. Controls without a tab lie outside the tabs and need no such step.
        if (k.Tab) Find<QTabWidget>("PageControl1")->setCurrentWidget(Find<QWidget>(k.Tab));
        QWidget* w = Find<QWidget>(k.Control);
        w->setFocus();
        Opened.Urls.clear();
        // The key is sent straight to the control and handled before sendEvent returns, so the
        // opened address can be checked at once, whether or not the window system made the window
        // active.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        if (std::string(k.Control) == "RefreshButton") {
            EXPECT_TRUE(Opened.Urls.empty());  // no context of its own nor of its panel
            continue;
        }
        ASSERT_EQ(Opened.Urls.size(), 1u);
        EXPECT_EQ(Opened.Urls[0].fileName().toStdString(), k.Page);
    }
    Opened.Urls.clear();
    Find<QAction>("PaperlarkHomepageItem")->trigger();
    ASSERT_EQ(Opened.Urls.size(), 1u);
    EXPECT_EQ(Opened.Urls[0].scheme(), "https");
    // A missing help page is told.
    ApplicationHelpFile = Home + "nohelp/paperlark.hlp";
    Recorder.dialogs.Messages.clear();
    Opened.Urls.clear();
    Find<QAction>("ContentsItem")->trigger();
    EXPECT_TRUE(Opened.Urls.empty());
    EXPECT_EQ(Recorder.dialogs.Messages.size(), 1u);
}

TEST_F(ConvertTest, OnlyWebAddressesAreOpenedAsSuch) {
    struct Case {
        const char* Address;
        bool Opens;
    };
    const Case cases[] = {{"https://www.example.com/docs/", true},
                          {"http://example.com", true},
                          {"HTTPS://EXAMPLE.COM/", true},
                          {"file:///etc/passwd", false},
                          {"javascript:alert(1)", false},
                          {"ftp://example.com/", false},
                          {"/home/user/page.htm", false},
                          {"", false},
                          {"https://", false}};
    // Opening an address needs the application object but no window, so this test does without
    // Start.
    TestApplication();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        Opened.Urls.clear();
        EXPECT_EQ(forms::OpenWebAddress(c.Address), c.Opens);
        EXPECT_EQ(Opened.Urls.size(), c.Opens ? 1u : 0u);
    }
}

TEST_F(ConvertTest, TheAboutBoxHidesOnAClickButNotOnTheVersionLabel) {
    Start(1);
    Find<QAction>("AboutItem")->trigger();
    ASSERT_TRUE(AboutForm);
    EXPECT_TRUE(AboutForm->isVisible());
    EXPECT_FALSE(AboutForm->isModal());
    EXPECT_TRUE(AboutForm->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(AboutForm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(AboutForm->size(), QSize(393, 300));
    auto* version = AboutForm->findChild<QLabel*>("Label6");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "version 1.5");
    // Sends a left press, without a release, to the middle of the widget. The press alone has to
    // hide the box.
    auto press = [](QWidget* W) {
        const QPointF at(W->width() / 2.0, W->height() / 2.0);
        QMouseEvent e(QEvent::MouseButtonPress, at, W->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(W, &e);
    };
    for (const char* part : {"Label6", "Image1", "Label1", "Shape1"}) {
        SCOPED_TRACE(part);
        // Shows the box again for each part, since the press before may have hidden it. Only
        // Label6 leaves it open; the picture, another label and the frame each close it.
        Find<QAction>("AboutItem")->trigger();
        press(AboutForm->findChild<QWidget*>(part));
        EXPECT_EQ(AboutForm->isVisible(), std::string(part) == "Label6");
    }
    EXPECT_TRUE(Form().isVisible());  // the main window stays usable beside it
}
