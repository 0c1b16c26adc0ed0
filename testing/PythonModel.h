// The independent models some tests check our arithmetic against are Python
// scripts: run with Debian's Python, the text of the case on standard input,
// the answers on standard output.
#pragma once

#include <optional>
#include <string>

namespace testfiles {

// The script's standard output, or nothing (and the test has failed, with
// the script's errors) when Python cannot run it or it fails. Script is a
// path from the source folder's top.
std::optional<std::string> RunPythonModel(const std::string& Script, const std::string& Input);

}  // namespace testfiles
