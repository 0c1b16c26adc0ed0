// The FTP settings dialog: the exit rules of its boxes (run by a real focus
// change, also towards Cancel) and the settings button's summary.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "AppFixture.h"
#include "ConverterMessages.h"

namespace {

// Checks the FTP settings dialog through its live widgets, on the form that CreateAndShow brings
// up. The tests of the exit rules go through Exit, which makes a box lose the focus for real and
// then lets the caller read what the rule left there. The summary test instead opens the dialog
// with the main window's button and answers it from a timer. Within a test the cases share one
// form, so text and recorded messages carry over from one case to the next unless they are
// replaced or cleared.
class FTPSettingsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        WriteThreePages();
    }
    // Types Text into Box and moves the focus to Next, as the user's Tab or
    // click would.
    void Exit(QLineEdit* Box, const QString& Text, QWidget* Next) {
        // The order matters: Qt gives a widget the focus only in the active window, and Box must
        // hold it before it can lose it. Without the first setFocus, moving to Next would send Box
        // no focus-out and its exit rule would not run.
        TFTPSettingsForm& f = FTPForm();
        f.show();
        f.activateWindow();
        QApplication::setActiveWindow(&f);
        Box->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        Box->setText(Text);
        Next->setFocus(Qt::TabFocusReason);
        // Handles what the focus change has queued, so the caller reads the box after its rule has
        // run.
        QApplication::processEvents();
    }
};

TEST_F(FTPSettingsTest, PortIsRewrittenInDecimalOr21) {
    // Leading zeros go ("0021" ends as "21"), and letters, an empty box or a number too big for 32
    // bits end as "21".
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "21"}, {"0021", "21"}, {"2121", "2121"}, {"", "21"}, {"99999999999", "21"}, {"21x", "21"},
    };
    CreateAndShow();
    for (const auto& [typed, want] : cases) {
        SCOPED_TRACE(typed);
        Exit(FTPForm().FTPPortEdit, typed, FTPForm().CancelButton);
        EXPECT_EQ(FTPForm().FTPPortEdit->text().toStdString(), want);
    }
}

TEST_F(FTPSettingsTest, FolderGetsForwardSlashesAndALeadingOne) {
    // Backslashes turn into slashes and a missing leading one is added, so "docs\web" becomes
    // "/docs/web". An empty box stays empty, and the single character "d" gets no slash.
    const std::pair<const char*, const char*> cases[] = {
        {"docs\\web", "/docs/web"}, {"\\docs", "/docs"}, {"d", "d"},  {"", ""},
        {"/docs", "/docs"},         {"docs", "/docs"},   {"\\", "/"},
    };
    CreateAndShow();
    for (const auto& [typed, want] : cases) {
        SCOPED_TRACE(typed);
        Exit(FTPForm().FTPFolderEdit, typed, FTPForm().CancelButton);
        EXPECT_EQ(FTPForm().FTPFolderEdit->text().toStdString(), want);
    }
}

TEST_F(FTPSettingsTest, ServerWithASlashIsToldOncePerExitAndKept) {
    const std::pair<const char*, int> cases[] = {
        {"ftp.example.com", 0},
        {"ftp.example.com/docs", 1},
        {"ftp\\example", 1},
        {"", 0},
    };
    CreateAndShow();
    for (const auto& [typed, messages] : cases) {
        SCOPED_TRACE(typed);
        // The recorder keeps adding up, so a message from the case before would be counted again.
        Recorder.dialogs.Messages.clear();
        Exit(FTPForm().FTPServerEdit, typed, FTPForm().FTPFolderEdit);
        // The vector holds the text 0 or 1 times, so one comparison checks both the wording and
        // the number of messages.
        EXPECT_EQ(Recorder.dialogs.Messages, std::vector<std::string>(std::size_t(messages), msg::BadServerName));
        EXPECT_EQ(FTPForm().FTPServerEdit->text().toStdString(), typed);
    }
}

TEST_F(FTPSettingsTest, OkShowsServerAndFolderJoinedCancelKeepsTheSummary) {
    struct Case {
        const char* Name;
        const char* Server;
        const char* Folder;
        bool Ok;
        const char* Summary;
    };
    // The order counts: the first case sets the summary, and the two after it must leave that same
    // text standing.
    const Case cases[] = {
        {"ok with both", "ftp.example.com", "/docs", true, "ftp.example.com/docs"},
        {"cancel", "other.example.com", "/web", false, "ftp.example.com/docs"},
        {"ok without a server", "", "/web", true, "ftp.example.com/docs"},
    };
    CreateAndShow();
    auto* tick = Find<QCheckBox>("FTPCheckBox");
    tick->setChecked(true);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // Queued before the click, because the click returns only when the dialog has closed; the
        // timer fires in the dialog's own event loop and fills in and answers it from there.
        QTimer::singleShot(0, [&] {
            FTPForm().FTPServerEdit->setText(k.Server);
            FTPForm().FTPFolderEdit->setText(k.Folder);
            (k.Ok ? FTPForm().OKButton : FTPForm().CancelButton)->click();
        });
        Find<QPushButton>("FTPButton")->click();
        EXPECT_FALSE(FTPForm().isVisible());
        EXPECT_EQ(Find<QLineEdit>("FTPEdit")->text().toStdString(), k.Summary);
        // Cancel undoes nothing: the boxes keep what was typed.
        EXPECT_EQ(FTPForm().FTPServerEdit->text().toStdString(), k.Server);
    }
}

// What is typed into the password box is shown as one "*" a character,
// whatever the desktop style would draw.
TEST_F(FTPSettingsTest, PasswordIsShownAsStars) {
    CreateAndShow();
    TFTPSettingsForm& f = FTPForm();
    f.show();
    for (const QString& typed : {QString("s3cret"), QString::fromUtf8("p\xc3\xa4ss w")}) {
        SCOPED_TRACE(typed.toStdString());
        f.FTPPasswordEdit->clear();
        for (const QChar ch : typed) {
            // The key code is 0 because the line edit inserts the event's text, which spares a key
            // mapping for letters such as "ä".
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(f.FTPPasswordEdit, &press);
        }
        EXPECT_EQ(f.FTPPasswordEdit->text().toStdString(), typed.toStdString());
        // Counts characters, not bytes: "ä" is two bytes in UTF-8 but one QChar, so the second
        // sample shows six stars.
        EXPECT_EQ(f.FTPPasswordEdit->displayText().toStdString(), std::string(std::size_t(typed.size()), '*'));
    }
}

TEST_F(FTPSettingsTest, ControlsHaveTheirLimitsAndTabOrder) {
    CreateAndShow();
    TFTPSettingsForm& f = FTPForm();
    EXPECT_EQ(f.windowTitle().toStdString(), "FTP Settings");
    EXPECT_EQ(f.FTPServerEdit->maxLength(), 254);
    EXPECT_EQ(f.FTPFolderEdit->maxLength(), 254);
    EXPECT_EQ(f.FTPUserNameEdit->maxLength(), 49);
    EXPECT_EQ(f.FTPPasswordEdit->maxLength(), 49);
    EXPECT_EQ(f.FTPPasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.FTPPortEdit->text().toStdString(), "21");
    EXPECT_FALSE(f.PassiveCheckBox->isChecked());
    const std::vector<QWidget*> order = {f.FTPServerEdit, f.FTPFolderEdit,   f.FTPUserNameEdit, f.FTPPasswordEdit,
                                         f.FTPPortEdit,   f.PassiveCheckBox, f.OKButton,        f.CancelButton};
    // Compares direct neighbours, seven pairs for eight controls, so any other widget between two
    // of them in the chain fails the test too.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;
}

}  // namespace
