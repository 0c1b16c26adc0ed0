// The upload window as the X server sees it: a private Xvfb with no window
// manager, the window shown by Qt's xcb platform, and what xprop and xdotool
// read back from the server: its caption, its size, and that it asks to stay
// on top of the others and is a tool window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QWindow>

#include <cstdlib>
#include <string>

#include "TestProcess.h"
#include "UUpload.h"
#include "Watchdog.h"
#include "Xvfb.h"

namespace {

// The value xprop prints for one property of the window ("" when unset).
std::string Property(const std::string& Window, const std::string& Name) {
    const std::string out = testfiles::RunForOutput({"xprop", "-id", Window, Name});
    const std::size_t eq = out.find(" = ");
    if (eq == std::string::npos) return "";
    std::string v = out.substr(eq + 3);
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

TEST(UploadWindowTest, TheXServerSeesItsCaptionSizeAndStayOnTop) {
    testfiles::TWatchdog dog("upload window under Xvfb");
    for (const char* peer : {"Xvfb", "xprop", "xdotool"}) ASSERT_TRUE(testfiles::HavePeer(peer));
    testfiles::TXvfb x(24);
    ASSERT_FALSE(x.Display().empty());
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "publish_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    // As the program makes it: a window of its own, with no parent.
    TUploadForm form;
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed()) QApplication::processEvents();
    const std::string id = std::to_string(form.winId());

    EXPECT_EQ(Property(id, "_NET_WM_NAME"), "\"Uploading...\"");
    EXPECT_EQ(Property(id, "WM_NAME"), "\"Uploading...\"");
    const std::string found = testfiles::RunForOutput({"xdotool", "search", "--name", "^Uploading\\.\\.\\.$"});
    EXPECT_EQ(found, id + "\n");

    const std::string state = Property(id, "_NET_WM_STATE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(Property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos);

    // The client area is the window here: there is no frame without a
    // window manager. Its size is fixed.
    const std::string geometry = testfiles::RunForOutput({"xdotool", "getwindowgeometry", id});
    EXPECT_NE(geometry.find("Geometry: 376x67"), std::string::npos) << geometry;
    const std::string hints = testfiles::RunForOutput({"xprop", "-id", id, "WM_NORMAL_HINTS"});
    EXPECT_NE(hints.find("minimum size: 376 by 67"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 376 by 67"), std::string::npos) << hints;

    EXPECT_EQ(form.CancelButton->text().toStdString(), "Cancel");
    EXPECT_EQ(form.StatusPanel->text().toStdString(), "Uploading...");
    form.hide();
}

}  // namespace
