// The installer's status window, offscreen: its layout and texts, the
// status shown at once, and the command line's action run once it is shown.
#include "Unit1.h"

#include "InstallSteps.h"
#include "InstallerMessages.h"
#include "forms/Forms.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include "RecordingRunner.h"
#include "TempHome.h"
#include "TestDialogs.h"
#include "TestFiles.h"

#include <sys/stat.h>

namespace {

// Qt allows one QApplication per process, so both tests share this one. It keeps references to
// argc and argv, so these have to live as long as it does and are static too.
QApplication& App() {
    static int argc = 1;
    static char name[] = "installer_gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

TEST(StatusForm, LooksAsTheInstallerWindowDoes) {
    App();
    TStatusForm form;
    EXPECT_EQ(form.windowTitle(), StatusFormCaption);
    EXPECT_EQ(form.size(), QSize(258, 94));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // Window types share bits, so the type is masked out and compared whole; testing the Tool bit
    // alone would also accept other types.
    EXPECT_EQ((form.windowFlags() & Qt::WindowType_Mask), Qt::Tool);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form.font().family(), "Arial");
    EXPECT_EQ(form.font().pointSize(), 8);
    EXPECT_EQ(form.StatusLabel->text(), StatusLabelText);
    EXPECT_EQ(form.StatusLabel->pos(), QPoint(16, 12));
    EXPECT_TRUE(form.StatusLabel->font().bold());
    EXPECT_EQ(form.Label1->geometry(), QRect(16, 38, 216, 42));
    EXPECT_TRUE(form.Label1->wordWrap());
    EXPECT_EQ(form.Label1->text(), FreezeNoticeText);
    form.SetStatus("Creating program folders...");
    EXPECT_EQ(form.StatusLabel->text(), "Creating program folders...");
}

// The command line's word runs its action when the window is shown, and the
// window closes in every case.
TEST(StatusForm, ShowRunsTheCommandWordsActionThenCloses) {
    App();
    struct Case {
        std::vector<std::string> params;
        bool installs;
    } cases[] = {{{"Add"}, true}, {{"ADD", "REMOVE"}, false}, {{}, false}, {{"foo"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.params));
        testfiles::TTempHome home;
        testfiles::TRecordingRunner cups;
        testfiles::TRecorder shown;
        const std::string root = home.Folder + "/inst/";
        mkdir(root.c_str(), 0700);
        SetInstallFolder(root);
        TStatusForm form;
        // RunInstall sends its status texts through this global and drops them when it is null.
        StatusForm = &form;
        // Replaces the test program's own arguments, which the constructor stored. It has to
        // happen before the queued action reads them.
        form.CommandLine = c.params;
        form.show();
        // The action is queued by show(), so it runs only while events are processed. The limit of
        // 50 rounds makes a window that stays open fail the test instead of hanging it.
        for (int i = 0; i < 50 && form.isVisible(); ++i) QApplication::processEvents();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(testfiles::Exists(root + "Temporary"), c.installs);
        // The printer text is the last one an install sends; without an action the label keeps its
        // first text.
        EXPECT_EQ(form.StatusLabel->text().toStdString(), c.installs ? StatusPrinter : StatusLabelText);
        // The form ends with this round, so the global must not go on pointing at it.
        StatusForm = nullptr;
        SetInstallFolder("");
    }
}

}  // namespace
