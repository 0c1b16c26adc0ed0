/*
 * Builds one web page from a list of captured page files and saves it in the output folder.
 * WriteHtmlPage converts the files in turn and gathers the markup for the images in a line list,
 * which goes either between a built-in head and foot or into the marked slots of a template. The
 * Add functions append lines to that list, and the order of the calls keeps the tags nested. Names
 * and links are escaped before they enter the markup. The page is written last, after the images
 * it shows.
 */
#include "UHtml.h"

#include "UGlobal.h"
#include "vcl/Classes.h"
#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"

using vcl::IntToStr;

namespace {

// The next code point of valid UTF-8 at s[i], advancing i; -1 (i advanced by
// one) for a byte that starts no valid sequence.
long NextCodePoint(const std::string& s, size_t& i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    // The lead byte gives the length: C2 to DF two bytes, E0 to EF three, F0 to F4 four. The rest
    // get 0: continuation bytes, C0 and C1, which could only start overlong forms, and F5 upwards,
    // which would pass 10FFFF.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return -1;
    }
    long cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        // E2 82 AC gives 2, then 2 x 64 + 2 = 130, then 130 x 64 + 44 = 8364, the euro sign.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    static const long minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += len;
    return cp;
}

// The result is plain ASCII, so it reads the same under the declared charset. An e-acute stored as
// C3 A9 and one stored as a lone byte E9 both become character reference 233. Text must pass
// through once only, as a second pass would escape the ampersands of the first.
std::string Escape(const std::string& value, bool attribute) {
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                // A double quote would end the attribute, while a single quote passes through as
                // it is; values must therefore stand in double quotes.
                if (attribute)
                    out += "&quot;";
                else
                    out += '"';
                break;
            default:
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        size_t at = i;
        long cp = NextCodePoint(value, i);
        // Older settings files hold Windows text; a byte of it maps to the same
        // character under the page's iso-8859-1 declaration as it always did.
        if (cp < 0) cp = static_cast<unsigned char>(value[at]);
        out += "&#" + std::to_string(cp) + ";";
    }
    return out;
}

// The mark counts in upper or lower case, and WriteHtmlPage deletes the whole line, so template
// text beside the mark goes with it.
bool IsSlotLine(const std::string& line) { return vcl::LowerCase(line).find("%paperlark%") != std::string::npos; }

int FindSlot(const vcl::TStringList& lines, int from) {
    for (int i = from; i < lines.Count(); ++i)
        if (IsSlotLine(lines[i])) return i;
    return -1;
}

// The links and numbers one web page's bars show.
struct TLinks {
    std::string Back, Forward, Start, End;
    int32_t PageNo, PageCount;
};

// An empty link gives the same picture without an anchor, so the bar keeps its layout where there
// is nowhere to go. Only link is escaped; the other strings go in as markup.
std::string LinkedCell(const char* indent, const char* width, const std::string& link, const char* image,
                       const char* size) {
    std::string img = std::string("<img src=\"./Images/") + image + "\" " + size;
    if (link.empty()) return std::string(indent) + "<td width=\"" + width + "\">" + img + "></td>";
    return std::string(indent) + "<td width=\"" + width + "\"><a href=\"" + HtmlAttribute(link) + "\">" + img +
           " border=\"0\"></a></td>";
}

const char* const Cell = "          ";  // the cells of the top bars
const char* const BottomCell = "    ";

std::string PageNumberCell(const TLinks& l) {
    return std::string(Cell) + "<td width=\"80\" align=\"center\">&nbsp;" + IntToStr(l.PageNo) + " of " +
           IntToStr(l.PageCount) + "&nbsp;</td>";
}

std::string HomeCell(const THtmlOptions& o) {
    return std::string(Cell) + "<td width=\"50\" align=\"right\"><a href=\"" + HtmlAttribute(o.HomeURL) +
           "\"><img src=\"./Images/Home.Gif\" border=\"0\"></a></td>";
}

void AddRule(vcl::TStringList& out) {
    out.Add("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\" width=\"100%\" height=\"1\" bgcolor=\"#000000\">");
    out.Add("  <tr align=\"left\" valign=\"top\">");
    out.Add("    <td><img src=\"./Images/clearpixel.gif\" width=\"1\" height=\"1\"></td>");
    out.Add("  </tr>");
    out.Add("</table>");
}

// Closes the inner row and table, then the outer cell, row and table, which both branches of
// AddTopBlock leave open.
void AddTableClose(vcl::TStringList& out) {
    out.Add("        </tr>");
    out.Add("      </table>");
    out.Add("    </td>");
    out.Add("  </tr>");
    out.Add("</table>");
}

// The inner table is as wide as the bordered picture's, W + 4: 604 for a picture of 600. Without
// NavBarTop the arrows and rules are left out, and only the page number and home link remain, as
// set.
void AddTopBlock(vcl::TStringList& out, const THtmlOptions& o, const TLinks& l, int W) {
    const std::string w4 = IntToStr(W + 4);
    if (o.NavBarTop) {
        AddRule(out);
        out.Add("<table width=\"100%\" height=\"34\" border=\"0\" bgcolor=\"#CCCCCC\">");
        out.Add("  <tr align=\"center\">");
        out.Add("    <td>");
        out.Add("      <table width=\"" + w4 + "\" border=\"0\" cellspacing=\"2\" bgcolor=\"#CCCCCC\">");
        out.Add("        <tr>");
        out.Add(LinkedCell(Cell, "18", l.Start, "Start.Gif", "width=\"18\" height=\"14\""));
        out.Add(LinkedCell(Cell, "14", l.Back, "Back.Gif", "width=\"14\" height=\"14\""));
        if (o.PageNumbers) out.Add(PageNumberCell(l));
        out.Add(LinkedCell(Cell, "14", l.Forward, "Forward.Gif", "width=\"14\" height=\"14\""));
        out.Add(LinkedCell(Cell, "18", l.End, "End.Gif", "width=\"18\" height=\"14\""));
        if (o.HomeLink) out.Add(HomeCell(o));
        out.Add(std::string(Cell) + "<td></td>");
        AddTableClose(out);
        AddRule(out);
        out.Add("<p>");
    } else {
        out.Add("<table width=\"100%\" height=\"20\" border=\"0\">");
        out.Add("  <tr align=\"center\">");
        out.Add("    <td>");
        out.Add("      <table width=\"" + w4 + "\" border=\"0\" cellspacing=\"2\">");
        out.Add("        <tr>");
        if (o.PageNumbers) out.Add(PageNumberCell(l));
        if (o.HomeLink) out.Add(HomeCell(o));
        out.Add(std::string(Cell) + "<td></td>");
        AddTableClose(out);
    }
}

void AddImage(vcl::TStringList& out, const THtmlOptions& o, const std::string& image, int W, int H) {
    // The percent coding is for the URL and comes first; the attribute escaping is for the markup
    // around it. "My job_3.jpg" becomes "My%20job_3.jpg".
    const std::string img = "<img src=\"./Images/" + HtmlAttribute(UrlPathSegment(image)) + "\" width=\"" +
                            IntToStr(W) + "\" height=\"" + IntToStr(H) + "\">";
    if (!o.DarkBorder) {
        out.Add(img);
        return;
    }
    out.Add("<table width=\"" + IntToStr(W + 4) +
            "\" border=\"0\" cellpadding=\"1\" align=\"center\" bgcolor=\"#000000\">");
    out.Add("  <tr>");
    out.Add("    <td>" + img + "</td>");
    out.Add("  </tr>");
    out.Add("</table>");
}

void AddBottomBar(vcl::TStringList& out, const THtmlOptions& o, const TLinks& l, int W) {
    out.Add("<table width=\"" + IntToStr(W + 4) + "\" border=\"0\" cellspacing=\"2\">");
    out.Add("  <tr></tr>");
    out.Add("  <tr align=\"right\">");
    if (o.PublishedBy)
        out.Add(std::string(BottomCell) + "<td width=\"118\"><a href=\"" + HtmlAttribute(PaperlarkHomePage) +
                "\"><img src=\"./Images/SmallLogo.jpg\" width=\"118\" height=\"46\" border=\"0\"></a></td>");
    out.Add(std::string(BottomCell) + "<td></td>");
    out.Add(LinkedCell(BottomCell, "14", l.Back, "Back.Gif", "width=\"14\" height=\"14\""));
    out.Add(std::string(BottomCell) +
            "<td width=\"14\"><a href=\"#top\"><img src=\"./Images/Top.Gif\" width=\"14\" height=\"14\" "
            "border=\"0\"></a></td>");
    out.Add(LinkedCell(BottomCell, "14", l.Forward, "Forward.Gif", "width=\"14\" height=\"14\""));
    out.Add("  </tr>");
    out.Add("</table>");
}

void AddSkeletonHead(vcl::TStringList& out, const THtmlOptions& o, const TLinks& l) {
    out.Add("<!DOCTYPE HTML PUBLIC \"-//W3C//Dtd HTML 3.2 FINAL//EN\">");
    out.Add("<html>");
    out.Add("<head>");
    out.Add("<title>" + HtmlText(o.FileName) + " - Page " + IntToStr(l.PageNo) + " of " + IntToStr(l.PageCount) +
            "</title>");
    out.Add("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">");
    out.Add("<meta name=\"Generator\" content=\"Paperlark\">");
    out.Add("</head>");
    out.Add("");
    out.Add("<body bgcolor=\"#FFFFFF\">");
}

// A page file that cannot be read as a bitmap is told with the page it holds:
// the bitmap's own error says nothing of which of the job's pages it was.
int32_t ConvertNamed(const TPageConverter& Convert, int32_t Page, const TImageOptions& Image,
                     const std::string& ImagesFolder, std::string& Entry, vcl::TBitmap& Result, bool Smooth,
                     int32_t& PageWidth, int32_t& PageHeight) {
    // Convert may change Entry, so the page file's name is kept for the message. The two
    // exceptions caught below are raised again as the same type, so handlers further up still
    // match; others pass through unchanged.
    const std::string file = Entry;
    try {
        return Convert(Image, true, ImagesFolder, Entry, &Result, Smooth, PageWidth, PageHeight);
    } catch (const vcl::EInvalidGraphic& e) {
        throw vcl::EInvalidGraphic(vcl::Format(pipelinemsg::UnreadablePage, Page, file.c_str(), e.what()));
    } catch (const vcl::EReadError& e) {
        throw vcl::EReadError(vcl::Format(pipelinemsg::UnreadablePage, Page, file.c_str(), e.what()));
    }
}

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

// Works byte by byte: C3 A9 becomes "%C3%A9", a space "%20". A "/" is coded too, so it takes one
// name, not a path, and a "%" becomes "%25", so the name must not be coded already.
std::string UrlPathSegment(const std::string& Name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(Name.size());
    for (unsigned char c : Name) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
            continue;
        }
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string HtmlText(const std::string& Value) { return Escape(Value, false); }
std::string HtmlAttribute(const std::string& Value) { return Escape(Value, true); }

// FirstPage is the number of the first of Files within the job, while PageNo numbers the web page
// itself. Options are read again before each file, as events run in between, but the choice of
// template stands. An exception from the converter ends the work before the page is saved; images
// written by then remain.
void WriteHtmlPage(const std::vector<std::string>& Files, int32_t FirstPage, int32_t PageNo, int32_t PageCount,
                   const std::string& BackLink, const std::string& ForwardLink, const std::string& StartLink,
                   const std::string& EndLink, const std::string& Ext, const THtmlHost& Host) {
    if (!Host.ReadOptions) throw vcl::EInvalidOperation("WriteHtmlPage needs the options of the main window");
    const TPageConverter convert = Host.Convert ? Host.Convert : TPageConverter(&ConvertPageImage);
    const TLinks links{BackLink, ForwardLink, StartLink, EndLink, PageNo, PageCount};

    THtmlOptions options = Host.ReadOptions();
    if (Host.ShowStatus) Host.ShowStatus(vcl::Format(pipelinemsg::ConvertingFile, PageNo));

    vcl::TBitmap result;
    vcl::TStringList out, lines;
    // The mode is fixed for the whole page: a half-template page would be no page at all.
    const bool useTemplate = options.UseTemplate;
    // insertAt is where the next lines go into the template; endAt is just past the last lines put
    // in.
    int insertAt = 0, endAt = 0;

    if (useTemplate) {
        const std::string path = GetTemplateFolder() + options.TemplateName;
        if (!vcl::FileExists(path)) {
            vcl::ShowMessage(pipelinemsg::TemplateLoadError);
            return;
        }
        lines.LoadFromFile(path);
        // A template without a mark leaves insertAt at 0, so the content goes in above its first
        // line.
        int slot = FindSlot(lines, 0);
        if (slot >= 0) {
            insertAt = slot;
            lines.Delete(slot);
        }
    } else {
        AddSkeletonHead(out, options, links);
    }

    out.Add("<div align=\"center\">");
    out.Add("<font face=\"Arial, Helvetica, sans-serif\">");
    if (options.NavBarBottom) out.Add("<a name=\"top\"></a>");

    for (size_t j = 0; j < Files.size(); ++j) {
        vcl::ProcessMessages();
        options = Host.ReadOptions();

        std::string entry = Files[j];
        TImageOptions image = options.Image;
        image.FileName = options.FileName;
        int32_t pageWidth = 0, pageHeight = 0;
        const int32_t size =
            ConvertNamed(convert, FirstPage + static_cast<int32_t>(j), image, options.OutputFolder + "/Images/", entry,
                         result, options.Smoothing, pageWidth, pageHeight);
        // A page file name too short for a web name leaves a bare name behind,
        // which would be looked up in the working folder: such a page was not saved.
        const bool saved = size != 0 && entry.find('/') != std::string::npos && vcl::FileExists(entry);
        if (saved) {
            // These are the sizes of the encoded picture, after rotation and scaling; pageWidth
            // and pageHeight are those before scaling.
            const int W = result.Width(), H = result.Height();
            if (j == 0 && (options.NavBarTop || options.HomeLink || options.PageNumbers))
                AddTopBlock(out, options, links, W);
            AddImage(out, options, vcl::ExtractFileName(entry), W, H);
            if (j + 1 == Files.size() && options.NavBarBottom) AddBottomBar(out, options, links, W);
            if (options.HorizontalRule) out.Add("<hr width=\"80%\" size=\"1\">");
        }
        if (useTemplate) {
            // With marks at indices 10 and 20, deleting the first moves the second to 19. Five
            // lines put in at 10 then move insertAt and endAt to 15 and the mark to 24, where the
            // search below finds it.
            for (int k = 0; k < out.Count(); ++k) {
                lines.Insert(insertAt, out[k]);
                endAt = ++insertAt;
            }
            out.Clear();
            // The search starts after the inserted lines, so a mark within them is not taken for a
            // slot. When none is left, insertAt stays put and the next image follows this one.
            int slot = FindSlot(lines, insertAt);
            if (slot >= 0) {
                insertAt = slot;
                lines.Delete(slot);
            }
        }
    }

    out.Add("</font>");
    out.Add("</div>");
    if (useTemplate) {
        // The closing tags go in at endAt, right after the last lines put in, because insertAt may
        // have moved on to a later slot.
        for (int k = 0; k < out.Count(); ++k) lines.Insert(endAt + k, out[k]);
        out.Assign(&lines);
    } else {
        out.Add("</body>");
        out.Add("</html>");
    }

    // "Report" with PageNo 3 and the extension ".html" gives "Report3.html"; a folder in FileName
    // is dropped.
    const std::string file =
        options.OutputFolder + "/" + vcl::ExtractFileName(options.FileName) + IntToStr(PageNo) + Ext;
    const std::string text = out.Text();
    SaveFileReplacing(file, text.data(), text.size());
}
