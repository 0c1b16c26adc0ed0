// Driving a desktop of the test's own (testing/Xvfb.h starts its server):
// the windows found by name, driven with xdotool and looked at as the
// screen shows them. Every wait is bounded, so that a program that hangs
// fails the test instead of holding it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testfiles {

// Calls Done until it holds or Seconds have gone by; its last answer.
bool WaitFor(const std::function<bool()>& Done, int Seconds);

// The programs a desktop test needs, as the reason to skip it: "" when all
// are installed, else which are missing and the packages that hold them.
std::string MissingDesktopPeers(const std::vector<std::string>& Programs);

// The id of the first visible window whose name matches Pattern (a regular
// expression, as xdotool takes it) on Display, waiting up to Seconds for
// it; "" when none appeared.
std::string FindWindow(const std::string& Display, const std::string& Pattern, int Seconds);
std::string WindowName(const std::string& Display, const std::string& Window);
// xdotool with Args on Display; true when it succeeded.
bool XDo(const std::string& Display, const std::vector<std::string>& Args);
// A PNG of the window as the screen shows it (ImageMagick's import).
bool Screenshot(const std::string& Display, const std::string& Window, const std::string& Png);

}  // namespace testfiles
