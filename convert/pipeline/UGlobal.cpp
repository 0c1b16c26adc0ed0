/*
 * Derives the working folders by appending fixed names to one install root, and fills a settings
 * record from the shared factory constants; the two meet in the default output folder, so
 * resetting the settings also reads the registry.
 */
#include "UGlobal.h"

#include "win32/Folders.h"
#include "win32/Registry.h"
#include "UFactory.h"

std::string GetRootFolder() {
    win32::TRegistry reg;  // asks for full access, as the installer's own key is ours to write
    reg.SetRootKey(win32::HKEY_LOCAL_MACHINE);
    // This return skips the slash check below, so GetProgramFolder must itself end its path in
    // "/", because the folder functions append their names directly.
    if (!reg.OpenKey(PaperlarkRegistryKey, false)) return win32::GetProgramFolder();
    std::string root = reg.ReadString(PaperlarkRootValue);
    // The empty test comes first because back() on an empty string is undefined.
    if (root.empty() || root.back() != '/') root += '/';
    return root;
}

std::string GetImagesFolder() { return GetRootFolder() + "Images/"; }
std::string GetTemplateFolder() { return GetRootFolder() + "Template/"; }
std::string GetConfigurationFolder() { return GetRootFolder() + "Configuration/"; }
std::string GetTemporaryFolder() { return GetRootFolder() + "Temporary/"; }
std::string GetOutputFolder() { return GetRootFolder() + "Output/"; }

void ReplaceChar(std::string& Text, char From, char To) {
    const size_t n = Text.size();
    for (size_t i = 0; i < n; ++i)
        if (Text[i] == From) Text[i] = To;
}

void SetDefaultSettings(TSettings& s) {
    // Clearing the whole record first keeps any earlier value from surviving in a field not set
    // below.
    s = TSettings{};
    s.UseJPEG = FactoryUseJPEG;
    s.JPEGQuality = FactoryJPEGQuality;
    s.JPEGProgressive = FactoryJPEGProgressive;
    s.JPEGGrayscale = FactoryJPEGGrayscale;
    s.GIFPalette = FactoryGIFPalette;
    s.GIFDithering = FactoryGIFDithering;
    s.Rotation = FactoryRotation;
    s.Smoothing = false;
    s.PagesPerWebPage = 1;
    s.ScalePercent = FactoryScalePercent;
    s.ViewInBrowser = true;
    s.PageNumbers = true;
    s.DarkBorder = true;
    s.HorizontalRule = true;
    s.NavBarTop = true;
    s.NavBarBottom = true;
    s.PublishedBy = true;
    s.HomeLink = false;
    s.UseTemplate = false;
    s.TemplateIndex = -1;
    // If the registry read throws here, the fields above already hold factory values and the
    // caller's old settings are gone.
    s.OutputFolder = GetOutputFolder();
    s.FileName = FactoryFileName;
    s.PublishToFTP = false;
    s.FTPPort = 21;
    s.FTPPassive = false;
}
