// The session agent: the half of the printer queue that runs in the user's
// session (started by the XDG autostart entry that "install ADD" writes, or
// by hand). It watches the user's spool folder (SpoolFolder.h), where the
// CUPS backend leaves each job's document, and prints each document that
// arrives through the driver exactly as "paperlark-print FILE" does, by
// running the paperlark-print beside it, one job at a time in arrival order;
// then it deletes the document. So the converter starts in the user's
// session, as the driver's end of document expects.
//
//   paperlark-agent      runs until SIGTERM or SIGINT (a job being printed
//                        is cancelled as paperlark-print cancels it)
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
// Prints one document with Printer (paperlark-print) and deletes it; the
// print's exit status as waitpid gives it.
int PrintDocument(const std::string& Printer, const std::string& Document);

int AgentMain(int argc, char** argv);

}  // namespace spooler
