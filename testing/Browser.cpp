#include "Browser.h"

#include <unistd.h>

#include <sstream>

#include "TestFiles.h"
#include "TestProcess.h"

namespace testfiles {

namespace {

// Loads each page in a frame of its own and writes what it found into the
// DOM that --dump-dom prints. Names go through encodeURI, so a page whose
// name holds a blank loads as a browser loads it from a link.
constexpr const char* CheckPage = R"(<html><body><pre id="out"></pre><script>
const pages = [%PAGES%]; const out = [];
function next(i) {
  if (i == pages.length) { document.getElementById('out').textContent = out.join('\n') + '\nDONE\n'; return; }
  const f = document.createElement('iframe');
  f.src = encodeURI(pages[i]);
  f.onload = () => {
    try {
      const d = f.contentDocument;
      for (const img of d.images)
        out.push('IMG\t' + pages[i] + '\t' + img.getAttribute('src') + '\t' + img.complete + '\t' + img.naturalWidth);
      for (const a of d.links) out.push('A\t' + pages[i] + '\t' + a.getAttribute('href'));
    } catch (e) { out.push('ERROR\t' + pages[i] + '\t' + e); }
    next(i + 1);
  };
  document.body.appendChild(f);
}
next(0);
</script></body></html>
)";

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') q += '\\';
        q += c;
    }
    return q + "'";
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> f;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
    return f;
}

}  // namespace

TPageReport LoadInChromium(const std::string& Folder, const std::vector<std::string>& Pages) {
    TPageReport report;
    std::string list;
    for (const std::string& p : Pages) list += (list.empty() ? "" : ", ") + Quoted(p);
    std::string check = CheckPage;
    check.replace(check.find("%PAGES%"), 7, list);
    const std::string checkFile = Folder + "pl-check.html";
    WriteText(checkFile, check);
    const std::string profile = TempDir("pl-chromium");
    std::vector<std::string> args = {"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile,
                                     "--allow-file-access-from-files",
                                     "--virtual-time-budget=10000",
                                     "--dump-dom"};
    // Chromium's sandbox refuses to start as root; nowhere else is it turned off.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("file://" + checkFile);
    const std::string dom = RunForOutput(args);
    std::remove(checkFile.c_str());
    const size_t from = dom.find("<pre id=\"out\">"), to = dom.find("</pre>");
    if (from == std::string::npos || to == std::string::npos || dom.find("DONE", from) > to) {
        report.Failure = "Chromium did not finish the check: " + dom.substr(0, 2000);
        return report;
    }
    std::istringstream lines(dom.substr(from + 14, to - from - 14));
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() == 5 && f[0] == "IMG")
            report.Images.push_back({f[1], f[2], f[3] == "true", std::atoi(f[4].c_str())});
        else if (f.size() == 3 && f[0] == "A")
            report.Links.emplace_back(f[1], f[2]);
        else if (!f.empty() && f[0] == "ERROR")
            report.Failure += line + "\n";
    }
    return report;
}

}  // namespace testfiles
