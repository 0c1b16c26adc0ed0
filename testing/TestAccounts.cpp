#include "TestAccounts.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "TestProcess.h"

namespace testfiles {

namespace {

// A name of Prefix whose run is over: a role letter, then nothing or "-"
// and the id of a process that no longer exists.
bool Stale(const std::string& Name, const std::string& Prefix) {
    if (Name.size() <= Prefix.size() || Name.compare(0, Prefix.size(), Prefix) != 0) return false;
    const std::string rest = Name.substr(Prefix.size());
    if (!std::islower(static_cast<unsigned char>(rest[0]))) return false;
    if (rest.size() == 1) return true;
    if (rest[1] != '-' || rest.size() == 2 || rest.size() > 12) return false;
    for (size_t i = 2; i < rest.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
    const long pid = std::strtol(rest.c_str() + 2, nullptr, 10);
    return pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string TestAccountName(const std::string& Prefix, char Role) {
    return Prefix + Role + "-" + std::to_string(getpid());
}

void RemoveStaleTestAccounts(const std::string& Prefix) {
    std::vector<std::string> users, groups;
    setpwent();
    while (const passwd* p = getpwent())
        if (Stale(p->pw_name, Prefix)) users.emplace_back(p->pw_name);
    endpwent();
    for (const std::string& u : users) RunProgram({"userdel", "-r", u});
    // Read after the users went: userdel takes a user's own group with it.
    setgrent();
    while (const group* g = getgrent())
        if (Stale(g->gr_name, Prefix)) groups.emplace_back(g->gr_name);
    endgrent();
    for (const std::string& g : groups) RunProgram({"groupdel", g});
}

}  // namespace testfiles
