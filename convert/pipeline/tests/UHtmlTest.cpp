/*
 * Checks the web pages written from a group of page files, line by line, and the escaping of the
 * texts put into them. The fixture sets up a temporary install root with its folders, records
 * dialogs and hands WriteHtmlPage a host whose callbacks give the options, take the status texts
 * and convert the images. A fake converter stands behind most tests, so that sizes and names are
 * known beforehand; one test runs the real one. A typical test makes page files, deletes some if
 * needed, calls Write with options and links, and compares the file in the output folder with the
 * expected lines.
 */
#include "UHtml.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <unistd.h>

#include "JpegProbe.h"
#include "TempHome.h"
#include "support/InstallRoot.h"
#include "UGlobal.h"
#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"

namespace {

// Splits expected text written with "\n" into lines.
std::vector<std::string> Lines(const std::string& text) {
    // The final line break adds no empty line, while empty lines in between are kept: "a\n\nb\n"
    // gives "a", "" and "b".
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// The lines of a written page; every line, the last one too, must end in CR LF.
std::vector<std::string> PageLines(const std::string& path) {
    std::string bytes = testfiles::ReadText(path);
    std::vector<std::string> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t crlf = bytes.find("\r\n", start);
        EXPECT_NE(crlf, std::string::npos) << "last line without CR LF";
        // Once the failure is reported, the rest counts as the last line, so the loop still ends
        // and the comparison can show the text.
        if (crlf == std::string::npos) crlf = bytes.size();
        std::string line = bytes.substr(start, crlf - start);
        // The search above stops only at CR LF pairs, so a lone CR or LF would otherwise hide
        // inside a line.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
        out.push_back(line);
        start = crlf + 2;
    }
    return out;
}

void ExpectSameLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // Runs to the end of the longer list, so that missing lines and surplus ones both show up with
    // their number.
    for (size_t i = 0; i < std::max(got.size(), want.size()); ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "<missing>", i < want.size() ? want[i] : "<none>") << "line " << i + 1;
}

// True when block stands in lines as consecutive lines.
bool Contains(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
    if (block.empty()) return true;
    // The block's size is added on the left, not subtracted on the right: the sizes are unsigned,
    // and a block longer than the page would wrap around to a huge limit.
    for (size_t i = 0; i + block.size() <= lines.size(); ++i)
        if (std::equal(block.begin(), block.end(), lines.begin() + static_cast<std::ptrdiff_t>(i))) return true;
    return false;
}

// Stands in for the page image converter: sizes by page file name, a small
// file written under the web name, the same bare-name rule for short names.
struct TFakeConverter {
    // Looked up by the page's file name without its folder; a page not listed counts as 827 by
    // 1100.
    std::map<std::string, std::pair<int, int>> Sizes;
    std::vector<TImageOptions> Seen;
    std::vector<bool> Smooth;

    int32_t operator()(const TImageOptions& o, bool save, const std::string& folder, std::string& path,
                       vcl::TBitmap* result, bool smooth, int32_t& pw, int32_t& ph) {
        // Recorded before the check for the file, so calls for a missing page are counted too.
        Seen.push_back(o);
        Smooth.push_back(smooth);
        // A size of 0 tells the caller that there is no image; path and page sizes stay as they
        // came in.
        if (!vcl::FileExists(path)) return 0;
        const std::string name = vcl::ExtractFileName(path);
        auto it = Sizes.find(name);
        auto [w, h] = it == Sizes.end() ? std::pair<int, int>(827, 1100) : it->second;
        pw = w;
        ph = h;
        result->SetPixelFormat(vcl::pf24bit);
        result->SetSize(w, h);
        if (!save) return 1000;
        // From here on the path is the bare name. A name of one or two characters stays that way
        // and no file is written, although the size returned is not 0, so the caller cannot go by
        // the size alone.
        path = name;
        if (name.size() > 2) {
            // Takes the text between the first letter and the dot: in "f_1.bmp" the dot is at 3,
            // so two characters from position 1 give "_1" and the image is called Document_1.gif.
            path = folder + vcl::ExtractFileName(o.FileName) + name.substr(1, name.find('.') - 1) +
                   (o.UseJPEG ? ".jpg" : ".gif");
            // The content is never decoded; it matters only that a file stands under the name.
            testfiles::WriteText(path, "GIF89a");
        }
        return 1000;
    }
};

// The plainest options, from which the tests switch on what they need. The home address is filled
// in as well, but shows up in a page only when the home link is on.
THtmlOptions Cleared(const std::string& out) {
    THtmlOptions o;
    o.OutputFolder = out;
    o.FileName = "Document";
    o.HomeURL = "http://example.org/";
    return o;
}

// Ticks the seven boxes that add something to the page; template, smoothing and image format stay
// as they are.
THtmlOptions Everything(const std::string& out) {
    THtmlOptions o = Cleared(out);
    o.NavBarTop = o.PageNumbers = o.HomeLink = o.DarkBorder = o.NavBarBottom = o.PublishedBy = o.HorizontalRule = true;
    return o;
}

// The links of one web page. An empty link leaves its button in place as a plain image. PageNo
// also becomes part of the name of the file written.
struct TLinkSet {
    int32_t PageNo, PageCount;
    std::string Back, Forward, Start, End;
};

class UHtmlTest : public ::testing::Test {
public:
    void SetUp() override {
        // Puts the install root inside the temporary home, so that the templates and temporary
        // pages of a test stay within it.
        testsupport::WriteRoot(Home.Folder + "/root/");
        ASSERT_TRUE(vcl::ForceDirectories(Home.Folder + "/root/Template"));
        Out = Home.Folder + "/out";
        ASSERT_TRUE(vcl::ForceDirectories(Out + "/Images"));
        // Ends in a separator because page names are put directly behind it.
        Pages = Home.Folder + "/root/Temporary/";
        ASSERT_TRUE(vcl::ForceDirectories(Pages));
        // Records messages in the fixture and shows no dialog. It has to be taken back in
        // TearDown, since the recorder is destroyed together with the fixture.
        vcl::SetDialogs(&Dialogs);
    }
    void TearDown() override { vcl::SetDialogs(nullptr); }

    // Writes the files anew on each call, so a page deleted for one case is back for the next. Two
    // bytes are enough, as the fake converter only asks whether the file exists.
    std::vector<std::string> MakePages(int n) {
        std::vector<std::string> files;
        for (int i = 1; i <= n; ++i) {
            files.push_back(Pages + "f_" + std::to_string(i) + ".bmp");
            testfiles::WriteText(files.back(), "BM");
        }
        return files;
    }

    void Write(const std::vector<std::string>& files, const THtmlOptions& o, const TLinkSet& l,
               const std::string& ext = ".htm") {
        THtmlHost host;
        // Counts the reads. A test that sets OptionsForRead decides the options by the number of
        // the read, and the options passed to Write are then not used.
        host.ReadOptions = [&] {
            ++Reads;
            return OptionsForRead ? OptionsForRead(Reads) : o;
        };
        host.ShowStatus = [&](const std::string& s) { Status.push_back(s); };
        // Passed by reference, because a copy of the fake would keep the recorded calls to itself
        // and the test would see none.
        host.Convert = std::ref(Fake);
        WriteHtmlPage(files, 1, l.PageNo, l.PageCount, l.Back, l.Forward, l.Start, l.End, ext, host);
    }

    testfiles::TTempHome Home;
    std::string Out, Pages;
    vcl::TRecordingDialogs Dialogs;
    TFakeConverter Fake;
    std::vector<std::string> Status;
    int Reads = 0;
    std::function<THtmlOptions(int)> OptionsForRead;
};

// A format text: the two numbers are the web page and the count of web pages. Only this part goes
// through Format.
const char* const Head =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//Dtd HTML 3.2 FINAL//EN\">\n"
    "<html>\n"
    "<head>\n"
    "<title>Document - Page %d of %d</title>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
    "<meta name=\"Generator\" content=\"Paperlark\">\n"
    "</head>\n"
    "\n"
    "<body bgcolor=\"#FFFFFF\">\n";

// Holds a bare percent sign in the width, so it must be joined on after formatting and never
// passed through Format itself.
const char* const Rule =
    "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" height=\"1\" bgcolor=\"#000000\">\n"
    "  <tr align=\"left\" valign=\"top\">\n"
    "    <td><img src=\"./Images/clearpixel.gif\" width=\"1\" height=\"1\"></td>\n"
    "  </tr>\n"
    "</table>\n";

// Skeleton mode: every box of the page options ticked, three pages of
// different sizes, the middle web page of three.
TEST_F(UHtmlTest, SkeletonWithEveryOption) {
    auto files = MakePages(3);
    // Different widths show which page each table is measured by. A border table is 4 wider than
    // its image: 831, 804 and 704. The top bar takes the 831 of the first page and the bottom bar
    // the 704 of the last.
    Fake.Sizes = {{"f_1.bmp", {827, 1100}}, {"f_2.bmp", {800, 1000}}, {"f_3.bmp", {700, 900}}};
    // The middle page has all four links. Start and back lead to the same file here, as do forward
    // and end, because there are just three pages.
    Write(files, Everything(Out), {2, 3, "Document1.htm", "Document3.htm", "Document1.htm", "Document3.htm"});

    std::string expected = vcl::Format(Head, 2, 3) +
                           "<div align=\"center\">\n"
                           "<font face=\"Arial, Helvetica, sans-serif\">\n"
                           "<a name=\"top\"></a>\n" +
                           Rule +
                           "<table width=\"100%\" height=\"34\" border=\"0\" bgcolor=\"#CCCCCC\">\n"
                           "  <tr align=\"center\">\n"
                           "    <td>\n"
                           "      <table width=\"831\" border=\"0\" cellspacing=\"2\" bgcolor=\"#CCCCCC\">\n"
                           "        <tr>\n"
                           "          <td width=\"18\"><a href=\"Document1.htm\"><img src=\"./Images/Start.Gif\" "
                           "width=\"18\" height=\"14\" border=\"0\"></a></td>\n"
                           "          <td width=\"14\"><a href=\"Document1.htm\"><img src=\"./Images/Back.Gif\" "
                           "width=\"14\" height=\"14\" border=\"0\"></a></td>\n"
                           "          <td width=\"80\" align=\"center\">&nbsp;2 of 3&nbsp;</td>\n"
                           "          <td width=\"14\"><a href=\"Document3.htm\"><img src=\"./Images/Forward.Gif\" "
                           "width=\"14\" height=\"14\" border=\"0\"></a></td>\n"
                           "          <td width=\"18\"><a href=\"Document3.htm\"><img src=\"./Images/End.Gif\" "
                           "width=\"18\" height=\"14\" border=\"0\"></a></td>\n"
                           "          <td width=\"50\" align=\"right\"><a href=\"http://example.org/\"><img "
                           "src=\"./Images/Home.Gif\" border=\"0\"></a></td>\n"
                           "          <td></td>\n"
                           "        </tr>\n"
                           "      </table>\n"
                           "    </td>\n"
                           "  </tr>\n"
                           "</table>\n" +
                           Rule +
                           "<p>\n"
                           "<table width=\"831\" border=\"0\" cellpadding=\"1\" align=\"center\" bgcolor=\"#000000\">\n"
                           "  <tr>\n"
                           "    <td><img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\"></td>\n"
                           "  </tr>\n"
                           "</table>\n"
                           "<hr width=\"80%\" size=\"1\">\n"
                           "<table width=\"804\" border=\"0\" cellpadding=\"1\" align=\"center\" bgcolor=\"#000000\">\n"
                           "  <tr>\n"
                           "    <td><img src=\"./Images/Document_2.gif\" width=\"800\" height=\"1000\"></td>\n"
                           "  </tr>\n"
                           "</table>\n"
                           "<hr width=\"80%\" size=\"1\">\n"
                           "<table width=\"704\" border=\"0\" cellpadding=\"1\" align=\"center\" bgcolor=\"#000000\">\n"
                           "  <tr>\n"
                           "    <td><img src=\"./Images/Document_3.gif\" width=\"700\" height=\"900\"></td>\n"
                           "  </tr>\n"
                           "</table>\n"
                           "<table width=\"704\" border=\"0\" cellspacing=\"2\">\n"
                           "  <tr></tr>\n"
                           "  <tr align=\"right\">\n"
                           "    <td width=\"118\"><a href=\"" +
                           std::string(PaperlarkHomePage) +
                           "\"><img src=\"./Images/SmallLogo.jpg\" width=\"118\" height=\"46\" border=\"0\"></a></td>\n"
                           "    <td></td>\n"
                           "    <td width=\"14\"><a href=\"Document1.htm\"><img src=\"./Images/Back.Gif\" width=\"14\" "
                           "height=\"14\" border=\"0\"></a></td>\n"
                           "    <td width=\"14\"><a href=\"#top\"><img src=\"./Images/Top.Gif\" width=\"14\" "
                           "height=\"14\" border=\"0\"></a></td>\n"
                           "    <td width=\"14\"><a href=\"Document3.htm\"><img src=\"./Images/Forward.Gif\" "
                           "width=\"14\" height=\"14\" border=\"0\"></a></td>\n"
                           "  </tr>\n"
                           "</table>\n"
                           "<hr width=\"80%\" size=\"1\">\n"
                           "</font>\n"
                           "</div>\n"
                           "</body>\n"
                           "</html>\n";
    // The file is named after the base name, the web page's number and the extension.
    ExpectSameLines(PageLines(Out + "/Document2.htm"), Lines(expected));
    EXPECT_EQ(Status, std::vector<std::string>{"Converting file 2..."});
    // The options were read at the start and before each page; the converter
    // got the base name and the smoothing box of the moment.
    EXPECT_EQ(Reads, 4);
    ASSERT_EQ(Fake.Seen.size(), 3u);
    EXPECT_EQ(Fake.Seen[0].FileName, "Document");
}

// The variations of the bars, each checked against the lines that must (and
// must not) stand in the skeleton's page.
TEST_F(UHtmlTest, BarsFollowTheOptionsAndLinks) {
    const std::string fwd1 =
        "          <td width=\"14\"><a href=\"Document2.htm\"><img src=\"./Images/Forward.Gif\" width=\"14\" "
        "height=\"14\" border=\"0\"></a></td>";
    // Each block in present has to stand in the page as lines in a row, so order and neighbours
    // are checked too. The lines in absent may not appear anywhere.
    struct Case {
        const char* what;
        std::function<void(THtmlOptions&)> set;
        int pages;
        TLinkSet links;
        std::vector<std::vector<std::string>> present;
        std::vector<std::string> absent;
    };
    // The navigation bar brings the grey table 34 high, a black rule above and below it and the
    // <p>. Page numbers alone get a plain table 20 high with none of these. The anchor named top
    // comes with the bottom bar, whose middle button leads to it.
    const Case cases[] = {
        {"first of three: start and back without links",
         [](THtmlOptions& o) { o.NavBarTop = o.PageNumbers = true; },
         1,
         {1, 3, "", "Document2.htm", "", "Document3.htm"},
         {{"          <td width=\"18\"><img src=\"./Images/Start.Gif\" width=\"18\" height=\"14\"></td>",
           "          <td width=\"14\"><img src=\"./Images/Back.Gif\" width=\"14\" height=\"14\"></td>",
           "          <td width=\"80\" align=\"center\">&nbsp;1 of 3&nbsp;</td>", fwd1,
           "          <td width=\"18\"><a href=\"Document3.htm\"><img src=\"./Images/End.Gif\" width=\"18\" "
           "height=\"14\" border=\"0\"></a></td>",
           "          <td></td>"}},
         {"<a name=\"top\"></a>"}},
        {"last of three: forward and end without links",
         [](THtmlOptions& o) { o.NavBarTop = true; },
         1,
         {3, 3, "Document2.htm", "", "Document1.htm", ""},
         {{"          <td width=\"18\"><a href=\"Document1.htm\"><img src=\"./Images/Start.Gif\" width=\"18\" "
           "height=\"14\" border=\"0\"></a></td>",
           "          <td width=\"14\"><a href=\"Document2.htm\"><img src=\"./Images/Back.Gif\" width=\"14\" "
           "height=\"14\" border=\"0\"></a></td>",
           "          <td width=\"14\"><img src=\"./Images/Forward.Gif\" width=\"14\" height=\"14\"></td>",
           "          <td width=\"18\"><img src=\"./Images/End.Gif\" width=\"18\" height=\"14\"></td>",
           "          <td></td>"}},
         {}},
        {"navigation bar between two rules, then <p>",
         [](THtmlOptions& o) { o.NavBarTop = true; },
         1,
         {1, 1, "", "", "", ""},
         {Lines(std::string(Rule) + "<table width=\"100%\" height=\"34\" border=\"0\" bgcolor=\"#CCCCCC\">"),
          Lines(std::string("</table>\n") + Rule +
                "<p>\n<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">")},
         {}},
        {"page numbers without the bar",
         [](THtmlOptions& o) { o.PageNumbers = true; },
         1,
         {1, 3, "", "Document2.htm", "", "Document3.htm"},
         {{"<div align=\"center\">", "<font face=\"Arial, Helvetica, sans-serif\">",
           "<table width=\"100%\" height=\"20\" border=\"0\">", "  <tr align=\"center\">", "    <td>",
           "      <table width=\"831\" border=\"0\" cellspacing=\"2\">", "        <tr>",
           "          <td width=\"80\" align=\"center\">&nbsp;1 of 3&nbsp;</td>", "          <td></td>",
           "        </tr>", "      </table>", "    </td>", "  </tr>", "</table>",
           "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">"}},
         {"<p>"}},
        {"home link without the bar",
         [](THtmlOptions& o) { o.HomeLink = true; },
         1,
         {1, 1, "", "", "", ""},
         {{"        <tr>",
           "          <td width=\"50\" align=\"right\"><a href=\"http://example.org/\"><img src=\"./Images/Home.Gif\" "
           "border=\"0\"></a></td>",
           "          <td></td>"}},
         {}},
        {"bottom bar once, after the third image and before its rule",
         [](THtmlOptions& o) { o.NavBarBottom = o.HorizontalRule = true; },
         3,
         {1, 1, "", "", "", ""},
         {{"<a name=\"top\"></a>", "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">",
           "<hr width=\"80%\" size=\"1\">", "<img src=\"./Images/Document_2.gif\" width=\"827\" height=\"1100\">",
           "<hr width=\"80%\" size=\"1\">", "<img src=\"./Images/Document_3.gif\" width=\"827\" height=\"1100\">",
           "<table width=\"831\" border=\"0\" cellspacing=\"2\">", "  <tr></tr>", "  <tr align=\"right\">",
           "    <td></td>", "    <td width=\"14\"><img src=\"./Images/Back.Gif\" width=\"14\" height=\"14\"></td>",
           "    <td width=\"14\"><a href=\"#top\"><img src=\"./Images/Top.Gif\" width=\"14\" height=\"14\" "
           "border=\"0\"></a></td>",
           "    <td width=\"14\"><img src=\"./Images/Forward.Gif\" width=\"14\" height=\"14\"></td>", "  </tr>",
           "</table>", "<hr width=\"80%\" size=\"1\">", "</font>"}},
         {}},
        {"links are escaped",
         [](THtmlOptions& o) { o.NavBarTop = o.NavBarBottom = true; },
         1,
         {1, 2, "", "R&D\"2.htm", "", "R&D\"2.htm"},
         {{"          <td width=\"14\"><a href=\"R&amp;D&quot;2.htm\"><img src=\"./Images/Forward.Gif\" width=\"14\" "
           "height=\"14\" border=\"0\"></a></td>",
           "          <td width=\"18\"><a href=\"R&amp;D&quot;2.htm\"><img src=\"./Images/End.Gif\" width=\"18\" "
           "height=\"14\" border=\"0\"></a></td>"},
          {"    <td width=\"14\"><a href=\"R&amp;D&quot;2.htm\"><img src=\"./Images/Forward.Gif\" width=\"14\" "
           "height=\"14\" border=\"0\"></a></td>"}},
         {}},
        {"values from the user are escaped",
         [](THtmlOptions& o) {
             // One text needs three kinds of escaping: in the title the name is text, where é
             // becomes &#233;, the address is an attribute, where quotes are escaped too, and in
             // the image link the name is percent-encoded.
             o.HomeLink = true;
             o.HomeURL = "http://x/?a=1&b=\"<2>\"";
             o.FileName = "R&D <\xC3\xA9t\xC3\xA9>";
         },
         1,
         {1, 1, "", "", "", ""},
         {{"<title>R&amp;D &lt;&#233;t&#233;&gt; - Page 1 of 1</title>"},
          {"          <td width=\"50\" align=\"right\"><a href=\"http://x/?a=1&amp;b=&quot;&lt;2&gt;&quot;\"><img "
           "src=\"./Images/Home.Gif\" border=\"0\"></a></td>"},
          // The image's name as a URL: UTF-8 bytes and the rest percent-encoded.
          {"<img src=\"./Images/R%26D%20%3C%C3%A9t%C3%A9%3E_1.gif\" width=\"827\" height=\"1100\">"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from cleared options, so what it sets is all that can add lines to the
        // page.
        THtmlOptions o = Cleared(Out);
        c.set(o);
        Write(MakePages(c.pages), o, c.links);
        // On disk the page has the plain name, with none of the escaping used inside it.
        auto lines = PageLines(Out + "/" + vcl::ExtractFileName(o.FileName) + std::to_string(c.links.PageNo) + ".htm");
        for (const auto& block : c.present) EXPECT_TRUE(Contains(lines, block)) << "missing: " << block.front();
        for (const auto& line : c.absent) EXPECT_FALSE(Contains(lines, {line})) << "present: " << line;
    }
}

// The top block belongs to the group's first page and the bottom bar to its
// last: a page left out takes its block with it, and the page number cell
// stands before the home cell.
TEST_F(UHtmlTest, BarsGoWithTheFirstAndLastPage) {
    const std::string bottomTop =
        "    <td width=\"14\"><a href=\"#top\"><img src=\"./Images/Top.Gif\" width=\"14\" height=\"14\" "
        "border=\"0\"></a></td>";
    const std::string numbers = "          <td width=\"80\" align=\"center\">&nbsp;1 of 1&nbsp;</td>";
    const std::string home =
        "          <td width=\"50\" align=\"right\"><a href=\"http://example.org/\"><img src=\"./Images/Home.Gif\" "
        "border=\"0\"></a></td>";
    struct Case {
        const char* what;
        int deleted;                        // the page whose file goes before the run, 0 for none
        std::vector<std::string> expected;  // the lines between the opening and the closing lines
    };
    // The cell still reads "1 of 1" although the group has two page files: it counts web pages and
    // not images.
    const Case cases[] = {
        {"every page there",
         0,
         {"<a name=\"top\"></a>",
          "<table width=\"100%\" height=\"20\" border=\"0\">",
          "  <tr align=\"center\">",
          "    <td>",
          "      <table width=\"831\" border=\"0\" cellspacing=\"2\">",
          "        <tr>",
          numbers,
          home,
          "          <td></td>",
          "        </tr>",
          "      </table>",
          "    </td>",
          "  </tr>",
          "</table>",
          "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">",
          "<img src=\"./Images/Document_2.gif\" width=\"827\" height=\"1100\">",
          "<table width=\"831\" border=\"0\" cellspacing=\"2\">",
          "  <tr></tr>",
          "  <tr align=\"right\">",
          "    <td></td>",
          "    <td width=\"14\"><img src=\"./Images/Back.Gif\" width=\"14\" height=\"14\"></td>",
          bottomTop,
          "    <td width=\"14\"><img src=\"./Images/Forward.Gif\" width=\"14\" height=\"14\"></td>",
          "  </tr>",
          "</table>"}},
        {"first page left out: no top block",
         1,
         {"<a name=\"top\"></a>", "<img src=\"./Images/Document_2.gif\" width=\"827\" height=\"1100\">",
          "<table width=\"831\" border=\"0\" cellspacing=\"2\">", "  <tr></tr>", "  <tr align=\"right\">",
          "    <td></td>", "    <td width=\"14\"><img src=\"./Images/Back.Gif\" width=\"14\" height=\"14\"></td>",
          bottomTop, "    <td width=\"14\"><img src=\"./Images/Forward.Gif\" width=\"14\" height=\"14\"></td>",
          "  </tr>", "</table>"}},
        {"last page left out: no bottom bar, the anchor stays",
         2,
         {"<a name=\"top\"></a>", "<table width=\"100%\" height=\"20\" border=\"0\">", "  <tr align=\"center\">",
          "    <td>", "      <table width=\"831\" border=\"0\" cellspacing=\"2\">", "        <tr>", numbers, home,
          "          <td></td>", "        </tr>", "      </table>", "    </td>", "  </tr>", "</table>",
          "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto files = MakePages(2);
        // The images folder still holds Document_1.gif and Document_2.gif from the first case, so
        // a deleted page has to be left out because its conversion gave nothing, not because no
        // image is found.
        if (c.deleted) vcl::DeleteFile(files[static_cast<size_t>(c.deleted - 1)]);
        THtmlOptions o = Cleared(Out);
        o.PageNumbers = o.HomeLink = o.NavBarBottom = true;
        Write(files, o, {1, 1, "", "", "", ""});
        // The whole page is put together and compared, so a surplus line anywhere fails the case.
        std::vector<std::string> expected =
            Lines(vcl::Format(Head, 1, 1) + "<div align=\"center\">\n<font face=\"Arial, Helvetica, sans-serif\">\n");
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        for (const char* line : {"</font>", "</div>", "</body>", "</html>"}) expected.push_back(line);
        ExpectSameLines(PageLines(Out + "/Document1.htm"), expected);
    }
}

TEST_F(UHtmlTest, SkeletonWithEveryBoxClearedAndPagesLeftOut) {
    struct Case {
        const char* what;
        // Gets the fixture as a parameter because the lambdas in the table capture nothing.
        std::function<std::vector<std::string>(UHtmlTest&)> files;
        std::string images;  // the lines between the opening and the closing lines
    };
    const Case cases[] = {
        {"one page", [](UHtmlTest& t) { return t.MakePages(1); },
         "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">\n"},
        {"a page file deleted before the run",
         [](UHtmlTest& t) {
             auto f = t.MakePages(3);
             vcl::DeleteFile(f[1]);
             return f;
         },
         "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">\n"
         "<img src=\"./Images/Document_3.gif\" width=\"827\" height=\"1100\">\n"},
        {"a page file name too short for a web name",
         [](UHtmlTest& t) {
             // The second page converts with a size above 0 but comes back as a bare name. Writing
             // the same name into the working folder makes a check that merely asks whether the
             // file exists find one, and the page must still be left out.
             auto f = t.MakePages(1);
             f.push_back(t.Pages + "f2");
             testfiles::WriteText(f.back(), "BM");
             // A file of that bare name in the working folder must not count as the saved image.
             testfiles::WriteText("f2", "BM");
             return f;
         },
         "<img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\">\n"},
    };
    // The cases write a file with a relative name, so the test works inside the temporary home and
    // goes back afterwards, before other tests rely on the old folder. The buffer is allocated by
    // getcwd and has to be freed here.
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(Home.Folder.c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.files(*this), Cleared(Out), {1, 1, "", "", "", ""});
        std::string expected = vcl::Format(Head, 1, 1) +
                               "<div align=\"center\">\n<font face=\"Arial, Helvetica, sans-serif\">\n" + c.images +
                               "</font>\n</div>\n</body>\n</html>\n";
        ExpectSameLines(PageLines(Out + "/Document1.htm"), Lines(expected));
    }
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    // Leaving out a page is silent: the user gets no message about it.
    EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(UHtmlTest, TemplateSlots) {
    // Opened once, at the first slot, and closed after the last image, so template text between
    // two slots ends up inside this block.
    const std::string open = "<div align=\"center\">\n<font face=\"Arial, Helvetica, sans-serif\">\n";
    const std::string close = "</font>\n</div>\n";
    // Gives the image line for page n, counted from 1, in the fake converter's default size.
    auto img = [](int n) {
        return "<img src=\"./Images/Document_" + std::to_string(n) + ".gif\" width=\"827\" height=\"1100\">\n";
    };
    struct Case {
        const char* what;
        std::string templ;
        int pages;
        std::vector<int> deleted;  // page numbers whose files go before the run
        std::string expected;
    };
    // Page n goes to slot n. Pages beyond the last slot follow in that same place, and without a
    // slot the images come before the template. With two pages and four slots, the third slot line
    // is dropped and the fourth stays as text. A page without an image uses up its slot: with page
    // 1 deleted, the first slot holds only the opening lines and page 2 still goes to the second.
    const Case cases[] = {
        {"capital and mixed-case tags; the whole slot line goes",
         "<html><body>\r\n<h1>My site</h1>\r\n<p>before %PaperLark% "
         "after</p>\r\n<p>%PAPERLARK%</p>\r\n<p>footer</p>\r\n</body></html>\r\n",
         2,
         {},
         "<html><body>\n<h1>My site</h1>\n" + open + img(1) + img(2) + close + "<p>footer</p>\n</body></html>\n"},
        {"two slot lines, one page",
         "top\n%paperlark%\nmiddle\n%paperlark%\nbottom\n",
         1,
         {},
         "top\n" + open + img(1) + close + "middle\nbottom\n"},
        {"no slot line",
         "<html>\n<body>\n</body>\n</html>\n",
         1,
         {},
         open + img(1) + close + "<html>\n<body>\n</body>\n</html>\n"},
        {"one further slot is dropped, later ones stay",
         "a\n%paperlark%\nb\n%paperlark%\nc\n%paperlark%\nd\n%paperlark%\ne\n",
         2,
         {},
         "a\n" + open + img(1) + "b\n" + img(2) + close + "c\nd\n%paperlark%\ne\n"},
        {"fewer slots than pages",
         "a\n%paperlark%\nb\n",
         3,
         {},
         "a\n" + open + img(1) + img(2) + img(3) + close + "b\n"},
        {"a page without an image still uses its slot",
         "a\n%paperlark%\nb\n%paperlark%\nc\n",
         2,
         {1},
         "a\n" + open + "b\n" + img(2) + close + "c\n"},
        {"line ends of every kind, the last line without one; other bytes as they stand",
         "x\ry\n\xE9t\xE9 <b>&amp;\r\n%paperlark%\rlast",
         1,
         {},
         "x\ny\n\xE9t\xE9 <b>&amp;\n" + open + img(1) + close + "last\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is written over for each case, so its template is read afresh each time.
        testfiles::WriteText(Home.Folder + "/root/Template/site.htm", c.templ);
        auto files = MakePages(c.pages);
        for (int d : c.deleted) vcl::DeleteFile(files[static_cast<size_t>(d - 1)]);
        THtmlOptions o = Cleared(Out);
        o.UseTemplate = true;
        o.TemplateName = "site.htm";
        Write(files, o, {1, 1, "", "", "", ""});
        ExpectSameLines(PageLines(Out + "/Document1.htm"), Lines(c.expected));
    }
    EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(UHtmlTest, MissingTemplateWritesNothing) {
    // A template that is asked for but not named is treated like one whose file does not exist.
    for (const char* name : {"", "absent.htm"}) {
        SCOPED_TRACE(name);
        // The recorder lives as long as the test, so the message of the first name would otherwise
        // be counted with the second.
        Dialogs.Messages.clear();
        THtmlOptions o = Everything(Out);
        o.UseTemplate = true;
        o.TemplateName = name;
        Write(MakePages(1), o, {1, 1, "", "", "", ""});
        EXPECT_EQ(Dialogs.Messages, std::vector<std::string>{"Error loading Template."});
        EXPECT_FALSE(vcl::FileExists(Out + "/Document1.htm"));
        // The template is loaded before the first page is converted, so a failure leaves no images
        // behind either.
        EXPECT_TRUE(Fake.Seen.empty());
    }
}

TEST_F(UHtmlTest, OptionsAreReadAnewForEveryPage) {
    // The border box is cleared and the output name changed while the first page is written.
    OptionsForRead = [this](int read) {
        // Read 1 comes at the start, read 2 before the first page and read 3 before the second. So
        // page 1 gets a border, no smoothing and a GIF, and page 2 no border, smoothing and a
        // JPEG.
        THtmlOptions o = Cleared(Out);
        o.DarkBorder = read <= 2;
        o.Smoothing = read > 2;
        o.Image.UseJPEG = read > 2;
        return o;
    };
    int pumped = 0;
    // Messages are processed once for each page, which is what lets the user change options during
    // a run. The hook refers to a local variable and is therefore taken off again right after the
    // call.
    vcl::ApplicationHooks().ProcessMessages = [&] { ++pumped; };
    Write(MakePages(2), Cleared(Out), {1, 1, "", "", "", ""}, ".html");
    vcl::ApplicationHooks().ProcessMessages = nullptr;
    EXPECT_EQ(pumped, 2);
    auto lines = PageLines(Out + "/Document1.html");
    // The cell around the image is what the border table adds; without a border the image stands
    // at the start of its line.
    EXPECT_TRUE(Contains(lines, {"    <td><img src=\"./Images/Document_1.gif\" width=\"827\" height=\"1100\"></td>"}));
    EXPECT_TRUE(Contains(lines, {"<img src=\"./Images/Document_2.jpg\" width=\"827\" height=\"1100\">"}));
    EXPECT_EQ(Fake.Smooth, (std::vector<bool>{false, true}));
}

TEST_F(UHtmlTest, ErrorsGoToTheCaller) {
    THtmlOptions o = Cleared(Home.Folder + "/no/such/folder");
    // The output folder does not exist, so creating the page fails, and the error is passed on
    // instead of being shown.
    EXPECT_THROW(Write(MakePages(1), o, {1, 1, "", "", "", ""}), vcl::EFCreateError);
    Fake.Sizes.clear();
    // A host of its own, with a converter that throws. ShowStatus is left unset, so the writer has
    // to manage without it.
    THtmlHost host;
    host.ReadOptions = [&] { return Cleared(Out); };
    host.Convert = [](const TImageOptions&, bool, const std::string&, std::string&, vcl::TBitmap*, bool, int32_t&,
                      int32_t&) -> int32_t { throw vcl::EInvalidGraphic("Bitmap image is not valid"); };
    EXPECT_THROW(WriteHtmlPage(MakePages(1), 1, 1, 1, "", "", "", "", ".htm", host), vcl::EInvalidGraphic);
    // The failed conversion must not leave a page that was begun but never finished.
    EXPECT_FALSE(vcl::FileExists(Out + "/Document1.htm"));
}

// The real page image converter, JPEG: the plainest page there is (one page,
// every box cleared), the image decodable by an independent decoder, and a
// page file name too short for a web name left out.
TEST_F(UHtmlTest, RealConverterWritesJpegPages) {
    vcl::TBitmap page(827, 1100, vcl::pf24bit);
    page.Fill(0x00336699);
    page.SaveToFile(Pages + "f_1.bmp");
    // The same picture, valid in itself, so that nothing but the short name can be the reason for
    // leaving it out.
    page.SaveToFile(Pages + "f2");
    char* cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(Home.Folder.c_str()), 0);
    page.SaveToFile("f2");  // a bare name in the working folder is no saved image

    THtmlOptions o = Cleared(Out);
    o.Image.UseJPEG = true;
    o.Image.JPEGQuality = 70;
    // Convert is not set on this host, and the writer then uses the real page image converter.
    THtmlHost host;
    host.ReadOptions = [&] { return o; };
    WriteHtmlPage({Pages + "f_1.bmp", Pages + "f2"}, 1, 1, 1, "", "", "", "", ".htm", host);
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);

    std::string expected = vcl::Format(Head, 1, 1) +
                           "<div align=\"center\">\n<font face=\"Arial, Helvetica, sans-serif\">\n"
                           "<img src=\"./Images/Document_1.jpg\" width=\"827\" height=\"1100\">\n"
                           "</font>\n</div>\n</body>\n</html>\n";
    ExpectSameLines(PageLines(Out + "/Document1.htm"), Lines(expected));

    // Reads the image back, since the page's text alone would not show whether the file named in
    // it can be decoded.
    const testfiles::TDecodedJpeg d = testfiles::DecodeJpegFile(Out + "/Images/Document_1.jpg");
    EXPECT_EQ(d.Width, 827);
    EXPECT_EQ(d.Height, 1100);
    EXPECT_EQ(d.Components, 3);
}

TEST(UHtmlEscape, Values) {
    struct Case {
        std::string in, text, attribute;
    };
    // Text and attribute differ only in the double quote; the apostrophe stays in both. Valid
    // UTF-8 becomes one number for the character: E2 82 AC gives 8364. Bytes that do not form a
    // valid character are written one by one, so C0 AF gives 192 and 175 and is not read as a
    // slash.
    const Case cases[] = {
        {"Document", "Document", "Document"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
        {"\xC3\xA9", "&#233;", "&#233;"},
        {"\xE2\x82\xAC", "&#8364;", "&#8364;"},
        {"\xF0\x9F\x98\x80", "&#128512;", "&#128512;"},
        {"\xE9t\xE9", "&#233;t&#233;", "&#233;t&#233;"},               // Windows text of older settings
        {"\xC3", "&#195;", "&#195;"},                                  // a character cut short
        {"\xC0\xAF", "&#192;&#175;", "&#192;&#175;"},                  // an overlong form
        {"\xED\xA0\x80", "&#237;&#160;&#128;", "&#237;&#160;&#128;"},  // a surrogate
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HtmlText(c.in), c.text) << c.in;
        EXPECT_EQ(HtmlAttribute(c.in), c.attribute) << c.in;
    }
}

TEST(UHtmlEscape, FileNamesAsURLSegments) {
    struct Case {
        std::string name, segment;
    };
    // The name is one part of a path, so "/" and ":" are encoded as well, and so is the percent
    // sign itself, or "100%.htm" would be misread. Encoding goes byte by byte without looking at
    // characters, so the link names exactly the bytes on disk, whether they are UTF-8 or not.
    const Case cases[] = {
        {"Document_1.gif", "Document_1.gif"},
        {"Q#1.htm", "Q%231.htm"},
        {"100%.htm", "100%25.htm"},
        {"why?2.htm", "why%3F2.htm"},
        {"a b&c/d:e", "a%20b%26c%2Fd%3Ae"},
        {"\xC3\xA9t\xC3\xA9~", "%C3%A9t%C3%A9~"},  // UTF-8 as the bytes of the name on disk
        {"\xE9t\xE9", "%E9t%E9"},                  // and a name of older settings' Windows text, as it is on disk
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UrlPathSegment(c.name), c.segment) << c.name;
}

}  // namespace
