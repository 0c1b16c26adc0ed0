// How paperlark-print ends, as the session agent that runs it for each
// spooled document reads it: the agent deletes a document only once its
// print succeeded or its failure was shown, and keeps it otherwise.
#pragma once

namespace paperlark {

inline constexpr int kPrintDone = 0;
// Failed, and the reason was shown: in a box on the desktop when printing a
// file by hand or queued, else on standard error (CUPS's log, a terminal).
inline constexpr int kPrintFailed = 1;
inline constexpr int kPrintUsage = 2;
// SIGTERM or SIGINT ended the print before it finished.
inline constexpr int kPrintCancelled = 3;
// A queued document failed and no box could show why (no display, the box
// program missing or gone with the X server): standard error reaches no one
// under the agent, so the document is kept and printed again at its next start.
inline constexpr int kPrintNotShown = 4;

// The first argument that marks a document handed over from the spool
// folder: paperlark-print --queued FILE.
inline constexpr const char* kQueuedOption = "--queued";

}  // namespace paperlark
