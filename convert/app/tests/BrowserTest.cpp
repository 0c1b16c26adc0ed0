// End to end in a real browser: headless Chromium opens the pages of a
// converted document and reports, for every picture, whether it loaded, and
// every link; every link between the pages must lead to a page that exists.
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "AppFixture.h"
#include "TestProcess.h"

namespace {

// Loads each page in a frame of its own (the pages and this one share the
// output folder) and writes what it found into the DOM that --dump-dom prints:
// one line per picture and link, its fields apart by tabs: the kind, the page,
// the attribute as written, the file the browser resolved it to, what the URL
// holds after the path (a "?" or "#" part), and for a picture whether it
// loaded and its width.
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

std::string Chromium(const std::string& Url, const std::vector<std::string>& More) {
    const std::string profile = testfiles::TempDir("pl-chromium");
    std::vector<std::string> args = {"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile};
    // Chromium's sandbox refuses to start as root; nowhere else is it turned off.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), More.begin(), More.end());
    args.push_back(Url);
    return testfiles::RunForOutput(args);
}

// One picture or link as the browser found it.
struct TFound {
    std::string Kind, Page, Written, File, Rest, Complete, Width;
};

// The dump is HTML text: the report's own characters come back as entities.
std::string Unescaped(std::string Text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, c] : entities)
        for (size_t at = Text.find(entity); at != std::string::npos; at = Text.find(entity, at + 1))
            Text.replace(at, std::strlen(entity), c);
    return Text;
}

// What the browser found on the given pages of the output folder Out.
std::vector<TFound> BrowserReport(const std::string& Out, const std::vector<std::string>& Pages) {
    std::string list;
    for (const std::string& p : Pages) list += (list.empty() ? "'" : ", '") + p + "'";
    std::string check = CheckPage;
    check.replace(check.find("%PAGES%"), 7, list);
    testfiles::WriteText(Out + "/check.html", check);
    const std::string dom = Chromium("file://" + Out + "/check.html",
                                     {"--allow-file-access-from-files", "--virtual-time-budget=10000", "--dump-dom"});
    // Only the report, not the script that the dump prints as well.
    const std::string open = "<pre id=\"out\">";
    const size_t from = dom.find(open), to = dom.find("</pre>");
    std::vector<TFound> found;
    if (from == std::string::npos || to == std::string::npos) {
        ADD_FAILURE() << dom;
        return found;
    }
    const std::string report = dom.substr(from + open.size(), to - from - open.size());
    EXPECT_NE(report.find("DONE"), std::string::npos) << dom;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line == "DONE") continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, '\t');) f.push_back(Unescaped(v));
        f.resize(7);
        found.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return found;
}

void TickEveryPageBox(TMainForm& Form) {
    for (const char* box : {"NavBarTopCheckBox", "NavBarBottomCheckBox", "HomeLinkCheckBox", "ConvertedByCheckBox",
                            "PageNumbersCheckBox", "BorderCheckBox", "HRCheckBox"})
        Form.findChild<QCheckBox*>(box)->setChecked(true);
    Form.findChild<QLineEdit*>("HomeURLEdit")->setText("https://www.example.com/");
}

}  // namespace

TEST_F(AppTest, ChromiumLoadsEveryPictureAndEveryLinkLeadsToAPage) {
    ASSERT_TRUE(testfiles::HavePeer("chromium"));
    WriteJob(3, 300, 200);
    CreateAndShow();
    Settle();
    const std::string out = Home + "Web";
    Form().findChild<QLineEdit*>("OutputFolderEdit")->setText(QString::fromStdString(out));
    TickEveryPageBox(Form());
    Recorder.dialogs.InputAnswers = {"Document.htm"};
    Form().ConvertDocument(true, false);
    ASSERT_EQ(Opened.Urls.size(), 1u);
    ASSERT_EQ(Opened.Urls[0].toLocalFile().toStdString(), out + "/Document1.htm");

    std::map<std::string, std::vector<std::string>> images, links;
    for (const TFound& f : BrowserReport(out, {"Document1.htm", "Document2.htm", "Document3.htm"})) {
        if (f.Kind == "IMG") {
            images[f.Page].push_back(f.Written);
            EXPECT_EQ(f.Complete, "true") << f.Page << " " << f.Written;
            EXPECT_GT(std::atoi(f.Width.c_str()), 0) << f.Page << " " << f.Written;
        } else if (f.Kind == "A") {
            links[f.Page].push_back(f.Written);
        }
    }
    // The first page shows both bars, the home link and the logo.
    auto has = [&](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    for (const char* src :
         {"./Images/Start.Gif", "./Images/Back.Gif", "./Images/Forward.Gif", "./Images/End.Gif", "./Images/Top.Gif",
          "./Images/Home.Gif", "./Images/SmallLogo.jpg", "./Images/clearpixel.gif", "./Images/Document_1.gif"})
        EXPECT_TRUE(has(images["Document1.htm"], src)) << src;
    EXPECT_EQ(images.size(), 3u);
    for (const auto& [page, hrefs] : links)
        for (const std::string& href : hrefs) {
            if (href == "#top" || href.rfind("https://", 0) == 0) continue;
            EXPECT_EQ(href.rfind("./Document", 0), 0u) << page << " " << href;
            EXPECT_TRUE(vcl::FileExists(out + "/" + href.substr(2))) << page << " " << href;
        }
    EXPECT_TRUE(has(links["Document1.htm"], "./Document2.htm"));
    EXPECT_TRUE(has(links["Document3.htm"], "./Document1.htm"));

    // A picture of the first page as the browser draws it, kept for a person to look at.
    Chromium("file://" + out + "/Document1.htm",
             {"--window-size=800,700", "--screenshot=" + std::string(PAPERLARK_BINARY_DIR) + "/converted-page.png"});
}

// A file name may hold what a URL gives a meaning of its own ("#" starts the
// fragment, "?" the query, "%" an escape): in a browser every picture of
// every page must load and every link lead to the very page the run wrote.
TEST_F(AppTest, ChromiumFollowsNamesThatHoldURLCharacters) {
    ASSERT_TRUE(testfiles::HavePeer("chromium"));
    const std::string names[] = {"Q#1", "100% sure", "why?", "R&D <\xC3\xA9t\xC3\xA9>", "%41#b?c=d"};
    WriteJob(2, 200, 150);
    CreateAndShow();
    Settle();
    TickEveryPageBox(Form());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string out = testfiles::TempDir("pl-web");
        Form().findChild<QLineEdit*>("OutputFolderEdit")->setText(QString::fromStdString(out));
        Recorder.dialogs.InputAnswers = {name + ".htm"};
        Form().ConvertDocument(false, false);
        EXPECT_TRUE(Form().Converted());
        const std::vector<std::string> pages = {name + "1.htm", name + "2.htm"};
        for (const std::string& p : pages) ASSERT_TRUE(vcl::FileExists(out + "/" + p)) << p;

        std::map<std::string, int> pictures, pageLinks;
        std::set<std::string> files;
        for (const TFound& f : BrowserReport(out, pages)) {
            SCOPED_TRACE(f.Page + " " + f.Written);
            if (f.Kind == "IMG") {
                ++pictures[f.Page];
                EXPECT_EQ(f.Complete, "true");
                EXPECT_GT(std::atoi(f.Width.c_str()), 0);
                EXPECT_EQ(f.Rest, "");
                EXPECT_TRUE(vcl::FileExists(f.File));
                files.insert(f.File);
            } else if (f.Kind == "A" && f.Written != "#top" && f.Written.rfind("https://", 0) != 0) {
                ++pageLinks[f.Page];
                EXPECT_EQ(f.Rest, "");
                EXPECT_TRUE(f.File == out + "/" + pages[0] || f.File == out + "/" + pages[1]);
            }
        }
        // Both pages were read, each with its page image, and each links to the other.
        for (const std::string& p : pages) {
            EXPECT_GE(pictures[p], 2) << p;
            EXPECT_GE(pageLinks[p], 1) << p;
        }
        for (const char* image : {"_1.gif", "_2.gif"}) EXPECT_EQ(files.count(out + "/Images/" + name + image), 1u);
    }
}
