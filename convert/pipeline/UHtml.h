// The HTML page writer: one web page of a conversion run, either on the
// writer's own skeleton or embedded into a template of the user's.
//
// Template format: a text file in the template folder, read as lines. Any
// line that contains "%paperlark%" (letters in any case) is an image slot: it
// is removed as a whole, and the lines of one page take its place, in page
// order. All other lines are copied as they stand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PipelineMessages.h"
#include "UGraphics.h"

// The page options as the main window's controls hold them when read.
struct THtmlOptions {
    bool UseTemplate = false;     // TemplateCheckBox
    std::string TemplateName;     // TemplateComboBox's selected item; "" when none is selected
    bool NavBarTop = false;       // NavBarTopCheckBox
    bool PageNumbers = false;     // PageNumbersCheckBox
    bool HomeLink = false;        // HomeLinkCheckBox
    std::string HomeURL;          // HomeURLEdit
    bool DarkBorder = false;      // BorderCheckBox
    bool NavBarBottom = false;    // NavBarBottomCheckBox
    bool PublishedBy = false;     // ConvertedByCheckBox
    bool HorizontalRule = false;  // HRCheckBox
    bool Smoothing = false;       // SmoothingCheckBox
    std::string OutputFolder;     // OutputFolderEdit
    std::string FileName;         // FilenameEdit: during a run the base name without extension
    // For the page image converter; its FileName is replaced by the one above.
    TImageOptions Image;
};

using TPageConverter = std::function<int32_t(const TImageOptions& Options, bool Save, const std::string& ImagesFolder,
                                             std::string& FilePath, vcl::TBitmap* ResultBitmap, bool Smooth,
                                             int32_t& PageWidth, int32_t& PageHeight)>;

// What the writer needs of the main window.
struct THtmlHost {
    // Reads the controls; called at the start and again before every page,
    // so that a change made while the writer pumps events applies from the
    // next page on. Required.
    std::function<THtmlOptions()> ReadOptions;
    // Shows a text in panel 0 of the status bar and repaints it at once.
    std::function<void(const std::string&)> ShowStatus;
    // ConvertPageImage when empty.
    TPageConverter Convert;
};

// Converts every page file of the group into its web image (saved into the
// output folder's Images/ folder) and writes OutputFolder + "/" + the file
// part of FileName + PageNo + Ext. An empty link means there is no such page;
// links are relative URLs as the page gives them (names in them already
// through UrlPathSegment). The pages' images are named in URL form here.
// A missing template shows "Error loading Template." and writes nothing; a
// page whose image cannot be made is left out; errors of the converter or
// of writing the file go to the caller.
void WriteHtmlPage(const std::vector<std::string>& Files, int32_t FirstPage, int32_t PageNo, int32_t PageCount,
                   const std::string& BackLink, const std::string& ForwardLink, const std::string& StartLink,
                   const std::string& EndLink, const std::string& Ext, const THtmlHost& Host);

// A value made safe for the page. Text: "&", "<" and ">" as entities;
// attribute values also '"'. Characters beyond ASCII become numeric character
// references (the pages declare iso-8859-1); a byte that is not part of valid
// UTF-8 is taken as the Latin-1/Windows character it was in older settings.
std::string HtmlText(const std::string& Value);
std::string HtmlAttribute(const std::string& Value);
// A file name as one segment of a relative URL: every byte but letters,
// digits and "-._~" percent-encoded, so that "#", "?" and "%" in a name stay
// part of the name. Bytes beyond ASCII are encoded as they stand, which is
// the name on disk. The result still goes through HtmlAttribute in a page.
std::string UrlPathSegment(const std::string& Name);
