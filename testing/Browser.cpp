/*
 * Runs headless Chromium on written pages and turns what it prints into C++ values. LoadInChromium
 * puts the page names into a script, saves that beside the pages, runs the browser and splits the
 * dumped text into a TPageReport. Names pass through Quoted on the way in; lines pass through
 * Fields and EntitiesDecoded on the way out. ChromiumScreenshot shares only the argument list with
 * it, and UrlDecoded is plain string work that needs no browser.
 */
#include "Browser.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "TestFiles.h"
#include "TestProcess.h"

namespace testfiles {

namespace {

// Loads each page in a frame of its own and writes what it found into the
// DOM that --dump-dom prints: one line per picture and link, its fields
// apart by tabs. A name goes into the frame's address as one path segment,
// so that a "#", "?" or "%" in it is part of the name, as in a link the
// converter writes.
constexpr const char* CheckPage = R"(<html><head><meta charset="utf-8"></head><body><pre id="out"></pre><script>
const pages = [%PAGES%]; const out = [];
function where(u) {
  const url = new URL(u);
  return url.protocol == 'file:' ? [decodeURIComponent(url.pathname), url.search + url.hash] : [u, ''];
}
function next(i) {
  if (i == pages.length) { document.getElementById('out').textContent = out.join('\n') + '\nDONE\n'; return; }
  const f = document.createElement('iframe');
  f.src = encodeURIComponent(pages[i]);
  f.onload = () => {
    try {
      const d = f.contentDocument;
      for (const img of d.images)
        out.push(['IMG', pages[i], img.getAttribute('src'), ...where(img.src), img.complete, img.naturalWidth].join('\t'));
      for (const a of d.links) out.push(['A', pages[i], a.getAttribute('href'), ...where(a.href)].join('\t'));
    } catch (e) { out.push('ERROR\t' + pages[i] + '\t' + e); }
    next(i + 1);
  };
  document.body.appendChild(f);
}
next(0);
</script></body></html>
)";

// Makes a JavaScript string literal for the page list: it's.html becomes 'it\'s.html'. Without the
// backslash the quote would end the literal and the script would not parse.
std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') q += '\\';
        q += c;
    }
    return q + "'";
}

// The dump is HTML text: the report's own characters come back as entities.
std::string EntitiesDecoded(const std::string& Text) {
    // One pass that never looks again at what it has written, so "&amp;lt;" comes out as "&lt;"
    // and not as "<".
    const std::pair<const char*, char> entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        bool replaced = false;
        for (const auto& [entity, c] : entities)
            if (Text.compare(i, std::strlen(entity), entity) == 0) {
                out += c;
                // The loop's own ++i takes the last step: for "&lt;", three here and one there.
                i += std::strlen(entity) - 1;
                replaced = true;
                break;
            }
        if (!replaced) out += Text[i];
    }
    return out;
}

// Splits at the tabs first and decodes each field afterwards. An empty field in the middle is
// kept, but getline yields none after a final tab, so a link line with nothing after its path
// gives four fields instead of five.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) f.push_back(EntitiesDecoded(part));
    return f;
}

std::vector<std::string> ChromiumArgs(const std::vector<std::string>& More) {
    std::vector<std::string> args = {"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + TempDir("pl-chromium")};
    // Chromium's sandbox refuses to start as root; nowhere else is it turned off.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    // The caller's arguments come last, so that a page address follows all the switches.
    args.insert(args.end(), More.begin(), More.end());
    return args;
}

}  // namespace

TPageReport LoadInChromium(const std::string& Folder, const std::vector<std::string>& Pages) {
    TPageReport report;
    std::string list;
    // Two pages give 'a.html', 'b.html'; no pages leave an empty array, and the script then goes
    // straight to DONE.
    for (const std::string& p : Pages) list += (list.empty() ? "" : ", ") + Quoted(p);
    std::string check = CheckPage;
    check.replace(check.find("%PAGES%"), 7, list);
    // The frames name their pages by relative address, so the check page has to lie in the same
    // folder. A file already there under this name is overwritten and then removed.
    const std::string checkFile = Folder + "pl-check.html";
    WriteText(checkFile, check);
    // Chromium treats file pages as foreign to each other; the first switch lets the script read
    // the documents in its frames. The time budget is in milliseconds of the page's virtual clock,
    // and the DOM is printed once it is used up.
    const std::string dom = RunForOutput(ChromiumArgs(
        {"--allow-file-access-from-files", "--virtual-time-budget=10000", "--dump-dom", "file://" + checkFile}));
    // Removed before the output is judged, so that the early return below leaves no check page
    // behind either.
    std::remove(checkFile.c_str());
    // Only the report, not the script that the dump prints as well.
    const size_t from = dom.find("<pre id=\"out\">"), to = dom.find("</pre>");
    // DONE must stand before the closing tag: the script's source, printed further down, holds the
    // word too. A DONE that is not found is npos, which is also greater than the closing tag's
    // position.
    if (from == std::string::npos || to == std::string::npos || dom.find("DONE", from) > to) {
        report.Failure = "Chromium did not finish the check: " + dom.substr(0, 2000);
        return report;
    }
    // 14 is the length of the opening tag, so the text starts right behind it.
    std::istringstream lines(dom.substr(from + 14, to - from - 14));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = Fields(line);
        // An image line has exactly seven fields, as its width is never empty; a link line has
        // four or five. Lines that fit no case, such as DONE, are passed over, and an ERROR from
        // one page keeps what the others reported.
        if (f.size() == 7 && f[0] == "IMG")
            report.Images.push_back({f[1], f[2], f[3], f[4], f[5] == "true", std::atoi(f[6].c_str())});
        else if (f.size() >= 4 && f[0] == "A")
            report.Links.push_back({f[1], f[2], f[3], f.size() > 4 ? f[4] : ""});
        else if (!f.empty() && f[0] == "ERROR")
            report.Failure += line + "\n";
    }
    return report;
}

bool ChromiumScreenshot(const std::string& Url, const std::string& Png, int Width, int Height) {
    return Run(ChromiumArgs(
        {"--window-size=" + std::to_string(Width) + "," + std::to_string(Height), "--screenshot=" + Png, Url}));
}

std::string UrlDecoded(const std::string& Link) {
    std::string out;
    for (size_t i = 0; i < Link.size(); ++i) {
        // Both digits must lie inside the string, so "100%" and "%4" at the end are copied as they
        // stand. The casts matter because isxdigit is undefined for negative char values.
        if (Link[i] == '%' && i + 2 < Link.size() && std::isxdigit(static_cast<unsigned char>(Link[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(Link[i + 2]))) {
            // Each escape gives one byte and is not decoded again: "%2520" becomes "%20". A plus
            // sign stays a plus.
            out += static_cast<char>(std::stoi(Link.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += Link[i];
        }
    }
    return out;
}

}  // namespace testfiles
