// Driving a desktop of the test's own (testing/Xvfb.h starts its server):
// the windows found by name, driven with xdotool and looked at as the
// screen shows them. Every wait is bounded, so that a program that hangs
// fails the test instead of holding it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testfiles {

// Calls Done until it holds or Seconds have gone by; its last answer.
bool WaitFor(const std::function<bool()>& Done, int Seconds);

// The programs a desktop test needs, as the reason to skip it: "" when all
// are installed, else which are missing and the packages that hold them.
std::string MissingDesktopPeers(const std::vector<std::string>& Programs);

// The ids of the visible windows on Display whose name matches Pattern (a
// regular expression, as xdotool takes it; "" for any name), only those of
// process Pid when one is given.
std::vector<std::string> VisibleWindows(const std::string& Display, const std::string& Pattern = "", pid_t Pid = 0);
// The first of them, waiting up to Seconds for one; "" when none appeared.
std::string FindWindow(const std::string& Display, const std::string& Pattern, int Seconds, pid_t Pid = 0);
std::string WindowName(const std::string& Display, const std::string& Window);
// The process that made the window, as it tells the server; 0 when unknown.
pid_t WindowPid(const std::string& Display, const std::string& Window);
// Where the window is and how large (X, Y, WIDTH, HEIGHT, SCREEN).
std::map<std::string, int> WindowGeometry(const std::string& Display, const std::string& Window);
// xdotool with Args on Display; true when it succeeded.
bool XDo(const std::string& Display, const std::vector<std::string>& Args);
// Keys pressed in the window one after the other, as from the keyboard
// ("alt+f", "Return"); true when every one was sent.
bool PressKeys(const std::string& Display, const std::string& Window, const std::vector<std::string>& Keys);
// A PNG of the window as the screen shows it (ImageMagick's import).
bool Screenshot(const std::string& Display, const std::string& Window, const std::string& Png);

}  // namespace testfiles
