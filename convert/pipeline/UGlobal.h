// The install folders, the factory settings and a small text helper.
//
// Everything the converter keeps on disk lies below one install folder, which
// the installer records as the registry value Root. Every folder function
// reads the registry anew (nothing is cached), never creates a folder, and
// returns a path ending in "/".
#pragma once

#include <cstddef>
#include <string>

#include "USettings.h"

// Where the installer records the install folder.
inline constexpr const char* PaperlarkRegistryKey = "SOFTWARE\\Tarnwick Software\\Paperlark";
inline constexpr const char* PaperlarkRootValue = "Root";

// The product's home page: linked from the web pages' logo cell and opened by the Help menu.
inline constexpr const char* PaperlarkHomePage = "https://paperlark.example/";

// Root plus "/" unless it ends in one already ("/" when the value is missing);
// the running program's own folder when the key cannot be opened with full
// access. A Root that is not a string raises "Invalid data type for 'Root'".
std::string GetRootFolder();
std::string GetImagesFolder();         // root + "Images/"
std::string GetTemplateFolder();       // root + "Template/"
std::string GetConfigurationFolder();  // root + "Configuration/"
std::string GetTemporaryFolder();      // root + "Temporary/"
std::string GetOutputFolder();         // root + "Output/"

// Every From in Text becomes To, in place.
void ReplaceChar(std::string& Text, char From, char To);

// Writes a whole output file so that it is only ever the old file or the new
// one: the bytes go to a fresh file beside it, which takes its name once it
// is complete. A run that fails part way (a full disk) thus leaves every file
// it wrote before whole. An existing file's permissions are kept. Failures
// name the file and the system's reason: EFCreateError when no file can be
// made in its folder, EWriteError when the bytes or the name cannot be put.
void SaveFileReplacing(const std::string& Path, const void* Data, size_t Size);
// The same for a copy of the file From.
void CopyFileReplacing(const std::string& From, const std::string& To);
// True for a name SaveFileReplacing gives its fresh file (a file part, no
// folder): one left by a run that was killed part way is no output of ours.
bool IsTemporaryFileName(const std::string& FileName);

// The factory settings; the output folder is GetOutputFolder at the time of the call.
void SetDefaultSettings(TSettings& Settings);
