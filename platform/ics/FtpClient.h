// The FTP client publishing uses: one control connection, one call at a time,
// each call synchronous. A call waits for its reply in a local event loop
// woken by the sockets and by one timer, so the window keeps painting and
// handling clicks while the processor stays idle.
//
// What each call sends and what counts as success:
//   Login   connect; USER; PASS only after 331; then TYPE I   USER 331/230, PASS 230, TYPE 200
//   Cwd     CWD HostDirName (never with an empty name)          200, 250, 257
//   Mkd     MKD HostFileName                                    257
//   CDup    CDUP                                                200, 250
//   Put     PASV or PORT; STOR HostFileName; the file's bytes   PASV/PORT 200/227, STOR 226/250
//   Quit    QUIT                                                221
//
// Files always travel as images (TYPE I): a server whose default is ASCII
// would otherwise rewrite the line ends of pages and the bytes of images.
#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace ics {

class TFtpClient {
public:
    TFtpClient();
    ~TFtpClient();
    TFtpClient(const TFtpClient&) = delete;
    TFtpClient& operator=(const TFtpClient&) = delete;

    std::string HostName;
    std::string Port = "ftp";  // a number or "ftp" (21)
    std::string UserName;
    std::string PassWord;
    std::string HostDirName;
    std::string HostFileName;
    std::string LocalFileName;
    bool Passive = false;
    // Milliseconds a call may take, counted from its start and afresh from
    // every chunk a transfer moves.
    int TimeoutMs = 15000;

    bool Login();
    bool Cwd();
    bool Mkd();
    bool CDup();
    bool Put();
    bool Quit();

    // Drops the connections at once; a waiting call returns false. Safe to
    // call from a handler that runs inside a wait.
    void Abort();

    bool Connected() const;
    bool Busy() const { return FBusy; }
    // The last reply's code (0 when none) and its first line, or the client's
    // own error such as "426 Timeout". Never holds a password.
    int LastCode() const { return FLastCode; }
    const std::string& ErrorMessage() const { return FError; }

private:
    struct TReply {
        int Code = 0;
        std::string Text;  // the first line
    };
    enum class TWake { Done, Timeout, Closed, Error };

    bool Begin();
    bool Command(const std::string& Line, TReply& Reply);
    bool Send(const std::string& Line);
    bool ReadReply(TReply& Reply);
    bool Pull(TReply& Reply, bool& Complete);
    bool ParseBuffered(TReply& Reply, bool& Complete);
    bool ReplyArrived() const;
    bool StoreFile(int File);
    bool EndBrokenTransfer();
    bool OpenPassiveData();
    bool OpenActiveData();
    void Fail(const std::string& Text);
    void Drop();
    template <class Done>
    TWake Wait(Done IsDone);

    std::unique_ptr<QObject> FContext;  // owns the signal connections of one wait
    QTcpSocket* FControl = nullptr;
    QTcpSocket* FData = nullptr;
    QTcpServer* FListener = nullptr;
    std::string FBuffer;      // received control bytes not yet parsed
    std::string FReplyFirst;  // first line of a multi-line reply under way
    int FReplyCode = 0;       // its code, 0 when no reply is under way
    std::size_t FReplySize = 0;
    bool FBusy = false;
    bool FAborted = false;
    QDeadlineTimer FDeadline;  // when the call under way fails with "426 Timeout"
    int FLastCode = 0;
    std::string FError;
};

}  // namespace ics
