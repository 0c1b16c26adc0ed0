// The install folders, the factory settings and a small text helper.
//
// Everything the converter keeps on disk lies below one install folder, which
// the installer records as the registry value Root. Every folder function
// reads the registry anew (nothing is cached), never creates a folder, and
// returns a path ending in "/".
#pragma once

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

// The factory settings; the output folder is GetOutputFolder at the time of the call.
void SetDefaultSettings(TSettings& Settings);
