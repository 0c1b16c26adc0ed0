// A command runner for the spooler's tests: records every command and
// answers from a table instead of running CUPS. A command with no answer
// succeeds with no output; Missing names programs that are "not installed".
#pragma once

#include "spooler/Spooler.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace testfiles {

class TRecordingRunner : public spooler::ICommandRunner {
public:
    TRecordingRunner() { spooler::SetCommandRunner(this); }
    ~TRecordingRunner() override { spooler::SetCommandRunner(nullptr); }
    TRecordingRunner(const TRecordingRunner&) = delete;
    TRecordingRunner& operator=(const TRecordingRunner&) = delete;

    spooler::TCommandResult Run(const std::vector<std::string>& Argv) override {
        Commands.push_back(Join(Argv));
        spooler::TCommandResult r;
        if (Missing.count(Argv[0])) {
            r.ExitCode = 2;  // ENOENT
            return r;
        }
        r.Started = true;
        r.ExitCode = 0;
        auto it = Answers.find(Join(Argv));
        if (it != Answers.end()) r = it->second;
        return r;
    }

    // The command as one line, arguments separated by "|" so that blanks show.
    static std::string Join(const std::vector<std::string>& Argv) {
        std::string s;
        for (const std::string& a : Argv) s += (s.empty() ? "" : "|") + a;
        return s;
    }
    void Answer(const std::string& Command, int ExitCode, const std::string& Errors = {}) {
        spooler::TCommandResult r;
        r.Started = true;
        r.ExitCode = ExitCode;
        r.Errors = Errors;
        Answers[Command] = r;
    }

    std::vector<std::string> Commands;
    std::map<std::string, spooler::TCommandResult> Answers;
    std::set<std::string> Missing;
};

// lpstat's answer for a queue CUPS does not know.
inline constexpr const char* kNoSuchQueue = "lpstat: Invalid destination name in list \"Paperlark_Printer\".\n";

}  // namespace testfiles
