// Every text the installer shows: the status of each step, the window's
// texts and the hints for installing or removing the printer by hand.
#pragma once

// Names the application and the dialogs it shows, as set in InstallerMain.
inline constexpr const char* InstallerTitle = "Installer";
inline constexpr const char* StatusFormCaption = "Installing Paperlark...";
// The label holds this text until the first SetStatus call. It stays there when the command line
// selects no action.
inline constexpr const char* StatusLabelText = "StatusLabel";
inline constexpr const char* FreezeNoticeText =
    "Close this window if your computer freezes for a large amount of time - and then consult the Paperlark Help "
    "File.";

// An install that gets through reports these five in this order. Each is sent before its step, so
// after a failed registry step only the first has been shown.
inline constexpr const char* StatusRegistry = "Creating registry entries...";
inline constexpr const char* StatusFolders = "Creating program folders...";
inline constexpr const char* StatusFiles = "Creating program files...";
inline constexpr const char* StatusSettings = "Creating software settings...";
inline constexpr const char* StatusPrinter = "Installing printer...";

inline constexpr const char* ManualInstallHint =
    "You can manually add the printer by using the Printers option under the Control Panel. Double click \"Add "
    "Printer\" and select the oemsetep.inf file from the Paperlark\\Driver\\ folder.";
// The printer's name goes between this and ManualRemoveHintEnd, hence the space that ends this
// part and the comma that starts the other.
inline constexpr const char* ManualRemoveHintStart =
    "You can manually remove the printer by using the Printers option under the Control Panel. Select the printer "
    "called ";
inline constexpr const char* ManualRemoveHintEnd = ", and press the Delete key.";
