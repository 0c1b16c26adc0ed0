// A virtual X display of the test's own (Xvfb on a free display number,
// which Xvfb picks itself), and the windows on it as xdotool finds them:
// for the programs that show real windows, such as the print host's boxes.
// The server is stopped by its process id when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

namespace testfiles {

class TXvfb {
public:
    TXvfb() = default;
    ~TXvfb();
    TXvfb(const TXvfb&) = delete;
    TXvfb& operator=(const TXvfb&) = delete;

    // Starts it (any local client may connect); Display() is then ":N".
    testing::AssertionResult Start();
    const std::string& Display() const { return FDisplay; }

    // The id of a window whose name (title) is Name exactly, "" when none.
    std::string FindWindow(const std::string& Name) const;
    // Waits until such a window is there, at most Seconds; its id or "".
    std::string WaitForWindow(const std::string& Name, int Seconds) const;
    // Presses Return in the window (a box's default button).
    bool PressReturn(const std::string& Window) const;
    // A screenshot of the whole screen as a PNG file (ImageMagick's import).
    bool Screenshot(const std::string& Png) const;

private:
    pid_t FPid = -1;
    std::string FDisplay;
};

}  // namespace testfiles
