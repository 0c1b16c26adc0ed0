// Message boxes on the user's desktop for the print host and the driver,
// which have no window of their own: a box is shown by paperlark-message,
// the small Qt program staged beside the print host (the dialogs interface
// bound to Qt), and the caller waits until the user has closed it, as a
// modal box makes it wait.
//
// A box is shown only in a session with a display ($DISPLAY or
// $WAYLAND_DISPLAY, and no Qt platform without a screen such as
// "offscreen"): run by CUPS or by a test, the text goes to standard error
// alone. ShowDesktopBox is false when no box could be shown.
#pragma once

#include <string>

namespace win16 {

inline constexpr const char* kMessageProgram = "paperlark-message";
// Set in the process's environment once a box has been shown, so that the
// host, which shares the process with the driver's own copy of this code,
// adds no second box for a failure the driver has already shown.
inline constexpr const char* kBoxShownVariable = "PAPERLARK_BOX_SHOWN";

bool DesktopHasDisplay();
bool ShowDesktopBox(const std::string& Caption, const std::string& Text);
bool DesktopBoxShown();

}  // namespace win16
