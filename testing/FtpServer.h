// A real FTP server for one test: pyftpdlib (run with Debian's Python) on
// 127.0.0.1 at a port of the system's choosing, serving a fresh temporary
// folder, logging every command it receives. Started by the constructor,
// stopped by its process id when the object goes; the server also ends by
// itself after a few minutes, so a crashed test leaves nothing running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testfiles {

class TFtpServer {
public:
    struct TOptions {
        std::string User = "publisher";
        std::string Password = "s3cret";
        // Commands answered with 550: "MKD" or "MKD:Images"; "CDUP:Images"
        // refuses CDUP sent from inside a folder named Images.
        std::vector<std::string> Refuse;
        // "big.jpg:452": the STOR of a file of that name is refused with that
        // code once its data has begun to arrive.
        std::vector<std::string> RefuseData;
        // "CDUP:200": that command, when it succeeds, is answered with that code.
        std::vector<std::string> Success;
        // Above 0: the server's folder is a tmpfs of that many bytes, a real
        // disk that fills up; an upload left incomplete is removed.
        long DiskBytes = 0;
    };
    TFtpServer();
    explicit TFtpServer(const TOptions& Options);
    ~TFtpServer();
    TFtpServer(const TFtpServer&) = delete;
    TFtpServer& operator=(const TFtpServer&) = delete;

    bool Running() const { return FPort > 0; }
    int Port() const { return FPort; }
    // The served folder as the test sees it (through the server's own mount
    // namespace when it has one); ends in "/".
    const std::string& Root() const { return FSeenRoot; }
    const TOptions& Options() const { return FOptions; }
    // Every command line received so far, in order.
    std::vector<std::string> Commands() const;

private:
    TOptions FOptions;
    std::string FRoot, FSeenRoot, FLog;
    pid_t FPid = -1;
    int FPort = 0;
};

}  // namespace testfiles
