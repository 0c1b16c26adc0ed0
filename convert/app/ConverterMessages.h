// Every text of the converter's own that the user can read in a box.
#pragma once

namespace msg {

// FormCreate shows this when FInstanceLock is already taken, then sets FTerminated and returns
// before it reads the page list.
inline constexpr const char* OtherInstance =
    "You must close all other instances of Paperlark you have running. Then reprint the document.";

// The single-instance lock could not be made; %s says what is in its way.
inline constexpr const char* NoInstanceLock = "Paperlark cannot start: %s.";

// Shown when the converter is started without a print job.
inline constexpr const char* Usage =
    "To use Paperlark, you must do the following:\r\n"
    "\r\n"
    "  1. open the document or file you wish to convert\r\n"
    "  2. select \"print\", and select the \"Paperlark\" printer\r\n"
    "  3. Paperlark will automatically start.";

inline constexpr const char* SaveConfigCaption = "Enter a filename:";
inline constexpr const char* SaveConfigPrompt = "Enter a name for this configuration";
// The text the name box opens with. Accepted as it stands, it saves to a file called "Basic
// Settings" in the configuration folder.
inline constexpr const char* SaveConfigDefault = "Basic Settings";

// A configuration name names a file directly in Configuration/.
inline constexpr const char* BadConfigurationName =
    "A configuration needs a name of its own: \"%s\" cannot name a file in the configuration folder.";

// The Project menu and the template list show no hidden file, and a name of
// blanks, or one with tabs or other control characters, shows nothing to pick.
inline constexpr const char* UnlistableConfigurationName =
    "\"%s\" cannot be listed in the Project menu. Use a name that does not begin with a dot, is not only "
    "blanks, and holds no tabs or other control characters.";
inline constexpr const char* UnlistableTemplateName =
    "\"%s\" cannot be listed with the templates. Use a name that does not begin with a dot, is not only "
    "blanks, and holds no tabs or other control characters.";

// FTP settings and publishing.
inline constexpr const char* BadServerName = "Error - server names can not contain / or \\ characters.";
inline constexpr const char* NotConverted =
    "You have not converted your document to HTML. You must do this before publishing your document. Would you "
    "like to do this now?";
inline constexpr const char* NotConvertedLatest =
    "You have not converted your latest changes to HTML. Would you like to do this before publishing your document?";
inline constexpr const char* NoFTPSettings =
    "You need to enter valid FTP settings. Click the publish tab and then change your FTP settings.";
inline constexpr const char* ConnectingFTP = "Connecting to FTP server...";
inline constexpr const char* CouldNotConnect = "Error - Could not connect to FTP server.";
// Has no placeholder and ends in a space, so a folder name can only be joined on behind it;
// FolderError takes its folder through Format instead.
inline constexpr const char* CouldNotChangeFolder = "Error - Could not change to folder: ";
inline constexpr const char* UploadErrors = "There were errors while uploading documet!";
inline constexpr const char* Uploading = "Uploading ";

// The page preview.
inline constexpr const char* Converting = "Converting...";
inline constexpr const char* RePrint = "An error has occurred and you will need to re-print your document.";
inline constexpr const char* ConversionFailed = "Error: an error occurred in conversion.";

// The conversion run.
inline constexpr const char* EnterFilenameCaption = "Enter filename:";
inline constexpr const char* EnterFilenamePrompt = "Enter the filename you want to use:";
inline constexpr const char* ConfirmFilenameCaption = "Confirm filename:";
inline constexpr const char* ConfirmFilenamePrompt = "Is this the filename you want to use:";
// %d: the bytes the file name box holds.
inline constexpr const char* FileNameTooLong =
    "This file name is too long: with the extension .htm it must fit in %d bytes. Give a shorter name.";
// Format puts the output folder in for %s. ConvertDocument shows this when the folder neither
// exists nor can be created, and ends the run before a page is written.
inline constexpr const char* FolderError = "Error creating the folder: %s, can not publish document!";

// Templates.
inline constexpr const char* TemplateWithoutTag =
    "There is an error in this template. A template must contain at least one %paperlark% tag on an individual line.";
// Written for Format: each %% comes out as one %, so a count of 3 reads "There are 3 %paperlark%
// tags in this template." TemplateWithoutTag has single percent signs and must be shown as it is;
// used as a format, its %p would be taken for a placeholder.
inline constexpr const char* TemplateTagCount =
    "There are %d %%paperlark%% tags in this template. Your settings have been changed to reflect this.";
inline constexpr const char* MoveTemplate =
    "All templates need to reside in the templates folder. Would you like to move %s to the templates folder now?";
inline constexpr const char* SelectTemplateTitle = "Select template:";
inline constexpr const char* SaveTemplateTitle = "Save template:";

// The folder picker and help.
inline constexpr const char* SelectOutputFolder = "Select output folder:";
// %d: the bytes the output folder box holds.
inline constexpr const char* FolderTooLong =
    "The path of this folder is too long: it must fit in %d bytes. Choose a folder with a shorter path.";
inline constexpr const char* HelpPageMissing = "Cannot find the help page %s.";

}  // namespace msg
