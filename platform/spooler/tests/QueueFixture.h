// The printer queue's test fixture: a real CUPS of the test's own with our
// backend in it and the queue as AddPrinter adds it, and two users of the
// test's own, with lp run as either. Where users cannot be made (not root),
// the test says why and skips.
#pragma once

#include "spooler/SpoolFolder.h"
#include "spooler/Spooler.h"

#include <gtest/gtest.h>

#include "PrivateCups.h"
#include "TempHome.h"
#include "TestFiles.h"
#include "TestProcess.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace queuetest {

namespace fs = std::filesystem;
using testfiles::TTestUser;

inline const char* kQueue = "Paperlark_Printer";

inline std::string Stage() { return std::string(PAPERLARK_BINARY_DIR) + "/Paperlark/"; }

// The documents in a user's spool folder, in arrival order, temporaries too.
inline std::vector<std::string> Spooled(const TTestUser& user) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(spooler::SpoolFolderOf(user.Home), ec))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Queue : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testfiles::CannotMakeUsers(); !why.empty()) GTEST_SKIP() << why;
        t = testfiles::TempDir("queue");
        fs::create_directories(t + "home");
        fs::create_directories(t + "docs");
        for (const char* reachable : {"", "home"}) chmod((t + reachable).c_str(), 0755);
        chmod((t + "docs").c_str(), 0755);
        // Named after the process: ctest runs tests side by side.
        const std::string tag = "plqueue" + std::to_string(getpid());
        ann = std::make_unique<TTestUser>(tag + "a", t + "home");
        bob = std::make_unique<TTestUser>(tag + "b", t + "home");
        ASSERT_TRUE(ann->Made()) << ann->Why();
        ASSERT_TRUE(bob->Made()) << bob->Why();
        ASSERT_TRUE(cups.Start(Stage() + "backend/paperlark"));
        // The queue as the installer adds it, on the PPD the build makes.
        std::string drivers;
        ASSERT_TRUE(spooler::GetPrinterDriverDirectory(drivers));
        fs::copy_file(Stage() + "Driver/paperlrk.ppd", drivers + spooler::PPDFileName("Paperlark Driver"));
        spooler::HANDLE printer = spooler::AddPrinter({"Paperlark Printer", "LPT1:", "Paperlark Driver", "Winprint"});
        ASSERT_NE(printer, nullptr) << spooler::LastErrorDetail() << cups.ErrorLog();
        spooler::ClosePrinter(printer);
    }

    // A document any user may read: PostScript, or the PDF Ghostscript makes of it.
    std::string Document(const std::string& name, const std::string& text) {
        const std::string ps = t + "docs/" + name + ".ps";
        testfiles::WriteText(ps, "%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont 72 600 moveto (" + text +
                                     ") show showpage\n");
        chmod(ps.c_str(), 0644);
        if (name.find("pdf") == std::string::npos) return ps;
        const std::string pdf = t + "docs/" + name + ".pdf";
        EXPECT_TRUE(testfiles::Run(
            {"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, ps}));
        chmod(pdf.c_str(), 0644);
        return pdf;
    }

    testfiles::TRunResult Lp(const TTestUser* as, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"lp", "-d", kQueue};
        argv.insert(argv.end(), args.begin(), args.end());
        return testfiles::RunAs(as, argv);
    }

    bool QueueEmpty() { return testfiles::RunForOutput({"lpstat", "-o", kQueue}).empty(); }

    // The user's session as the agent runs in it, in the user's home: its
    // XDG folders, an install folder whose converter is Converter, and the
    // path file naming that folder.
    struct TSession {
        std::string Config, Data, Runtime, Install, Stub, Log;
    };
    TSession MakeSession(const TTestUser& user, const std::string& converter) {
        const std::string h = user.Home + "/";
        TSession s{h + "config", h + "data", h + "run", h + "inst/", h + "stub", t + user.Name + "-agent.log"};
        for (const std::string& d : {s.Config + "/paperlark", s.Data, s.Runtime, s.Install + "Temporary", s.Stub})
            fs::create_directories(d);
        testfiles::WriteText(s.Config + "/paperlark/paperlrk.dat", s.Install + "\r\n");
        fs::copy_file(converter, s.Install + "convert");
        for (const auto& e : fs::recursive_directory_iterator(h))
            EXPECT_EQ(lchown(e.path().c_str(), user.Uid, user.Gid), 0) << e.path();
        chmod(s.Runtime.c_str(), 0700);
        return s;
    }
    // The session agent beside the staged print host, as the user, without a
    // display: what the print host says goes to the agent's log.
    pid_t StartAgent(const TTestUser& user, const TSession& s, const std::vector<std::string>& env = {}) {
        std::vector<std::string> all{"XDG_CONFIG_HOME=" + s.Config,
                                     "XDG_DATA_HOME=" + s.Data,
                                     "XDG_RUNTIME_DIR=" + s.Runtime,
                                     "PAPERLARK_STUB_DIR=" + s.Stub,
                                     "DISPLAY=",
                                     "WAYLAND_DISPLAY="};
        all.insert(all.end(), env.begin(), env.end());
        return testfiles::StartAs(&user, {Stage() + "paperlark-agent"}, s.Log, all);
    }

    testfiles::TTempHome session;
    std::string t;
    std::unique_ptr<TTestUser> ann, bob;
    testfiles::TPrivateCups cups{testfiles::TempDir("cups")};
};

}  // namespace queuetest
