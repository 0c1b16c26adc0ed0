/*
 * Feeds Input to a Python script and hands back its output; a nonzero exit is also recorded as a
 * test failure, which lets the calling test continue.
 */
#include "PythonModel.h"

#include <gtest/gtest.h>

#include "TestProcess.h"

namespace testfiles {

std::optional<std::string> RunPythonModel(const std::string& Script, const std::string& Input) {
    const TRunResult r = RunProgram({"/usr/bin/python3", std::string(PAPERLARK_SOURCE_DIR) + "/" + Script}, Input);
    if (!r.Started) return std::nullopt;
    if (r.ExitCode != 0) {
        ADD_FAILURE() << Script << " failed (" << r.ExitCode << "): " << r.Errors;
        return std::nullopt;
    }
    return r.Output;
}

}  // namespace testfiles
