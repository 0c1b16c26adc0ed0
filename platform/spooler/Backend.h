// The CUPS backend "paperlark": the device of the queue "Paperlark_Printer".
//
//   paperlark                                  lists the device (for lpinfo)
//   paperlark JOB USER TITLE COPIES OPTIONS [FILE]
//
// CUPS runs it as root when it is owned by root with mode 0700, so that it
// may hand the job to the job's user. It trusts nothing it does not need:
// the environment is cleared; the job id must be a number; the title, copies
// and options are not read; the user name must resolve in the password
// database; the administrator (user id 0) and accounts without a home
// folder of their own (system accounts) are refused. The one thing done with
// rights is opening the job's document for reading; then it drops to the
// user's ids, and only then touches the user's files: the document, at most
// kMaxDocumentBytes, is written into the user's spool folder (see
// SpoolFolder.h; created 0700 as the user, never through a link, refused
// when someone else owns it or can write to it) under a temporary name,
// locked while it is written, and renamed into place; SIGTERM (a cancelled
// job) removes it. Exit status 0 when the document was placed, else
// kBackendCancel (CUPS_BACKEND_CANCEL: the job is cancelled, the queue goes
// on), with "ERROR: ..." on standard error for the job's log. CUPS runs the
// backend once for each file of a job (the PPD asks for it): each file is a
// document of its own.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace spooler {

inline constexpr int64_t kMaxDocumentBytes = int64_t{256} << 20;
inline constexpr int kBackendCancel = 5;  // CUPS_BACKEND_CANCEL

struct TJobUser {
    std::string Name;
    uid_t Uid = 0;
    gid_t Gid = 0;
    std::string Home;
};

// The user of a job, from the password database; false (Why set) for a name
// that is empty, too long or does not resolve, for the administrator, and
// for a user whose home folder is missing or not the user's own.
bool ResolveJobUser(const std::string& Name, TJobUser* User, std::string* Why);
// Becomes the user for good; false when that cannot be done (a backend
// without rights acts only for the user it runs as).
bool DropToUser(const TJobUser& User, std::string* Why);
// Copies Input (at most MaxBytes) into the spool folder below Home, as
// described above; *Placed is the document's final path.
bool PlaceDocument(int Input, const std::string& Home, const std::string& JobId, int64_t MaxBytes, std::string* Placed,
                   std::string* Why);

int BackendMain(int argc, char** argv);

}  // namespace spooler
