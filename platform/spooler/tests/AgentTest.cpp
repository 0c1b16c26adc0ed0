// The session agent's own steps: the spool folder it accepts, the order it
// takes documents in, and one document printed and deleted.
#include "spooler/Agent.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder lies two missing levels deep, so the check has to create the parents as well as the
// folder and leave it at mode 0700.
TEST(AgentSpool, OnlyAFolderOfTheUsersOwnClosedToOthers) {
    testfiles::TTempFolder dir("agent");
    std::string why;
    const std::string made = dir.Path() + "a/b/spool/";
    ASSERT_TRUE(spooler::CheckSpoolFolder(made, &why)) << why;
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    mkdir((dir.Path() + "open").c_str(), 0700);
    // The mode is set by chmod because mkdir's mode is cut by the umask, which could drop the
    // write bit for others that this case depends on.
    chmod((dir.Path() + "open").c_str(), 0757);
    // The link leads to the folder accepted above, so being a link is all that can get it refused.
    // With the trailing slash a plain lstat would follow it.
    symlink(made.c_str(), (dir.Path() + "link").c_str());
    for (const char* bad : {"open/", "link/"}) {
        EXPECT_FALSE(spooler::CheckSpoolFolder(dir.Path() + bad, &why)) << bad;
        EXPECT_FALSE(why.empty());
    }
}

TEST(AgentSpool, DocumentsInArrivalOrderWithoutTemporariesOrLinks) {
    testfiles::TTempFolder dir("agent");
    const std::string s = dir.Path();
    // The zero-padded number after "job-" decides the order, not the job id at the end: 1-12 comes
    // before 2-9.
    for (const char* n : {"job-00000000000000000002-9.pdf", "job-00000000000000000001-12.pdf", ".job-3-4"})
        testfiles::WriteText(s + n, "%PDF-1.4\n");
    // "job-0-" sorts ahead of both documents, so a link let through would head the list.
    symlink((s + "job-00000000000000000001-12.pdf").c_str(), (s + "job-0-link.pdf").c_str());
    mkdir((s + "job-0-folder").c_str(), 0700);
    EXPECT_EQ(spooler::PendingDocuments(s),
              (std::vector<std::string>{s + "job-00000000000000000001-12.pdf", s + "job-00000000000000000002-9.pdf"}));
}

TEST(AgentPrint, RunsThePrinterOnTheDocumentThenDeletesIt) {
    testfiles::TTempFolder dir("agent");
    const std::string printer = dir.Path() + "print";
    testfiles::WriteText(printer, "#!/bin/sh\necho \"$#:$1:$2\" >> '" + dir.Path() + "printed'\nexit 1\n");
    chmod(printer.c_str(), 0700);
    const std::string doc = dir.Path() + "job-1-2.pdf";
    testfiles::WriteText(doc, "%PDF-1.4\n");
    EXPECT_EQ(spooler::PrintDocument(printer, doc), spooler::TPrintOutcome::FailureShown);
    EXPECT_EQ(testfiles::ReadText(dir.Path() + "printed"), "2:--queued:" + doc + "\n");
    EXPECT_FALSE(testfiles::Exists(doc)) << "a failed document is not tried again";
}

}  // namespace
