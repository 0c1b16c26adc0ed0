// Names for the Unix users and groups a test makes (useradd, groupadd): the
// test process's id is part of each, so two runs at once never share one,
// and what a killed run (a watchdog's _Exit) left behind is known by its
// prefix and a process id that no longer runs.
#pragma once

#include <string>

namespace testfiles {

// Prefix, Role (a letter) and the test's process id: "plinstallera-4321".
// Prefix is lower case and short, so the name stays valid for useradd.
std::string TestAccountName(const std::string& Prefix, char Role);

// Removes the users (with their homes) and then the groups of Prefix whose
// process has ended, and those of Prefix without a process id.
void RemoveStaleTestAccounts(const std::string& Prefix);

}  // namespace testfiles
