// End to end in a real browser: headless Chromium opens the pages of a
// converted three-page document and reports, for every picture, whether it
// loaded, and every link; every link between the pages must lead to a page
// that exists.
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <unistd.h>

#include <map>
#include <sstream>

#include "AppFixture.h"
#include "TestProcess.h"

namespace {

// Loads each page in a frame of its own (the pages and this one share the
// output folder) and writes what it found into the DOM that --dump-dom prints.
constexpr const char* CheckPage = R"(<html><body><pre id="out"></pre><script>
const pages = [%PAGES%]; const out = [];
function next(i) {
  if (i == pages.length) { document.getElementById('out').textContent = out.join('\n') + '\nDONE\n'; return; }
  const f = document.createElement('iframe');
  f.src = pages[i];
  f.onload = () => {
    try {
      const d = f.contentDocument;
      for (const img of d.images)
        out.push('IMG ' + pages[i] + ' ' + img.getAttribute('src') + ' ' + img.complete + ' ' + img.naturalWidth);
      for (const a of d.links) out.push('A ' + pages[i] + ' ' + a.getAttribute('href'));
    } catch (e) { out.push('ERROR ' + pages[i] + ' ' + e); }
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

}  // namespace

TEST_F(AppTest, ChromiumLoadsEveryPictureAndEveryLinkLeadsToAPage) {
    ASSERT_TRUE(testfiles::HavePeer("chromium"));
    WriteJob(3, 300, 200);
    CreateAndShow();
    Settle();
    const std::string out = Home + "Web";
    Form().findChild<QLineEdit*>("OutputFolderEdit")->setText(QString::fromStdString(out));
    for (const char* box : {"NavBarTopCheckBox", "NavBarBottomCheckBox", "HomeLinkCheckBox", "ConvertedByCheckBox",
                            "PageNumbersCheckBox", "BorderCheckBox", "HRCheckBox"})
        Form().findChild<QCheckBox*>(box)->setChecked(true);
    Form().findChild<QLineEdit*>("HomeURLEdit")->setText("https://www.example.com/");
    Recorder.dialogs.InputAnswers = {"Document.htm"};
    Form().ConvertDocument(true, false);
    ASSERT_EQ(Opened.Urls.size(), 1u);
    ASSERT_EQ(Opened.Urls[0].toLocalFile().toStdString(), out + "/Document1.htm");

    std::string check = CheckPage;
    check.replace(check.find("%PAGES%"), 7, "'Document1.htm', 'Document2.htm', 'Document3.htm'");
    testfiles::WriteText(out + "/check.html", check);
    const std::string dom = Chromium("file://" + out + "/check.html",
                                     {"--allow-file-access-from-files", "--virtual-time-budget=10000", "--dump-dom"});
    // Only the report, not the script that the dump prints as well.
    const size_t from = dom.find("<pre id=\"out\">"), to = dom.find("</pre>");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << dom;
    const std::string report = dom.substr(from, to - from);
    ASSERT_NE(report.find("DONE"), std::string::npos) << dom;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;

    std::map<std::string, std::vector<std::string>> images, links;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string kind, page, target, complete, width;
        f >> kind >> page >> target;
        if (kind == "IMG") {
            f >> complete >> width;
            images[page].push_back(target);
            EXPECT_EQ(complete, "true") << page << " " << target;
            EXPECT_GT(std::atoi(width.c_str()), 0) << page << " " << target;
        } else if (kind == "A") {
            links[page].push_back(target);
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
