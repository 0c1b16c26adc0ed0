// A test's own view of the file systems: a forked child in a private mount
// namespace (inside a user namespace as well when the test is not root), so
// that what it mounts, such as a small tmpfs to fill up, touches nothing of
// the machine's and goes away with the child.
#pragma once

#include <functional>
#include <string>

namespace testfiles {

// Runs Body in such a child, with a tmpfs mounted at Folder first unless
// Folder is empty (TmpfsOptions as mount(8) takes them: "size=4m,mode=0700"),
// and returns the text Body returns; "skip" where no such namespace or tmpfs
// can be had. The answer travels through a close-on-exec pipe, so programs
// the body starts do not hold it open.
std::string InOwnMountNamespace(const std::function<std::string()>& Body, const std::string& Folder = {},
                                const std::string& TmpfsOptions = {});

}  // namespace testfiles
