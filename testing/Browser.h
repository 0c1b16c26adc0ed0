// Written pages as headless Chromium loads them: every picture of each page,
// whether it loaded and how wide it came out, and every link. The pages are
// loaded from the folder they were written to, each in a frame of a page
// the helper writes beside them.
#pragma once

#include <string>
#include <vector>

namespace testfiles {

struct TPageReport {
    struct TImage {
        std::string Page, Src;
        bool Complete = false;
        int NaturalWidth = 0;
    };
    std::vector<TImage> Images;
    std::vector<std::pair<std::string, std::string>> Links;  // page, href
    // Empty when Chromium ran the check through; else what went wrong.
    std::string Failure;
};

// Pages are file names in Folder (which ends in "/").
TPageReport LoadInChromium(const std::string& Folder, const std::vector<std::string>& Pages);

}  // namespace testfiles
