// Written pages as headless Chromium loads them: every picture of each page,
// whether it loaded and how wide it came out, and every link, each as the
// page writes it and as the browser resolves it. The pages are loaded from
// the folder they were written to, each in a frame of a page the helper
// writes beside them.
#pragma once

#include <string>
#include <vector>

namespace testfiles {

struct TPageReport {
    struct TImage {
        std::string Page, Src;
        // The file the browser resolved Src to (the URL itself when it is not
        // a file), and what the URL holds after the path: a "?" or "#" part.
        std::string File, Rest;
        bool Complete = false;
        int NaturalWidth = 0;
    };
    struct TLink {
        std::string Page, Href, File, Rest;  // as for an image
    };
    std::vector<TImage> Images;
    std::vector<TLink> Links;
    // Empty when Chromium ran the check through; else what went wrong.
    std::string Failure;
};

// Pages are file names in Folder (which ends in "/").
TPageReport LoadInChromium(const std::string& Folder, const std::vector<std::string>& Pages);

// A PNG of the page at Url as Chromium draws it in a window of Width by
// Height, kept for a person to look at.
bool ChromiumScreenshot(const std::string& Url, const std::string& Png, int Width, int Height);

// A link as the file name it leads to: a page may write a blank in a name
// as it is or as %20.
std::string UrlDecoded(const std::string& Link);

}  // namespace testfiles
