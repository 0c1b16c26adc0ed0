// The user's spool folder, where the CUPS backend leaves each job's document
// for the session agent: below the user's home folder as the password
// database gives it, the same for both halves, since the backend runs
// outside the user's session and trusts none of its environment.
//
//   <home>/.local/share/paperlark/spool/
//
// Documents arrive under their final name by rename, named so that names
// sort in arrival order: "job-<20-digit nanoseconds>-<job id>.pdf" (or
// ".ps"). Names starting with "." are documents still being written.
#pragma once

#include <string>

namespace spooler {

inline constexpr const char* kSpoolPath[] = {".local", "share", "paperlark", "spool"};

inline std::string SpoolFolderOf(const std::string& Home) {
    std::string f = Home;
    if (f.empty() || f.back() != '/') f += '/';
    for (const char* part : kSpoolPath) f += std::string(part) + "/";
    return f;
}

}  // namespace spooler
