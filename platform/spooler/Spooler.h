// The print spooler stand-in: the five spooler calls the installer makes,
// over CUPS.
//
// The printer driver is our PPD, made from the printer description that the
// driver module holds, and kept in the printer-driver folder; the printer is
// a CUPS queue whose device is our backend "paperlark:/". Every CUPS command
// is an argument vector run without a shell through the command runner in
// force, which tests replace with a recording one. A call that fails sets
// the last error (GetLastError) and returns false, as the Win32 calls do;
// where CUPS is missing or refuses, the caller's own failure path runs.
//
//   AddPrinterDriver   writes the PPD; where one was there already, it is
//                      replaced and the call says "already installed" (1795)
//   AddPrinter         lpstat -p QUEUE (an existing queue fails with 1802),
//                      then lpadmin -p QUEUE -D NAME -E -v paperlark:/ -P PPD
//                      -o printer-is-shared=false
//                      -o printer-op-policy=authenticated
//   OpenPrinter        lpstat -p QUEUE
//   DeletePrinter      lpadmin -x QUEUE
//   DeletePrinterDriver removes the PPD
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spooler {

// What one command did.
struct TCommandResult {
    bool Started = false;  // false: the program could not be run (errno in ExitCode)
    int ExitCode = -1;     // 128 + signal when a signal ended it
    std::string Output;
    std::string Errors;
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // Runs Argv[0], looked up on PATH and then in the folders CUPS installs
    // its programs in, with Argv; standard input is the null device.
    virtual TCommandResult Run(const std::vector<std::string>& Argv) = 0;
};

// Runs the command for real (posix_spawn, no shell).
class TProcessRunner : public ICommandRunner {
public:
    TCommandResult Run(const std::vector<std::string>& Argv) override;
};

// The runner in force; never null. SetCommandRunner(nullptr) restores the real one.
ICommandRunner& CommandRunner();
void SetCommandRunner(ICommandRunner* Runner);

// The calling thread's last error: an errno value, or one of the spooler's
// own codes below (which lie above every errno value).
inline constexpr uint32_t ERROR_PRINTER_DRIVER_ALREADY_INSTALLED = 1795;
inline constexpr uint32_t ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
inline constexpr uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
inline constexpr uint32_t ERROR_PRINTER_ALREADY_EXISTS = 1802;
inline constexpr uint32_t ERROR_SPOOLER_UNAVAILABLE = 1722;  // CUPS is not installed or not running
inline constexpr uint32_t ERROR_SPOOLER_REFUSED = 1804;      // CUPS refused the request
uint32_t GetLastError();
void SetLastError(uint32_t Code);
// What CUPS said with the last error it caused ("" when the error is not CUPS's).
const std::string& LastErrorDetail();
// The text of a code: the spooler's own table, else strerror.
std::string ErrorText(uint32_t Code);

// DRIVER_INFO_2: the files are full paths in the printer-driver folder; the
// description is read from DataFile, the driver module.
struct TDriverInfo {
    uint32_t cVersion = 1;
    std::string pName;
    std::string pEnvironment;
    std::string pDriverPath;
    std::string pDataFile;
    std::string pConfigFile;
};

// PRINTER_INFO_2, the fields the installer sets.
struct TPrinterInfo {
    std::string pPrinterName;
    std::string pPortName;
    std::string pDriverName;
    std::string pPrintProcessor;
};

struct TPrinter;
using HANDLE = TPrinter*;

// The queue CUPS knows the printer by: blanks and other characters a queue
// name may not hold become "_" ("Paperlark Printer" -> "Paperlark_Printer").
std::string QueueName(const std::string& PrinterName);
// The PPD's file name in the printer-driver folder for a driver name.
std::string PPDFileName(const std::string& DriverName);
// Where the queue's device lives: our backend.
inline constexpr const char* kDeviceURI = "paperlark:/";
// The queue serves this machine's users alone, and only the user a job
// names may submit it: CUPS's stock "authenticated" operation policy.
inline constexpr const char* kQueueNotShared = "printer-is-shared=false";
inline constexpr const char* kQueuePolicy = "printer-op-policy=authenticated";

// The printer-driver folder ($XDG_DATA_HOME/paperlark/driver/), created when
// absent; false when there is none.
bool GetPrinterDriverDirectory(std::string& Folder);
bool AddPrinterDriver(const TDriverInfo& Info);
// A handle to close with ClosePrinter, or null.
HANDLE AddPrinter(const TPrinterInfo& Info);
bool OpenPrinter(const std::string& PrinterName, HANDLE* Printer);
bool ClosePrinter(HANDLE Printer);
bool DeletePrinter(HANDLE Printer);
bool DeletePrinterDriver(const std::string& DriverName);
// Printer handles not yet closed, for the tests that check every path closes them.
int OpenPrinterHandles();

}  // namespace spooler
