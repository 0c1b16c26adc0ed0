#include "spooler/Ppd.h"

#include <algorithm>
#include <dlfcn.h>
#include <string_view>
#include <vector>

namespace spooler {

namespace {

// A length in dots as PostScript points: dots * 72 / dpi, written exactly
// (two decimals at 100 dpi), so that Ghostscript at the printer's
// resolution renders the paper at its very size in dots.
std::string Points(int dots, int dpi) {
    const long long scaled = static_cast<long long>(dots) * 72 * 100 / dpi;
    std::string s = std::to_string(scaled / 100);
    const int frac = static_cast<int>(scaled % 100);
    if (frac != 0) {
        s += '.';
        s += static_cast<char>('0' + frac / 10);
        if (frac % 10 != 0) s += static_cast<char>('0' + frac % 10);
    }
    return s;
}

// The standard PPD keywords of the Windows paper sizes, so that
// applications recognise the papers; another paper is named after itself.
std::string Keyword(const PaperSize& p) {
    switch (p.sizeId) {
    case 1:
        return "Letter";
    case 5:
        return "Legal";
    case 7:
        return "Executive";
    case 9:
        return "A4";
    case 20:
        return "Env10";
    case 27:
        return "EnvDL";
    case 28:
        return "EnvC5";
    case 29:
        return "EnvC3";
    default:
        break;
    }
    std::string k;
    for (const char* c = p.name; c && *c; ++c)
        if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) k += *c;
    return k.empty() ? "Paper" + std::to_string(p.sizeId) : k;
}

std::string ModelName(const PrinterDescription& d) {
    for (const PrinterString& s : d.strings)
        if (s.id == d.model.nameString && s.text) return s.text;
    return "Paperlark Driver";
}

}  // namespace

std::string MakePPD(const PrinterDescription& d) {
    const int dpi = DescriptionDpi(d);
    const std::string model = ModelName(d);
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += '\n';
    };
    line("*PPD-Adobe: \"4.3\"");
    line("*FormatVersion: \"4.3\"");
    line("*FileVersion: \"1.0\"");
    line("*LanguageVersion: English");
    line("*LanguageEncoding: ISOLatin1");
    line("*PCFileName: \"PAPERLRK.PPD\"");
    line("*Manufacturer: \"Tarnwick Software\"");
    line("*Product: \"(Paperlark)\"");
    line("*ModelName: \"" + model + "\"");
    line("*ShortNickName: \"" + model + "\"");
    line("*NickName: \"" + model + "\"");
    line("*PSVersion: \"(3010.000) 0\"");
    line("*LanguageLevel: \"3\"");
    line("*ColorDevice: True");
    line("*DefaultColorSpace: RGB");
    line("*FileSystem: False");
    line("*Throughput: \"1\"");
    line("*LandscapeOrientation: Plus90");
    line("*TTRasterizer: Type42");
    line("*cupsVersion: 2.4");
    // Copies make no sense for pages that become web pages: one is printed.
    line("*cupsManualCopies: True");
    // The document reaches the backend as the application printed it: the
    // print host renders PDF and PostScript at the printer's resolution itself.
    // With no filter of its own in between, CUPS hands the backend only the
    // first file of a job of several, and a job mixing PDF and PostScript
    // never ends; run once per file, each file becomes a document of its own.
    line("*cupsSingleFile: True");
    line("*cupsFilter2: \"application/pdf application/vnd.cups-pdf 0 -\"");
    line("*cupsFilter2: \"application/postscript application/vnd.cups-postscript 0 -\"");

    const std::string res = std::to_string(dpi) + "dpi";
    line("*OpenUI *Resolution/Resolution: PickOne");
    line("*OrderDependency: 10 AnySetup *Resolution");
    line("*DefaultResolution: " + res);
    line("*Resolution " + res + "/" + std::to_string(dpi) + " DPI: \"<</HWResolution[" + std::to_string(dpi) + " " +
         std::to_string(dpi) + "]>>setpagedevice\"");
    line("*CloseUI: *Resolution");
    line("*OpenUI *ColorModel/Color Mode: PickOne");
    line("*OrderDependency: 10 AnySetup *ColorModel");
    line("*DefaultColorModel: RGB");
    line("*ColorModel RGB/Color: \"<</cupsColorOrder 0/cupsColorSpace 1/cupsBitsPerColor " +
         std::to_string(d.colorBitsPerPixel / 3) + ">>setpagedevice\"");
    line("*CloseUI: *ColorModel");

    struct Paper {
        std::string key, name, w, h;
    };
    std::vector<Paper> papers;
    int minShort = 0, minLong = 0, maxShort = 0, maxLong = 0;
    bool custom = false;
    for (const PaperSize& p : d.papers) {
        if (p.masterX == 0 || p.masterY == 0) {
            custom = true;
            continue;
        }
        const int x = PaperDotsX(d, p), y = PaperDotsY(d, p);
        papers.push_back({Keyword(p), p.name, Points(x, dpi), Points(y, dpi)});
        const int s = std::min(x, y), l = std::max(x, y);
        if (minShort == 0 || s < minShort) minShort = s;
        if (minLong == 0 || l < minLong) minLong = l;
        maxShort = std::max(maxShort, s);
        maxLong = std::max(maxLong, l);
    }
    const std::string def = papers.empty() ? "" : papers.front().key;
    line("*OpenUI *PageSize/Media Size: PickOne");
    line("*OrderDependency: 10 AnySetup *PageSize");
    line("*DefaultPageSize: " + def);
    for (const Paper& p : papers)
        line("*PageSize " + p.key + "/" + p.name + ": \"<</PageSize[" + p.w + " " + p.h +
             "]/ImagingBBox null>>setpagedevice\"");
    line("*CloseUI: *PageSize");
    line("*OpenUI *PageRegion/Media Size: PickOne");
    line("*OrderDependency: 10 AnySetup *PageRegion");
    line("*DefaultPageRegion: " + def);
    for (const Paper& p : papers)
        line("*PageRegion " + p.key + "/" + p.name + ": \"<</PageSize[" + p.w + " " + p.h +
             "]/ImagingBBox null>>setpagedevice\"");
    line("*CloseUI: *PageRegion");
    // The driver captures the whole page: nothing is outside the imageable area.
    line("*DefaultImageableArea: " + def);
    for (const Paper& p : papers) line("*ImageableArea " + p.key + "/" + p.name + ": \"0 0 " + p.w + " " + p.h + "\"");
    line("*DefaultPaperDimension: " + def);
    for (const Paper& p : papers) line("*PaperDimension " + p.key + "/" + p.name + ": \"" + p.w + " " + p.h + "\"");

    if (custom && !papers.empty()) {
        // The user-defined size, portrait, within the smallest and the largest
        // paper: the print host takes no page beyond the largest.
        const std::string maxW = Points(maxShort, dpi), maxH = Points(maxLong, dpi);
        line("*VariablePaperSize: True");
        line("*MaxMediaWidth: \"" + maxW + "\"");
        line("*MaxMediaHeight: \"" + maxH + "\"");
        line("*HWMargins: 0 0 0 0");
        line("*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice\"");
        line("*ParamCustomPageSize Width: 1 points " + Points(minShort, dpi) + " " + maxW);
        line("*ParamCustomPageSize Height: 2 points " + Points(minLong, dpi) + " " + maxH);
        line("*ParamCustomPageSize WidthOffset: 3 points 0 0");
        line("*ParamCustomPageSize HeightOffset: 4 points 0 0");
        line("*ParamCustomPageSize Orientation: 5 int 0 0");
    }
    line("*DefaultFont: Courier");
    line("*Font Courier: Standard \"(002.004S)\" Standard ROM");
    return out;
}

const PrinterDescription* LoadPrinterDescription(const std::string& ModulePath, std::string* Why) {
    // RTLD_LAZY: the description is data; none of the module's code runs.
    void* module = dlopen(ModulePath.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        if (Why) *Why = dlerror();
        return nullptr;
    }
    const auto* desc = static_cast<const PrinterDescription*>(dlsym(module, kPrinterDescriptionSymbol));
    if (!desc) {
        if (Why) *Why = ModulePath + " holds no printer description";
        return nullptr;
    }
    return desc;
}

}  // namespace spooler
