// Publishing by FTP on the real window against a real FTP server
// (pyftpdlib on loopback): what is sent, what arrives, what the user is told.
#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "AppFixture.h"
#include "ConverterMessages.h"
#include "FtpServer.h"
#include "TestProcess.h"
#include "UUpload.h"
#include "Watchdog.h"
#include "forms/Forms.h"

namespace {

// Its CR LF line ends make any rewriting of line breaks on the way to the server show up as a byte
// difference.
const std::string kCRLFPage = "<html>\r\n<body>\r\n<img src=\"Images/MyDocument_1.gif\">\r\n</body>\r\n</html>\r\n";

// Common ground for the publish tests. A test fills Output, starts a server, calls Open to build
// the window and fill in the settings, then Publish, and compares three records: Told() for the
// messages, server.Commands() for the FTP dialogue and the tree below server.Root() for the
// result. Opened holds the addresses handed to the browser. Tests that loop over cases end a round
// with Windows.reset(), since Open creates the windows anew.
class PublishTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        WriteThreePages();
        // Must keep its trailing slash: names are appended to Output directly, as in Output +
        // "a.htm".
        Output = Home + "Out/";
        std::filesystem::create_directories(Output);
    }

    // A converted document: pages with CR LF, and real GIF and JPEG images
    // made by ImageMagick, in Images/ as the conversion run lays them out.
    void WriteDocument() {
        // An ASSERT inside a helper returns from the helper only; the test is marked failed, but
        // its body goes on.
        ASSERT_TRUE(testfiles::HavePeer("convert"));
        std::filesystem::create_directories(Output + "Images");
        testfiles::WriteText(Output + "MyDocument1.htm", kCRLFPage);
        // Two bytes longer than the first page, so the two cannot be mistaken for each other in a
        // byte comparison.
        testfiles::WriteText(Output + "MyDocument2.htm", kCRLFPage + "\r\n");
        ASSERT_TRUE(
            testfiles::Run({"convert", "-size", "64x48", "gradient:red-blue", Output + "Images/MyDocument_1.gif"}));
        ASSERT_TRUE(testfiles::Run(
            {"convert", "-size", "64x48", "plasma:", "-quality", "80", Output + "Images/MyDocument_2.jpg"}));
    }

    // An output folder of one page and two small images, made anew.
    void WriteSmallDocument() {
        // Clears what an earlier case left, links included: symlink() fails when the name it is to
        // create already exists.
        testfiles::RemoveTree(Output);
        std::filesystem::create_directories(Output + "Images");
        testfiles::WriteText(Output + "MyDocument1.htm", kCRLFPage);
        // The two images differ in their text, so a test that reads one through a link can tell
        // which file it got.
        testfiles::WriteText(Output + "Images/MyDocument_1.gif", "GIF89a one");
        testfiles::WriteText(Output + "Images/MyDocument_2.gif", "GIF89a two");
    }

    // The server must already be running, because its port is typed into the form here.
    // Server.Options() supplies the matching user and password, so a test that wants a wrong login
    // changes the box after this call. An empty Folder means that the session stays in the folder
    // the login gives.
    void Open(testfiles::TFtpServer& Server, const std::string& Folder, bool Passive) {
        CreateAndShow();
        Settle();  // the first preview, as a user sees it before publishing
        TFTPSettingsForm& f = FTPForm();
        f.FTPServerEdit->setText("127.0.0.1");
        f.FTPFolderEdit->setText(forms::Q(Folder));
        f.FTPUserNameEdit->setText(forms::Q(Server.Options().User));
        f.FTPPasswordEdit->setText(forms::Q(Server.Options().Password));
        f.FTPPortEdit->setText(QString::number(Server.Port()));
        f.PassiveCheckBox->setChecked(Passive);
        Find<QLineEdit>("OutputFolderEdit")->setText(forms::Q(Output));
        Find<QLineEdit>("FilenameEdit")->setText("MyDocument.htm");
        Find<QLineEdit>("WWWAddressEdit")->setText("https://www.example.com/docs");
        Find<QCheckBox>("BrowserPreviewCheckBox")->setChecked(true);
        Form().FtpClient().TimeoutMs = 10000;
        // Takes the place of the desktop's opener and keeps the address for the test. With this
        // hook set to nullptr the address goes to AppTest::Opened instead.
        Form().OpenInBrowser = [this](const std::string& a) { Opened.push_back(a); };
    }

    // The popup menu's item: it is enabled whatever the publish check box says.
    void Publish() {
        // Not converted: any answer but Yes or No goes on; not the latest: No
        // publishes what is there.
        Recorder.dialogs.Answers = {vcl::mrCancel, vcl::mrNo};
        // Told() counts from the start of this list, so messages of an earlier publish in the same
        // test must go first.
        Recorder.dialogs.Messages.clear();
        Opened.clear();
        // trigger() calls the connected slot directly and returns when the publish has ended, so
        // results can be checked on the next line. The publish runs the event loop while it waits,
        // which is what lets a test's timer act in the middle of it.
        Form().findChild<QAction*>("FTPPublish1")->trigger();
    }
    // What the user was told after the two questions.
    std::vector<std::string> Told() const {
        const auto& m = Recorder.dialogs.Messages;
        // With the messages {question, question, UploadErrors} this gives {UploadErrors}. Fewer
        // than two messages also give an empty list, which keeps begin() + 2 from running past the
        // end.
        return m.size() < 2 ? std::vector<std::string>{} : std::vector<std::string>(m.begin() + 2, m.end());
    }

    // The commands a publish of the local folder Dir sends, in the order
    // readdir gives its entries; Existing are the remote folders already there.
    void Expected(const std::string& Dir, const std::string& Rel, bool Passive,
                  const std::vector<std::string>& Existing, std::vector<std::string>& Out) {
        // Mirrors the walk of the program and appends to Out, calling itself for sub-folders. The
        // order of a directory iterator is unspecified, so the result matches only while the local
        // folder stays unchanged between the publish and this call.
        for (const auto& e : std::filesystem::directory_iterator(Dir)) {
            const std::string name = e.path().filename().string();
            if (e.is_directory()) {
                Out.push_back("CWD " + name);
                // A folder is entered first and made only if that fails. An existing Images with
                // one file gives CWD Images, PASV, STOR a.gif, CDUP; a new one gives CWD, MKD, CWD
                // before the transfer. Existing is compared with the whole relative path, so a
                // nested folder has to be listed as "Images/Old", not "Old".
                if (std::find(Existing.begin(), Existing.end(), Rel + name) == Existing.end()) {
                    Out.push_back("MKD " + name);
                    Out.push_back("CWD " + name);
                }
                Expected(e.path().string(), Rel + name + "/", Passive, Existing, Out);
                // One CDUP for each folder entered brings the session back to the parent before
                // its next entry is sent.
                Out.push_back("CDUP");
            } else {
                // Each file needs a data connection of its own, so the mode command comes before
                // every STOR.
                Out.push_back(Passive ? "PASV" : "PORT");
                Out.push_back("STOR " + name);
            }
        }
    }
    // PORT carries the client's address and a port number that changes from run to run, so only
    // the verb can be compared. PASV has no argument and needs no masking.
    static std::vector<std::string> Masked(std::vector<std::string> Lines) {
        for (std::string& l : Lines)
            if (l.rfind("PORT ", 0) == 0) l = "PORT";
        return Lines;
    }
    // Every file but Except arrived whole, in its folder.
    static void ExpectSameTree(const std::string& Local, const std::string& Remote, const std::string& Except = "") {
        // Goes from the local tree to the remote one, so a file that exists only on the server is
        // not noticed here; comparing the command list covers that.
        for (const auto& e : std::filesystem::recursive_directory_iterator(Local)) {
            const std::string rel = std::filesystem::relative(e.path(), Local).string();
            SCOPED_TRACE(rel);
            if (rel == Except) {
                // The excepted file may be absent or there in part, but not complete: a server can
                // keep the bytes it took before it refused the rest. An empty Except matches no
                // entry.
                EXPECT_FALSE(testfiles::Exists(Remote + rel) &&
                             testfiles::ReadBytes(e.path().string()) == testfiles::ReadBytes(Remote + rel));
            } else if (e.is_directory()) {
                EXPECT_TRUE(std::filesystem::is_directory(Remote + rel));
            } else {
                // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole images into
                // the test log.
                EXPECT_TRUE(testfiles::ReadBytes(e.path().string()) == testfiles::ReadBytes(Remote + rel));
            }
        }
    }

    std::string Output;
    std::vector<std::string> Opened;
};

TEST_F(PublishTest, CopiesTheOutputTreeByteForByteAndOpensTheFirstPage) {
    // The same tree is sent once in each mode; only the command before each STOR should differ.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        testfiles::TWatchdog dog("publish");
        testfiles::TFtpServer server;
        ASSERT_TRUE(server.Running());
        // Images/ is already on the server, Notes/ is not.
        std::filesystem::create_directories(server.Root() + "site/Images");
        WriteDocument();
        std::filesystem::create_directories(Output + "Notes");
        // Mixed line ends and a space in the name: both have to arrive unchanged, and STOR has to
        // carry the name whole.
        testfiles::WriteText(Output + "Notes/read me.txt", "line\r\nline\n");
        Open(server, "/site", passive);
        Publish();

        EXPECT_EQ(Told(), std::vector<std::string>{});
        EXPECT_EQ(Opened, std::vector<std::string>{"https://www.example.com/docs/MyDocument1.htm"});
        ExpectSameTree(Output, server.Root() + "site/");
        // The walk starts after CWD /site, so the existing folder is given below as "Images",
        // without "site/". Notes is not in that list and gets its MKD.
        std::vector<std::string> want = {"USER publisher", "PASS s3cret", "TYPE I", "CWD /site"};
        Expected(Output, "", passive, {"Images"}, want);
        want.push_back("QUIT");
        // The whole dialogue is compared, so an extra, missing or misplaced command fails the
        // test.
        EXPECT_EQ(Masked(server.Commands()), want);
        EXPECT_FALSE(UploadForm->isVisible());
        // The publish has to give back what it held while it ran: the menu item, the Convert
        // button and the uploading state.
        EXPECT_TRUE(Form().findChild<QAction*>("FTPPublishItem")->isEnabled());
        EXPECT_TRUE(Find<QPushButton>("ConvertButton")->isEnabled());
        EXPECT_FALSE(Form().Uploading());
        Windows.reset();
        testfiles::RemoveTree(Output);
        std::filesystem::create_directories(Output);
    }
}

TEST_F(PublishTest, AnEmptyFolderBoxSendsNoCWD) {
    testfiles::TWatchdog dog("no folder");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    testfiles::WriteText(Output + "MyDocument1.htm", kCRLFPage);
    Open(server, "", true);
    Publish();
    EXPECT_EQ(Told(), std::vector<std::string>{});
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER publisher", "PASS s3cret", "TYPE I", "PASV",
                                                           "STOR MyDocument1.htm", "QUIT"}));
    EXPECT_EQ(testfiles::ReadText(server.Root() + "MyDocument1.htm"), kCRLFPage);
}

// Each row has the server fail one thing; the user is told once, and
// nothing lands anywhere but where it belongs.
TEST_F(PublishTest, FailuresAreToldAndNothingLandsInAWrongFolder) {
    // There and NotThere are both needed: a file can be missing from its own folder and still have
    // landed in another. Browser says whether the first page is opened in spite of the failure.
    struct Case {
        const char* Name;
        std::vector<std::string> Refuse;
        std::string Folder;
        std::string Password;  // empty: the right one
        std::vector<std::string> Told;
        std::vector<std::string> There, NotThere;  // below the server's root
        bool Browser;
    };
    // The first two rows fail before the walk, so no page is opened. In the others the walk runs
    // and the page is opened along with the error. With MKD refused, Sub cannot be entered and
    // b.htm must not fall into the root. With CWD refused the folder exists but stays empty. With
    // CDUP refused the session is still in Deeper, where neither a.htm nor b.htm may be stored;
    // the row says nothing about whether they reach their own folders.
    const std::vector<Case> cases = {
        {"wrong password", {}, "", "wrong", {msg::CouldNotConnect}, {}, {"a.htm"}, false},
        {"missing remote folder",
         {},
         "/nowhere",
         "",
         {std::string(msg::CouldNotChangeFolder) + "/nowhere"},
         {},
         {"a.htm"},
         false},
        {"MKD refused", {"MKD:Sub"}, "", "", {msg::UploadErrors}, {"a.htm"}, {"Sub", "b.htm"}, true},
        {"CWD into the made folder refused",
         {"CWD:Sub"},
         "",
         "",
         {msg::UploadErrors},
         {"a.htm", "Sub"},
         {"b.htm", "Sub/b.htm", "Sub/Deeper"},
         true},
        {"CDUP refused",
         {"CDUP:Deeper"},
         "",
         "",
         {msg::UploadErrors},
         {"Sub/Deeper/c.htm"},
         {"Sub/Deeper/b.htm", "Sub/Deeper/a.htm"},
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        testfiles::TFtpServer::TOptions options;
        // Refusals are written VERB:argument and have to be set before the server is constructed
        // from these options.
        options.Refuse = k.Refuse;
        testfiles::TFtpServer server(options);
        ASSERT_TRUE(server.Running());
        testfiles::RemoveTree(Output);
        std::filesystem::create_directories(Output + "Sub/Deeper");
        testfiles::WriteText(Output + "a.htm", "a");
        testfiles::WriteText(Output + "Sub/b.htm", "b");
        testfiles::WriteText(Output + "Sub/Deeper/c.htm", "c");
        Open(server, k.Folder, true);
        // Has to come after Open, which types in the right password, and before Publish.
        if (!k.Password.empty()) FTPForm().FTPPasswordEdit->setText(forms::Q(k.Password));
        Publish();
        EXPECT_EQ(Told(), k.Told);
        for (const std::string& p : k.There) EXPECT_TRUE(testfiles::Exists(server.Root() + p)) << p;
        for (const std::string& p : k.NotThere) EXPECT_FALSE(testfiles::Exists(server.Root() + p)) << p;
        EXPECT_EQ(Opened.size(), k.Browser ? 1u : 0u);
        const std::vector<std::string> got = server.Commands();
        // Here the login worked and only the folder failed, so the session still has to be closed
        // in due form.
        if (k.Folder == "/nowhere") {
            EXPECT_EQ(got.back(), "QUIT");
        }
        // The password reaches the server in PASS and nowhere else.
        for (const std::string& m : Recorder.dialogs.Messages)
            EXPECT_EQ(m.find(FTPForm().FTPPasswordEdit->text().toStdString()), std::string::npos);
        // A label that is not found counts as empty text. With the missing folder the connecting
        // message is expected to stay; in the other rows the status is expected to be cleared.
        EXPECT_EQ(Form().findChild<QLabel*>("StatusPanel0")
                      ? Form().findChild<QLabel*>("StatusPanel0")->text().toStdString()
                      : "",
                  k.Folder == "/nowhere" ? msg::ConnectingFTP : "");
        EXPECT_FALSE(UploadForm->isVisible());
        EXPECT_TRUE(Form().findChild<QAction*>("FTPPublishItem")->isEnabled());
        Windows.reset();
    }
}

// A run killed while writing leaves its half-written file under a hidden
// temporary name: the walk sends the pages, never those.
TEST_F(PublishTest, WhatAKilledRunLeftIsNotPublished) {
    testfiles::TWatchdog dog("leftovers");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    std::filesystem::create_directories(Output + "Images");
    testfiles::WriteText(Output + "MyDocument1.htm", kCRLFPage);
    testfiles::WriteText(Output + ".paperlark-4242-0.tmp", "half a page");
    // This is the only entry in Images, so the folder is made on the server and stays empty, as
    // the last check confirms.
    testfiles::WriteText(Output + "Images/.paperlark-4242-17.tmp", "half an image");
    // The user's own hidden files are the user's to publish.
    testfiles::WriteText(Output + ".paperlark-notes.tmp", "mine");
    // The hidden name above shares the start and the ending of the temporary names but not their
    // two numbers, so a filter that looked only at prefix and suffix would wrongly drop it.
    Open(server, "", true);
    Publish();
    EXPECT_EQ(Told(), std::vector<std::string>{});
    std::vector<std::string> stored;
    for (const std::string& c : server.Commands())
        if (c.rfind("STOR ", 0) == 0) stored.push_back(c.substr(5));
    // The order of the STOR commands follows the directory, so the names are sorted before
    // comparing; '.' sorts before 'M'.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{".paperlark-notes.tmp", "MyDocument1.htm"}));
    EXPECT_FALSE(testfiles::Exists(server.Root() + ".paperlark-4242-0.tmp"));
    EXPECT_FALSE(testfiles::Exists(server.Root() + "Images/.paperlark-4242-17.tmp"));
    EXPECT_TRUE(testfiles::Exists(server.Root() + "Images"));
}

// The first page is opened under its own name, whatever characters a URL
// gives a meaning of their own: the desktop's opener gets the name as one
// path segment, nothing of it taken as a query or a fragment.
TEST_F(PublishTest, TheFirstPageOpensUnderItsWholeName) {
    struct Case {
        const char* FileName;
        const char* Page;  // the name on disk
    };
    // The 1 goes before the extension, and a name without one gets .htm. In the last row the
    // literal is split because a hex escape takes in all the hex digits that follow, and the 1
    // would become part of it.
    const Case cases[] = {
        {"Q#.htm", "Q#1.htm"},
        {"what?.htm", "what?1.htm"},
        {"100%.htm", "100%1.htm"},
        {"two words", "two words1.htm"},
        {"Gr\xC3\xBC\xC3\x9F.htm",
         "Gr\xC3\xBC\xC3\x9F"
         "1.htm"},
    };
    testfiles::TWatchdog dog("first page");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    Open(server, "", true);
    // Sends the address down the path a user's publish takes, where AppTest::Opened records it as
    // a QUrl.
    Form().OpenInBrowser = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FileName);
        Find<QLineEdit>("FilenameEdit")->setText(forms::Q(c.FileName));
        // The qualifier is needed: PublishTest has a member Opened of its own, which hides the one
        // of AppTest.
        AppTest::Opened.Urls.clear();
        Publish();
        // ASSERT, not EXPECT, because the next line indexes the list.
        ASSERT_EQ(AppTest::Opened.Urls.size(), 1u);
        const QUrl& url = AppTest::Opened.Urls[0];
        EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
        // If the name went in unescaped, Q#1.htm would split into the path /docs/Q and the
        // fragment 1.htm, and what?1.htm would leave a query.
        EXPECT_FALSE(url.hasFragment());
        EXPECT_FALSE(url.hasQuery());
        EXPECT_EQ(url.host().toStdString(), "www.example.com");
        // path() gives the decoded form, so an escaped %23 comes back as # and the name can be
        // compared as it is on disk.
        EXPECT_EQ(url.path().toStdString(), std::string("/docs/") + c.Page);
    }
}

TEST_F(PublishTest, OutputFolderMissingIsAnErrorEmptyIsSilent) {
    testfiles::TWatchdog dog("empty");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    Open(server, "", true);
    Publish();
    EXPECT_EQ(Told(), std::vector<std::string>{});
    // An empty folder still makes a full session, login to QUIT, with no transfer in it.
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER publisher", "PASS s3cret", "TYPE I", "QUIT"}));
    EXPECT_EQ(Opened.size(), 1u);

    // Same window and server: only the folder box changes between the two publishes.
    Find<QLineEdit>("OutputFolderEdit")->setText(forms::Q(Home + "NoSuchFolder/"));
    Publish();
    EXPECT_EQ(Told(), std::vector<std::string>{msg::UploadErrors});
}

TEST_F(PublishTest, CancelAfterTheFirstFileLeavesOnlyThatFile) {
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "window closed" : "Cancel clicked");
        testfiles::TWatchdog dog("cancel");
        testfiles::TFtpServer server;
        ASSERT_TRUE(server.Running());
        testfiles::RemoveTree(Output);
        std::filesystem::create_directories(Output);
        // All four files have the same size, so the checks hold whichever of them the directory
        // gives first.
        for (const char* n : {"p1.htm", "p2.htm", "p3.htm", "p4.htm"})
            testfiles::WriteText(Output + n, std::string(300000, 'x'));
        Open(server, "", true);
        // Fires inside the first store's waits, once its status is up.
        QTimer poll;
        // An interval of 0 fires on each pass through the event loop, so the handler gets its turn
        // while the publish waits for the server.
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!UploadForm->StatusPanel->text().startsWith("Uploading ")) return;
            // Stopped before acting, so that the cancel or the close is asked for once only.
            poll.stop();
            if (byClose)
                Form().close();
            else
                UploadForm->CancelButton->click();
        });
        poll.start();
        Publish();
        EXPECT_EQ(Told(), std::vector<std::string>{});
        EXPECT_TRUE(Opened.empty());
        const std::vector<std::string> got = server.Commands();
        // The cancel takes effect between files: the transfer under way is finished, as the full
        // size of 300000 bytes below shows, then no further STOR is sent and the session ends with
        // QUIT.
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("STOR ", 0) == 0; }),
                  1);
        EXPECT_EQ(got.back(), "QUIT");
        int stored = 0;
        for (const auto& e : std::filesystem::directory_iterator(server.Root())) {
            ++stored;
            EXPECT_EQ(std::filesystem::file_size(e.path()), 300000u);
        }
        EXPECT_EQ(stored, 1);
        // The close asked for during the publish happens once it has ended.
        EXPECT_EQ(Form().isVisible(), !byClose);
        // The settings file is there only after the window was closed. This relies on the Cancel
        // round running first, as the file from a closing round would still be in Root.
        EXPECT_EQ(testfiles::Exists(Root + "Configuration/Settings"), byClose);
        Windows.reset();
    }
}

// Esc in the upload window is its Cancel: the window stays up, with its
// Cancel, until the command has ended.
TEST_F(PublishTest, EscInTheUploadWindowCancelsAndTheWindowStays) {
    testfiles::TWatchdog dog("esc");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    for (const char* n : {"p1.htm", "p2.htm", "p3.htm", "p4.htm"})
        testfiles::WriteText(Output + n, std::string(300000, 'x'));
    Open(server, "", true);
    bool pressed = false;
    // Counted on every timer pass after the key press, since the window might vanish only briefly
    // and be back by the time Publish returns.
    int hiddenWhileUploading = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (pressed) {
            if (Form().Uploading() && !UploadForm->isVisible()) ++hiddenWhileUploading;
            return;
        }
        if (!UploadForm->StatusPanel->text().startsWith("Uploading ")) return;
        pressed = true;
        // A real key goes to the widget with the focus; without one the window itself gets it.
        QWidget* target = UploadForm->focusWidget() ? UploadForm->focusWidget() : UploadForm;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and takes no ownership, so events on the stack are fine here.
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        EXPECT_TRUE(UploadForm->isVisible());
    });
    poll.start();
    Publish();
    poll.stop();
    // Without this the test could pass with Esc never sent, had the status text not come up.
    ASSERT_TRUE(pressed);
    EXPECT_EQ(hiddenWhileUploading, 0);
    EXPECT_EQ(Told(), std::vector<std::string>{});
    EXPECT_TRUE(Opened.empty());
    const std::vector<std::string> got = server.Commands();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("STOR ", 0) == 0; }), 1);
    EXPECT_EQ(got.back(), "QUIT");
    EXPECT_FALSE(UploadForm->isVisible());
}

// Replies a real server may give in the middle of a walk: a file refused
// while it arrives (a full disk, a file too large) costs that file only, and
// a CDUP answered with RFC 959's own 200 is a CDUP that worked. Either way
// every entry is tried, in its own folder, and QUIT ends the session.
TEST_F(PublishTest, EveryEntryIsTriedWhateverTheServerRepliesOnTheWay) {
    // RefuseData pairs a file name with the reply code given for its data, Success a verb with the
    // code of its good reply.
    struct Case {
        const char* Name;
        std::vector<std::string> RefuseData, Success;
        long DiskBytes;  // a real disk of that size (0: the test folder)
        std::vector<std::string> Told;
        std::string Lost;  // the file that does not arrive
    };
    // In the disk row there is room for 512 KiB, and big.jpg alone needs 2 MiB, while the other
    // files are small. In the last row nothing is lost, so Lost is empty and the whole tree has to
    // match.
    const std::vector<Case> cases = {
        {"452 insufficient storage", {"big.jpg:452"}, {}, 0, {msg::UploadErrors}, "Images/big.jpg"},
        {"451 local error", {"big.jpg:451"}, {}, 0, {msg::UploadErrors}, "Images/big.jpg"},
        {"552 storage allocation exceeded", {"big.jpg:552"}, {}, 0, {msg::UploadErrors}, "Images/big.jpg"},
        {"a disk too small for one image", {}, {}, 512 * 1024, {msg::UploadErrors}, "Images/big.jpg"},
        {"CDUP answered 200", {}, {"CDUP:200"}, 0, {}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        testfiles::TFtpServer::TOptions options;
        options.RefuseData = k.RefuseData;
        options.Success = k.Success;
        options.DiskBytes = k.DiskBytes;
        testfiles::TFtpServer server(options);
        ASSERT_TRUE(server.Running());
        testfiles::RemoveTree(Output);
        WriteDocument();
        testfiles::WriteText(Output + "Images/big.jpg", std::string(2 * 1024 * 1024, 'j'));
        // Ten more small files next to big.jpg, so that entries are likely to follow it in
        // directory order and show whether the walk went on.
        for (int i = 3; i <= 12; ++i)
            testfiles::WriteText(Output + "Images/MyDocument_" + std::to_string(i) + ".gif",
                                 "GIF89a" + std::to_string(i));
        // A folder within a folder needs a CDUP for each level, so one wrongly taken as failed
        // would upset what follows.
        std::filesystem::create_directories(Output + "Notes/Old");
        testfiles::WriteText(Output + "Notes/read me.txt", "notes");
        testfiles::WriteText(Output + "Notes/Old/was.txt", "old");
        Open(server, "", true);
        Publish();

        EXPECT_EQ(Told(), k.Told);
        std::vector<std::string> want = {"USER publisher", "PASS s3cret", "TYPE I"};
        // The expected list is the same with or without a refused file: its STOR is sent once, not
        // tried again, and the next entry follows.
        Expected(Output, "", true, {}, want);
        want.push_back("QUIT");
        EXPECT_EQ(Masked(server.Commands()), want);
        ExpectSameTree(Output, server.Root(), k.Lost);
        EXPECT_EQ(Opened.size(), 1u);
        EXPECT_FALSE(UploadForm->isVisible());
        Windows.reset();
    }
}

// A linked folder that stays inside the output folder is published like any
// other, under the link's name; one that leads out, or back into a folder
// the walk is already in, is not followed and counts as a failed entry.
TEST_F(PublishTest, FolderLinksInsideAreFollowedOthersAreErrors) {
    // Target is used as the link's text, so a relative one is resolved from the folder that holds
    // the link, not from the output folder.
    struct Case {
        const char* Name;
        std::string Link, Target;  // the link below the output folder, and what it holds
        bool Followed;
    };
    const std::string outside = testfiles::TempDir("pl-ftp-outside");
    testfiles::WriteText(outside + "secret.txt", "not for the web");
    // "../Images" seen from Notes/Shots is the Images folder beside Notes. ".." from Images/Again
    // is the output folder, which the walk is already in, and "." from Images/Self is Images
    // itself; following either would never end.
    const std::vector<Case> cases = {
        {"to a sibling", "Pics", "Images", true},
        {"to a sibling's sub-folder", "Notes/Shots", "../Images", true},
        {"to the parent of the output folder", "Up", "..", false},
        {"to a folder elsewhere", "Elsewhere", outside, false},
        {"back to the output folder", "Images/Again", "..", false},
        {"to itself", "Images/Self", ".", false},
        {"dangling", "Gone", "NoSuchFolder/", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        testfiles::TFtpServer server;
        ASSERT_TRUE(server.Running());
        WriteSmallDocument();
        // Has to exist before the link Notes/Shots can be made in it.
        std::filesystem::create_directories(Output + "Notes");
        ASSERT_EQ(symlink(k.Target.c_str(), (Output + k.Link).c_str()), 0);
        Open(server, "", true);
        Publish();

        EXPECT_EQ(Told(), k.Followed ? std::vector<std::string>{} : std::vector<std::string>{msg::UploadErrors});
        EXPECT_EQ(testfiles::ReadText(server.Root() + "MyDocument1.htm"), kCRLFPage);
        for (const char* n : {"MyDocument_1.gif", "MyDocument_2.gif"}) {
            EXPECT_TRUE(testfiles::Exists(server.Root() + "Images/" + n)) << n;
            // A followed link arrives as a folder of its own, so its images are on the server
            // twice: under Images and under the link's name.
            EXPECT_EQ(testfiles::Exists(server.Root() + k.Link + "/" + n), k.Followed) << n;
        }
        const std::string name = std::filesystem::path(k.Link).filename().string();
        if (!k.Followed) {
            // A link that is not followed must not even be entered or made on the server, so its
            // name, "Again" for Images/Again, may not appear in any command.
            for (const std::string& l : server.Commands()) EXPECT_EQ(l.find(name), std::string::npos) << l;
        }
        EXPECT_FALSE(testfiles::Exists(server.Root() + k.Link + "/secret.txt"));
        EXPECT_EQ(server.Commands().back(), "QUIT");
        EXPECT_EQ(Opened.size(), 1u);
        Windows.reset();
    }
}

TEST_F(PublishTest, FileLinksAreSentOnlyWhenTheyStayInside) {
    struct Case {
        const char* Name;
        std::string Target;
        bool Sent;
    };
    const std::string outside = testfiles::TempDir("pl-ftp-outside");
    testfiles::WriteText(outside + "secret.txt", "not for the web");
    // The target "../beside.txt" is a file that does exist, written below, so that row fails for
    // where the file lies and not for its absence.
    const std::vector<Case> cases = {
        {"to a page image", "Images/MyDocument_1.gif", true},
        {"to a file elsewhere", outside + "secret.txt", false},
        {"out through the parent", "../beside.txt", false},
        {"dangling", "NoSuchFile.gif", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        testfiles::TFtpServer server;
        ASSERT_TRUE(server.Running());
        WriteSmallDocument();
        testfiles::WriteText(Output + "../beside.txt", "beside the output folder");
        ASSERT_EQ(symlink(k.Target.c_str(), (Output + "Linked.gif").c_str()), 0);
        Open(server, "", true);
        Publish();

        EXPECT_EQ(Told(), k.Sent ? std::vector<std::string>{} : std::vector<std::string>{msg::UploadErrors});
        EXPECT_EQ(testfiles::ReadText(server.Root() + "MyDocument1.htm"), kCRLFPage);
        EXPECT_EQ(testfiles::Exists(server.Root() + "Linked.gif"), k.Sent);
        if (k.Sent) {
            // What arrives is the content of the linked file, stored under the name of the link.
            EXPECT_EQ(testfiles::ReadText(server.Root() + "Linked.gif"), "GIF89a one");
        }
        EXPECT_EQ(server.Commands().back(), "QUIT");
        Windows.reset();
    }
}

TEST_F(PublishTest, AFolderLinkLeadingOutAndUnsafeNamesAreNotSent) {
    testfiles::TWatchdog dog("links");
    testfiles::TFtpServer server;
    ASSERT_TRUE(server.Running());
    testfiles::WriteText(Output + "a.htm", "a");
    // CR LF ends a command on the FTP control connection, so this name sent as it stands would
    // read as two: STOR b and then DELE a.htm.
    testfiles::WriteText(Output + "b\r\nDELE a.htm", "b");
    ASSERT_EQ(symlink("..", (Output + "Loop").c_str()), 0);
    Open(server, "", true);
    Publish();
    // Two entries fail here, the name and the link, yet the user gets one message for the whole
    // publish.
    EXPECT_EQ(Told(), std::vector<std::string>{msg::UploadErrors});
    // Shows both that the good file was sent and that nothing deleted it afterwards.
    EXPECT_EQ(testfiles::ReadText(server.Root() + "a.htm"), "a");
    for (const std::string& l : server.Commands()) {
        EXPECT_EQ(l.find("Loop"), std::string::npos) << l;
        EXPECT_EQ(l.find("DELE"), std::string::npos) << l;
    }
}

}  // namespace
