// End to end in a real browser: headless Chromium opens the pages of a
// converted document and reports, for every picture, whether it loaded, and
// every link; every link between the pages must lead to a page that exists.
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>
#include <map>
#include <set>

#include "AppFixture.h"
#include "Browser.h"
#include "TestProcess.h"

namespace {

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

    const testfiles::TPageReport report =
        testfiles::LoadInChromium(out + "/", {"Document1.htm", "Document2.htm", "Document3.htm"});
    ASSERT_TRUE(report.Failure.empty()) << report.Failure;
    std::map<std::string, std::vector<std::string>> images, links;
    for (const auto& img : report.Images) {
        images[img.Page].push_back(img.Src);
        EXPECT_TRUE(img.Complete) << img.Page << " " << img.Src;
        EXPECT_GT(img.NaturalWidth, 0) << img.Page << " " << img.Src;
    }
    for (const auto& a : report.Links) links[a.Page].push_back(a.Href);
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
    testfiles::ChromiumScreenshot("file://" + out + "/Document1.htm",
                                  std::string(PAPERLARK_BINARY_DIR) + "/converted-page.png", 800, 700);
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
        const testfiles::TPageReport report = testfiles::LoadInChromium(out + "/", pages);
        ASSERT_TRUE(report.Failure.empty()) << report.Failure;
        for (const auto& img : report.Images) {
            SCOPED_TRACE(img.Page + " " + img.Src);
            ++pictures[img.Page];
            EXPECT_TRUE(img.Complete);
            EXPECT_GT(img.NaturalWidth, 0);
            EXPECT_EQ(img.Rest, "");
            EXPECT_TRUE(vcl::FileExists(img.File));
            files.insert(img.File);
        }
        for (const auto& a : report.Links) {
            SCOPED_TRACE(a.Page + " " + a.Href);
            if (a.Href == "#top" || a.Href.rfind("https://", 0) == 0) continue;
            ++pageLinks[a.Page];
            EXPECT_EQ(a.Rest, "");
            EXPECT_TRUE(a.File == out + "/" + pages[0] || a.File == out + "/" + pages[1]);
        }
        // Both pages were read, each with its page image, and each links to the other.
        for (const std::string& p : pages) {
            EXPECT_GE(pictures[p], 2) << p;
            EXPECT_GE(pageLinks[p], 1) << p;
        }
        for (const char* image : {"_1.gif", "_2.gif"}) EXPECT_EQ(files.count(out + "/Images/" + name + image), 1u);
    }
}
