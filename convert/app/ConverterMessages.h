// Every text of the converter's own that the user can read in a box.
#pragma once

namespace msg {

inline constexpr const char* OtherInstance =
    "You must close all other instances of Paperlark you have running. Then reprint the document.";

// Shown when the converter is started without a print job.
inline constexpr const char* Usage =
    "To use Paperlark, you must do the following:\r\n"
    "\r\n"
    "  1. open the document or file you wish to convert\r\n"
    "  2. select \"print\", and select the \"Paperlark\" printer\r\n"
    "  3. Paperlark will automatically start.";

inline constexpr const char* SaveConfigCaption = "Enter a filename:";
inline constexpr const char* SaveConfigPrompt = "Enter a name for this configuration";
inline constexpr const char* SaveConfigDefault = "Basic Settings";

// A configuration name names a file directly in Configuration/.
inline constexpr const char* BadConfigurationName =
    "A configuration needs a name of its own: \"%s\" cannot name a file in the configuration folder.";

}  // namespace msg
