// How paperlark-print ends, as the session agent that runs it for each
// spooled document reads it: the agent deletes a document only once its
// print succeeded or its failure was shown, and keeps it otherwise.
#pragma once

namespace paperlark {

inline constexpr int kPrintDone = 0;
// Failed, and the reason was shown (a box on the desktop, else standard error).
inline constexpr int kPrintFailed = 1;
inline constexpr int kPrintUsage = 2;
// SIGTERM or SIGINT ended the print before it finished.
inline constexpr int kPrintCancelled = 3;

// The first argument that marks a document handed over from the spool
// folder: paperlark-print --queued FILE.
inline constexpr const char* kQueuedOption = "--queued";

}  // namespace paperlark
