// The install and remove steps of "install ADD" and "install REMOVE", on the
// platform layer: the registry store, the platform's folders and the
// spooler stand-in over CUPS. Each step returns true when the sequence may
// go on and shows its own messages through the dialogs interface; errors
// raised by the class library (the path file cannot be written) leave the
// step to the caller's error guard.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The printer as the spooler knows it.
inline constexpr const char* PrinterName = "Paperlark Printer";
inline constexpr const char* PrinterDriverName = "Paperlark Driver";
inline constexpr const char* PrinterPort = "LPT1:";
inline constexpr const char* PrintProcessor = "Winprint";

// The driver files, one name each for the copy and the removal. The
// stand-in UNIDRV has no help file and no icon library to copy.
inline constexpr const char* DriverModuleFile = "paperlrk.so";
inline constexpr const char* CompanionLibraryFile = "config.so";
inline constexpr const char* UnidrvFile = "unidrv.so";
struct TDriverFile {
    const char* Source;  // in the install folder's Driver/
    const char* Target;  // in the printer-driver folder
    bool Replace;        // false: an existing target is kept
};
inline constexpr TDriverFile DriverFiles[] = {
    {DriverModuleFile, DriverModuleFile, true},
    {CompanionLibraryFile, CompanionLibraryFile, true},
    {UnidrvFile, UnidrvFile, false},
};

// The session agent's autostart entry, written by the install and removed
// with the printer.
inline constexpr const char* AgentProgram = "paperlark-agent";
inline constexpr const char* AgentAutostartFile = "paperlark-agent.desktop";

// The install folder as the steps see it: the installer's own folder,
// ending in "/". Tests set another ("" restores the program's folder).
std::string InstallFolder();
void SetInstallFolder(const std::string& Folder);

enum class TInstallAction { None, Add, Remove };
// Exactly one word, "ADD" or "REMOVE" in any case; anything else does nothing.
TInstallAction CommandAction(const std::vector<std::string>& Params);

bool CreateRegistryEntries();
bool CreateProgramFolders();
bool CreateProgramFiles();
bool CreateSoftwareSettings();
bool InstallPrinter();
bool RemovePrinter();
// The spooler's last error as text, in a message box.
void ShowLastError();
// Root from the registry (opened without creating it), ending in "/"; the
// install folder when the key cannot be opened.
void GetInstallRoot(std::string& S);
// The agent's autostart entry for an install folder.
std::string AgentAutostartEntry(const std::string& Folder);

// The ADD sequence: Status is told each step's text before the step runs;
// a step that returns false ends it.
void RunInstallSteps(const std::function<void(const std::string&)>& Status);
