// The Qt bindings: the error guard, the busy cursor, help contexts and the
// boxes' answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "forms/Forms.h"
#include "TestDialogs.h"
#include "vcl/SysUtils.h"

namespace {

// One application serves all the tests, since Qt allows a single instance per process. argc and
// argv are static because QApplication keeps referring to them for as long as it lives.
QApplication& App() {
    static int argc = 1;
    static char name[] = "forms_tests";
    static char* argv[] = {name, nullptr};
    static forms::TGuardedApplication* app = new forms::TGuardedApplication(argc, argv);
    return *app;
}

// Stands for a handler connected without Guarded: its exception leaves event() and can be stopped
// only by the application's notify.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw vcl::EWriteError("Stream write error");
        return QObject::event(e);
    }
};

}  // namespace

TEST(Guard, AnErrorBecomesABoxWithItsText) {
    App();
    testfiles::TRecorder rec;
    struct Case {
        const char* Name;
        std::function<void()> Body;
        std::vector<std::string> Shown;
    };
    // EAbort expects an empty list: it must end the handler without any box, just as a body that
    // succeeds does.
    const Case cases[] = {
        {"a class library error", [] { throw vcl::EReadError("Stream read error"); }, {"Stream read error"}},
        {"any standard error", [] { throw std::runtime_error("broken"); }, {"broken"}},
        {"the silent exception", [] { throw vcl::EAbort("Operation aborted"); }, {}},
        {"no error", [] {}, {}},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the comparison sees only the boxes of the body just run.
        rec.dialogs.Messages.clear();
        EXPECT_NO_THROW(forms::Guarded(c.Body)) << c.Name;
        EXPECT_EQ(rec.dialogs.Messages, c.Shown) << c.Name;
    }
}

TEST(Guard, NoErrorCrossesTheEventLoop) {
    App();
    testfiles::TRecorder rec;
    Thrower t;
    // The event queue takes ownership of a posted event, so the test does not delete it. Delivery
    // happens in processEvents below and passes through TGuardedApplication::notify.
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    EXPECT_NO_THROW(QCoreApplication::processEvents());
    EXPECT_EQ(rec.dialogs.Messages, std::vector<std::string>{"Stream write error"});
}

TEST(Hooks, TheBusyCursorGoesWithItsScopeEvenOnAnError) {
    App();
    forms::BindApplicationHooks();
    try {
        vcl::TBusyCursor busy;
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        { vcl::TBusyCursor nested; }
        throw vcl::Exception("x");
    } catch (const vcl::Exception&) {}
    // The exception has unwound the outer scope by now, so no override cursor may be left on Qt's
    // stack.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    bool pumped = false;
    // A zero timer fires only once the event loop runs, so the flag shows that
    // vcl::ProcessMessages reached Qt through the hook.
    QTimer::singleShot(0, [&] { pumped = true; });
    vcl::ProcessMessages();
    EXPECT_TRUE(pumped);
    forms::UnbindApplicationHooks();
}

TEST(Help, TheNearestContextUpTheParentChain) {
    App();
    QWidget top;
    auto* tab = new QWidget(&top);
    auto* edit = new QWidget(tab);
    auto* own = new QWidget(tab);
    forms::SetHelpContext(tab, 16);
    forms::SetHelpContext(own, 10);
    // edit has no number and takes 16 from tab, own keeps its 10 although tab has one too, and top
    // finds nothing and yields 0.
    EXPECT_EQ(forms::HelpContextFor(edit), 16);
    EXPECT_EQ(forms::HelpContextFor(own), 10);
    EXPECT_EQ(forms::HelpContextFor(&top), 0);
}

TEST(Help, F1AsksForTheFocusedControlsContext) {
    App();
    std::vector<int> asked;
    forms::InstallHelpKey([&](int c) { asked.push_back(c); });
    QWidget top;
    auto* edit = new QWidget(&top);
    edit->setFocusPolicy(Qt::StrongFocus);
    forms::SetHelpContext(&top, 16);
    top.show();
    QApplication::setActiveWindow(&top);
    edit->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent delivers at once, passing the application's filters first, so the answer is
    // recorded on return. edit carries no context itself, hence the 16 of top.
    QApplication::sendEvent(edit, &press);
    EXPECT_EQ(asked, std::vector<int>{16});
}

// Esc on a question: No when the box has no Cancel, Cancel when it has one.
TEST(Boxes, EscapeNeverAnswersYes) {
    App();
    struct Case {
        vcl::TMsgDlgButtons Buttons;
        int Expected;
    };
    const Case cases[] = {{vcl::mbYes | vcl::mbNo, vcl::mrNo}, {vcl::mbYes | vcl::mbNo | vcl::mbCancel, vcl::mrCancel}};
    forms::TQtDialogs dialogs;
    for (const Case& c : cases) {
        // Scheduled before MessageDlg because that call blocks: the timer fires inside the box's
        // own event loop, when the box is the active modal widget.
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Paperlark");
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
        });
        EXPECT_EQ(dialogs.MessageDlg("Replace it?", vcl::mtConfirmation, c.Buttons), c.Expected);
    }
}
