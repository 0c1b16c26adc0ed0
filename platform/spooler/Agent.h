// The session agent: the half of the printer queue that runs in the user's
// session (started by the XDG autostart entry that "install ADD" writes, or
// by hand). It watches the user's spool folder (SpoolFolder.h), where the
// CUPS backend leaves each job's document, and prints each document that
// arrives through the driver as "paperlark-print FILE" does, by running the
// paperlark-print beside it ("--queued FILE"), one job at a time in arrival
// order. So the converter starts in the user's session, as the driver's end
// of document expects, and the print host's boxes appear there.
//
// A document is deleted only once it printed or its failure was shown. One
// that arrives while a converter is open waits until that converter has
// closed (the print host waits for it), and is printed then; one whose print
// was cancelled (the agent stopped) stays for the agent's next start, as
// does one whose print host ended without a word (a crash) or failed with
// no box to show why (no display), which is not tried again until then. A
// temporary that no backend holds any more is removed.
//
//   paperlark-agent      runs until SIGTERM or SIGINT (a job being printed
//                        is cancelled as paperlark-print cancels it, and
//                        kept)
//
// One agent per user: a second one ends at once (status 0). A spool folder
// that is a link, not the user's own or writable by others is refused
// (status 1): whoever could write there could print as the user.
#pragma once

#include <string>
#include <vector>

namespace spooler {

// The spool folder of the user the agent runs as ("" when there is none).
std::string AgentSpoolFolder();
// Creates the folder (0700) where it is missing and checks it as above.
bool CheckSpoolFolder(const std::string& Folder, std::string* Why);
// The documents waiting in the folder, arrival order first: regular files
// of the user's own, temporary names left out.
std::vector<std::string> PendingDocuments(const std::string& Folder);
// Removes the backend's temporaries (".job-*") that no backend is writing,
// and its unlocked ".new-*" ones older than kFreshSeconds (a backend killed
// before it could lock and rename one); how many.
inline constexpr int kFreshSeconds = 30;
int RemoveLeftovers(const std::string& Folder);

enum class TPrintOutcome {
    Printed,       // deleted
    FailureShown,  // deleted
    Interrupted,   // kept: the agent is stopping
    NotFinished,   // kept: the print host could not start, ended without a word, or
                   // failed with no box to show why
};
// Prints one document with Printer (paperlark-print --queued DOCUMENT),
// deleting it as described above.
TPrintOutcome PrintDocument(const std::string& Printer, const std::string& Document);

int AgentMain(int argc, char** argv);

}  // namespace spooler
