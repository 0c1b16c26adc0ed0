// A conversion onto a disk that fills up part way: a real small tmpfs, mounted
// in a mount namespace of a child's own (in a user namespace when not root),
// so that nothing of the machine's own mounts is touched. The web pages and
// page images of an earlier run must stay whole, each output file being what
// one of the two runs wrote in full, and the error must name the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "MountNamespace.h"
#include "TempHome.h"
#include "UGlobal.h"
#include "UHtml.h"
#include "vcl/Graphics.h"

namespace {

namespace fs = std::filesystem;
using TFiles = std::map<std::string, std::string>;  // path below the folder -> bytes

// Every file below Folder.
TFiles Snapshot(const std::string& Folder) {
    TFiles files;
    for (const auto& e : fs::recursive_directory_iterator(Folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), Folder).string()] = testfiles::ReadText(e.path().string());
    return files;
}

// Page files of Count pages: flat colour (small images) or noise (large ones).
std::vector<std::string> WritePages(const std::string& Folder, int Count, bool Noise) {
    std::vector<std::string> paths;
    uint32_t seed = 12345;
    for (int p = 1; p <= Count; ++p) {
        vcl::TBitmap page(240, 180, vcl::pf24bit);
        page.Fill(0x00336699);
        if (Noise)
            for (int y = 0; y < page.Height(); ++y) {
                uint8_t* row = page.ScanLine(y);
                for (int x = 0; x < 3 * page.Width(); ++x)
                    row[x] = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
            }
        paths.push_back(Folder + "f_" + std::to_string(p) + ".bmp");
        page.SaveToFile(paths.back());
    }
    return paths;
}

// A run as the converter makes it: one web page per page file. Returns the
// error that ended it, "" when none did.
std::string Convert(const std::vector<std::string>& Pages, const std::string& Out, bool Jpeg) {
    THtmlOptions o;
    o.OutputFolder = Out;
    o.FileName = "Doc";
    o.DarkBorder = o.HorizontalRule = o.PageNumbers = true;
    o.Image.UseJPEG = Jpeg;
    o.Image.JPEGQuality = 100;
    THtmlHost host;
    host.ReadOptions = [&] { return o; };
    try {
        for (size_t k = 0; k < Pages.size(); ++k) {
            const int n = static_cast<int>(k) + 1, count = static_cast<int>(Pages.size());
            WriteHtmlPage({Pages[k]}, n, n, count, "", "", "", "", ".htm", host);
        }
    } catch (const vcl::EWriteError& e) {
        return std::string("EWriteError: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

size_t Blocks(const TFiles& Files) {
    size_t n = 0;
    for (const auto& f : Files) n += (f.second.size() + 4095) / 4096;
    return n;
}

// Runs Body in a child of its own with a tmpfs of Bytes at Folder; returns
// what the body returns, or "skip" where no mount namespace can be had.
std::string WithSmallDisk(const std::string& Folder, size_t Bytes, const std::function<std::string()>& Body) {
    return testfiles::InOwnMountNamespace(Body, Folder, "size=" + std::to_string(Bytes));
}

// One line per file found after the runs: it holds the "first" or the
// "second" run's bytes, or "neither"; and the earlier files that are "gone".
std::string Verdicts(const TFiles& First, const TFiles& Second, const TFiles& After) {
    std::ostringstream out;
    for (const auto& [name, bytes] : After) {
        const bool first = First.count(name) && First.at(name) == bytes;
        const bool second = Second.count(name) && Second.at(name) == bytes;
        out << name << "\t" << (first ? "first" : second ? "second" : "neither") << "\n";
    }
    for (const auto& f : First)
        if (!After.count(f.first)) out << f.first << "\tgone\n";
    return out.str();
}

TEST(FullDisk, AFailedRunLeavesEveryEarlierFileWholeAndNamesTheFile) {
    for (bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "JPEG images" : "GIF images");
        testfiles::TTempHome home;
        const std::string small = home.Folder + "/small/", noisy = home.Folder + "/noisy/";
        const std::string out = home.Folder + "/out", reference = home.Folder + "/reference";
        for (const std::string& d : {small, noisy, out + "/Images", reference + "/Images"})
            ASSERT_TRUE(vcl::ForceDirectories(d));
        const auto smallPages = WritePages(small, 4, false), noisyPages = WritePages(noisy, 4, true);
        // What each run writes on a disk with room enough.
        ASSERT_EQ(Convert(smallPages, reference, jpeg), "");
        const TFiles first = Snapshot(reference);
        ASSERT_EQ(Convert(noisyPages, reference, jpeg), "");
        const TFiles second = Snapshot(reference);
        // Room for the first run and about half of the second.
        const size_t bytes = (Blocks(first) + Blocks(second) / 2 + 4) * 4096;

        const std::string report = WithSmallDisk(out, bytes, [&] {
            vcl::ForceDirectories(out + "/Images");
            const std::string firstRun = Convert(smallPages, out, jpeg);
            if (!firstRun.empty()) return "first run: " + firstRun;
            const std::string error = Convert(noisyPages, out, jpeg);
            // The stock images and a template are copied the same way.
            std::string copy = "copied";
            try {
                CopyFileReplacing(noisyPages[0], out + "/Images/Doc_1" + (jpeg ? ".jpg" : ".gif"));
            } catch (const std::exception& e) {
                copy = e.what();
            }
            return error + "\n" + copy + "\n" + Verdicts(first, second, Snapshot(out));
        });
        if (report == "skip") GTEST_SKIP() << "no mount namespace of our own here";

        std::istringstream lines(report);
        std::string error, copy;
        std::getline(lines, error);
        std::getline(lines, copy);
        const std::regex told("EWriteError: Cannot write file \"" + out + "/(.+)\"\\. No space left on device");
        std::smatch named;
        ASSERT_TRUE(std::regex_match(error, named, told)) << report;
        EXPECT_EQ(copy, "Cannot write file \"" + out + "/Images/Doc_1" + (jpeg ? ".jpg" : ".gif") +
                            "\". No space left on device")
            << report;
        std::map<std::string, std::string> verdict;
        for (std::string line; std::getline(lines, line);) {
            const size_t tab = line.find('\t');
            verdict[line.substr(0, tab)] = line.substr(tab + 1);
        }
        EXPECT_EQ(verdict.size(), first.size()) << report;  // no partial files beside them
        for (const auto& [name, what] : verdict)
            EXPECT_TRUE(what == "first" || what == "second") << name << " " << what;
        // The file the disk could not take is the earlier one, whole.
        EXPECT_EQ(verdict[named[1].str()], "first") << report;
        // Some of the second run did go in: the disk filled part way.
        EXPECT_EQ(verdict[std::string("Images/Doc_1") + (jpeg ? ".jpg" : ".gif")], "second") << report;
    }
}

}  // namespace
