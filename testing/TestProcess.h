// Running a peer program from a test: an argument vector, never a shell. A
// peer that is not installed fails the test with the Debian package to
// install; it never skips, as the CI installs every peer.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testfiles {

struct TRunResult {
    bool Started = false;  // false: the program could not be started (the test has failed)
    int ExitCode = -1;     // 128 + signal when a signal ended it
    std::string Output;    // standard output
    std::string Errors;    // standard error
};

// Runs Args[0] (searched in PATH unless it holds a "/") with Args, Input on
// its standard input (else /dev/null), and waits for it.
TRunResult RunProgram(const std::vector<std::string>& Args, const std::optional<std::string>& Input = std::nullopt);

// Standard output of the program; empty when it cannot start or fails.
std::string RunForOutput(const std::vector<std::string>& Args);

// True when the program ran and exited 0.
bool Run(const std::vector<std::string>& Args);

// The Debian package that holds a peer program ("" when not one we know).
std::string PeerPackage(const std::string& Program);

// Success when the program is found in PATH; otherwise the failure names the
// package to install: ASSERT_TRUE(HavePeer("gifsicle")).
testing::AssertionResult HavePeer(const std::string& Program);

}  // namespace testfiles
