#include "ics/FtpClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <vector>

namespace ics {

namespace {

// Replies come from a peer we do not control: a line and a whole reply are
// bounded before they are kept.
constexpr std::size_t kMaxLine = 8192;
constexpr std::size_t kMaxReply = 65536;
// A transfer keeps at most this much queued in the data socket, so a large
// file never sits in memory whole.
constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kMaxQueued = 4 * kChunk;

// A value that goes into a command line: CR or LF would end the command and
// start another one of the value's choosing; NUL is cut by some servers.
bool SafeArgument(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

bool ParseCode(const std::string& Line, int& Code) {
    if (Line.size() < 3) return false;
    for (int i = 0; i < 3; ++i)
        if (Line[i] < '0' || Line[i] > '9') return false;
    if (Line[0] < '1' || Line[0] > '5') return false;
    if (Line.size() > 3 && Line[3] != ' ' && Line[3] != '-') return false;
    Code = (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
    return true;
}

bool ParsePort(const std::string& Text, quint16& Port) {
    if (Text == "ftp") {
        Port = 21;
        return true;
    }
    if (Text.empty() || Text.size() > 5) return false;
    unsigned v = 0;
    for (char c : Text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    Port = quint16(v);
    return true;
}

// The six numbers of a 227 reply, "h1,h2,h3,h4,p1,p2", wherever they stand
// in its text: servers differ in the words and brackets around them.
bool ParsePassivePort(const std::string& Text, quint16& Port) {
    std::size_t i = 3;
    while (i < Text.size() && (Text[i] < '0' || Text[i] > '9')) ++i;
    std::array<unsigned, 6> n{};
    for (int k = 0; k < 6; ++k) {
        if (i >= Text.size() || Text[i] < '0' || Text[i] > '9') return false;
        unsigned v = 0;
        int digits = 0;
        while (i < Text.size() && Text[i] >= '0' && Text[i] <= '9') {
            v = v * 10 + unsigned(Text[i] - '0');
            if (++digits > 3 || v > 255) return false;
            ++i;
        }
        n[std::size_t(k)] = v;
        if (k < 5) {
            if (i >= Text.size() || Text[i] != ',') return false;
            ++i;
        }
    }
    Port = quint16(n[4] * 256 + n[5]);
    return Port != 0;
}

// The time left to a deadline in whole milliseconds, rounded up, so that a
// timer set to it never ends before the deadline does.
int RemainingMs(const QDeadlineTimer& Deadline) {
    const qint64 ns = Deadline.remainingTimeNSecs();
    if (ns <= 0) return 0;
    return int(std::min<qint64>((ns + 999999) / 1000000, std::numeric_limits<int>::max()));
}

bool SameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

// Keeps the client marked busy for one call, so that a handler run inside
// its wait cannot start a second call on the same connections.
struct TBusyScope {
    bool& Flag;
    explicit TBusyScope(bool& f) : Flag(f) { Flag = true; }
    ~TBusyScope() { Flag = false; }
};

}  // namespace

TFtpClient::TFtpClient() = default;

TFtpClient::~TFtpClient() { Drop(); }

bool TFtpClient::Connected() const { return FControl && FControl->state() == QAbstractSocket::ConnectedState; }

void TFtpClient::Fail(const std::string& Text) { FError = Text; }

bool TFtpClient::Begin() {
    if (FBusy) {
        Fail("Busy");
        return false;
    }
    FError.clear();
    FLastCode = 0;
    FAborted = false;
    FDeadline.setRemainingTime(TimeoutMs, Qt::PreciseTimer);
    return true;
}

void TFtpClient::Abort() {
    FAborted = true;
    if (FData) FData->abort();
    if (FListener) FListener->close();
    if (FControl) FControl->abort();
}

void TFtpClient::Drop() {
    delete FData;
    FData = nullptr;
    delete FListener;
    FListener = nullptr;
    if (FControl) FControl->abort();
    delete FControl;
    FControl = nullptr;
    FBuffer.clear();
    FReplyFirst.clear();
    FReplyCode = 0;
    FReplySize = 0;
}

template <class Done>
TFtpClient::TWake TFtpClient::Wait(Done IsDone) {
    if (FAborted) return TWake::Closed;
    if (IsDone()) return TWake::Done;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    // Connections made for this wait alone: they go with it.
    QObject context;
    auto check = [&] {
        if (FAborted || IsDone()) loop.quit();
    };
    // Only data moving on the data connection buys more time: a server that
    // trickles its replies, or sends one preliminary reply after another,
    // would otherwise hold the call for ever.
    auto progress = [&] {
        FDeadline.setRemainingTime(TimeoutMs, Qt::PreciseTimer);
        timer.start(TimeoutMs);
        check();
    };
    // A timer may wake a little before its time (the system gathers timers
    // that are close); the deadline, not the timer, says when time is up.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &context, [&] {
        if (!FDeadline.hasExpired()) {
            timer.start(RemainingMs(FDeadline));
            return;
        }
        timedOut = true;
        loop.quit();
    });
    for (QTcpSocket* s : {FControl, FData}) {
        if (!s) continue;
        if (s == FData) {
            QObject::connect(s, &QIODevice::readyRead, &context, progress);
            QObject::connect(s, &QIODevice::bytesWritten, &context, progress);
        } else {
            QObject::connect(s, &QIODevice::readyRead, &context, check);
            QObject::connect(s, &QIODevice::bytesWritten, &context, check);
        }
        QObject::connect(s, &QAbstractSocket::connected, &context, check);
        QObject::connect(s, &QAbstractSocket::disconnected, &context, check);
        QObject::connect(s, &QAbstractSocket::stateChanged, &context, check);
        QObject::connect(s, &QAbstractSocket::errorOccurred, &context, check);
    }
    if (FListener) QObject::connect(FListener, &QTcpServer::newConnection, &context, check);
    timer.start(RemainingMs(FDeadline));
    loop.exec();
    if (FAborted) return TWake::Closed;
    if (IsDone()) return TWake::Done;
    return timedOut ? TWake::Timeout : TWake::Error;
}

bool TFtpClient::ParseBuffered(TReply& Reply, bool& Complete) {
    Complete = false;
    for (;;) {
        const std::size_t nl = FBuffer.find('\n');
        if (nl == std::string::npos) {
            if (FBuffer.size() > kMaxLine) {
                Fail("Reply line too long");
                return false;
            }
            return true;
        }
        if (nl > kMaxLine) {
            Fail("Reply line too long");
            return false;
        }
        std::string line = FBuffer.substr(0, nl);
        FBuffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        FReplySize += line.size() + 1;
        if (FReplySize > kMaxReply) {
            Fail("Reply too long");
            return false;
        }
        int code = 0;
        if (FReplyCode == 0) {
            if (!ParseCode(line, code)) {
                Fail("Malformed reply");
                return false;
            }
            if (line.size() > 3 && line[3] == '-') {
                FReplyCode = code;
                FReplyFirst = line;
                continue;
            }
            Reply = {code, line};
        } else {
            // Lines between the first and the last of a multi-line reply may say
            // anything; only the code followed by a blank ends it.
            if (!ParseCode(line, code) || code != FReplyCode || (line.size() > 3 && line[3] != ' ')) continue;
            Reply = {FReplyCode, FReplyFirst};
            FReplyCode = 0;
        }
        FReplySize = 0;
        Complete = true;
        FLastCode = Reply.Code;
        return true;
    }
}

// Moves received bytes into the parser until a whole reply is there or the
// socket has nothing more; never more than one line's bound at a time.
bool TFtpClient::Pull(TReply& Reply, bool& Complete) {
    for (;;) {
        if (!ParseBuffered(Reply, Complete)) return false;
        if (Complete || !FControl || FControl->bytesAvailable() <= 0) return true;
        const qint64 room = qint64(kMaxLine + 1) - qint64(FBuffer.size());
        FBuffer += FControl->read(room).toStdString();
    }
}

bool TFtpClient::ReadReply(TReply& Reply) {
    bool complete = false;
    bool bad = false;
    const TWake w = Wait([&] {
        if (!bad && !complete && !Pull(Reply, complete)) bad = true;
        return bad || complete || !Connected();
    });
    if (complete) return true;
    if (!bad) Fail(w == TWake::Timeout ? "426 Timeout" : "Connection closed");
    Drop();
    return false;
}

bool TFtpClient::Send(const std::string& Line) {
    if (!Connected()) {
        Fail("Not connected");
        return false;
    }
    const std::string bytes = Line + "\r\n";
    if (FControl->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        Fail("Connection closed");
        Drop();
        return false;
    }
    return true;
}

// The reply that came in one packet with the 150 already sits in the buffer,
// and the socket says nothing more of it.
bool TFtpClient::ReplyArrived() const { return !FBuffer.empty() || FControl->bytesAvailable() > 0; }

// Sends one command and reads its final reply; preliminary 1xx replies are
// passed over.
bool TFtpClient::Command(const std::string& Line, TReply& Reply) {
    if (!Send(Line)) return false;
    do {
        if (!ReadReply(Reply)) return false;
    } while (Reply.Code < 200);
    return true;
}

bool TFtpClient::Login() {
    if (!Begin()) return false;
    TBusyScope busy(FBusy);
    quint16 port = 0;
    if (UserName.empty() || !SafeArgument(UserName) || !SafeArgument(PassWord) || !ParsePort(Port, port)) {
        Fail("Bad log-in settings");
        return false;
    }
    Drop();
    FControl = new QTcpSocket;
    FControl->setReadBufferSize(qint64(kMaxLine + 1));
    // Every command waits for its reply: Nagle's delay would stall each one.
    FControl->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    FControl->connectToHost(QString::fromStdString(HostName), port);
    const TWake w = Wait([this] {
        return FControl->state() == QAbstractSocket::ConnectedState ||
               FControl->state() == QAbstractSocket::UnconnectedState;
    });
    if (w != TWake::Done || !Connected()) {
        Fail(w == TWake::Timeout ? "426 Timeout" : "Could not connect");
        Drop();
        return false;
    }
    TReply r;
    do {
        if (!ReadReply(r)) return false;
    } while (r.Code < 200);
    bool ok = r.Code == 220;
    if (ok) ok = Command("USER " + UserName, r) && (r.Code == 331 || r.Code == 230);
    if (ok && r.Code == 331) {
        if (PassWord.empty()) {
            Fail("Password needed");
            ok = false;
        } else {
            ok = Command("PASS " + PassWord, r) && r.Code == 230;
        }
    }
    if (ok) ok = Command("TYPE I", r) && r.Code == 200;
    if (!ok) {
        if (FError.empty()) Fail(r.Text);
        Drop();
    }
    return ok;
}

bool TFtpClient::Cwd() {
    if (!Begin()) return false;
    TBusyScope busy(FBusy);
    if (HostDirName.empty() || !SafeArgument(HostDirName)) {
        Fail("Bad folder name");
        return false;
    }
    TReply r;
    if (!Command("CWD " + HostDirName, r)) return false;
    if (r.Code == 200 || r.Code == 250 || r.Code == 257) return true;
    Fail(r.Text);
    return false;
}

bool TFtpClient::Mkd() {
    if (!Begin()) return false;
    TBusyScope busy(FBusy);
    if (HostFileName.empty() || !SafeArgument(HostFileName)) {
        Fail("Bad folder name");
        return false;
    }
    TReply r;
    if (!Command("MKD " + HostFileName, r)) return false;
    if (r.Code == 257) return true;
    Fail(r.Text);
    return false;
}

bool TFtpClient::CDup() {
    if (!Begin()) return false;
    TBusyScope busy(FBusy);
    TReply r;
    if (!Command("CDUP", r)) return false;
    // 200 is CDUP's own success reply; many servers answer it as a CWD, 250.
    if (r.Code == 200 || r.Code == 250) return true;
    Fail(r.Text);
    return false;
}

bool TFtpClient::Quit() {
    if (!Begin()) return false;
    TBusyScope busy(FBusy);
    TReply r;
    const bool ok = Command("QUIT", r) && r.Code == 221;
    if (!ok && FError.empty()) Fail(r.Text);
    Drop();
    return ok;
}

// The data connection goes to the control connection's peer whatever
// address the reply names: a hostile or confused server could otherwise
// point our upload at any host.
bool TFtpClient::OpenPassiveData() {
    TReply r;
    if (!Command("PASV", r)) return false;
    quint16 port = 0;
    if ((r.Code != 227 && r.Code != 200) || !ParsePassivePort(r.Text, port)) {
        Fail(r.Text);
        return false;
    }
    FData = new QTcpSocket;
    FData->connectToHost(FControl->peerAddress(), port);
    const TWake w = Wait([this] {
        return FData->state() == QAbstractSocket::ConnectedState ||
               FData->state() == QAbstractSocket::UnconnectedState || !Connected();
    });
    if (w == TWake::Done && FData->state() == QAbstractSocket::ConnectedState) return true;
    Fail(w == TWake::Timeout ? "426 Timeout" : "Could not open the data connection");
    if (w == TWake::Timeout) Drop();
    return false;
}

// Listens where the control connection is, so the server reaches us by the
// address it already talks to.
bool TFtpClient::OpenActiveData() {
    bool v4 = false;
    const quint32 a = FControl->localAddress().toIPv4Address(&v4);
    FListener = new QTcpServer;
    FListener->setMaxPendingConnections(1);
    if (!v4 || !FListener->listen(FControl->localAddress(), 0)) {
        Fail("Could not listen for the data connection");
        return false;
    }
    const quint16 p = FListener->serverPort();
    const std::string port = "PORT " + std::to_string((a >> 24) & 255) + "," + std::to_string((a >> 16) & 255) + "," +
                             std::to_string((a >> 8) & 255) + "," + std::to_string(a & 255) + "," +
                             std::to_string(p >> 8) + "," + std::to_string(p & 255);
    TReply r;
    if (!Command(port, r)) return false;
    if (r.Code != 200 && r.Code != 227) {
        Fail(r.Text);
        return false;
    }
    return true;
}

// The server ended the transfer before the file did, and says why on the
// control connection: its reply fails this file, but the connection stays
// for the next one unless the server is going away (421).
bool TFtpClient::EndBrokenTransfer() {
    FData->abort();
    TReply r;
    do {
        if (!ReadReply(r)) return false;
    } while (r.Code < 200);
    // Even a 2xx: the server did not get the whole file.
    Fail(r.Code >= 400 ? r.Text : "Transfer broken off");
    if (r.Code == 421) Drop();
    return false;
}

bool TFtpClient::Put() {
    if (!Begin()) return false;
    TBusyScope busy(FBusy);
    if (HostFileName.empty() || !SafeArgument(HostFileName)) {
        Fail("Bad file name");
        return false;
    }
    if (!Connected()) {
        Fail("Not connected");
        return false;
    }
    // Opened before anything is sent, so a file we cannot read costs no data
    // connection.
    // Only a regular file is sent: a pipe or a device would hold the call
    // forever (opened without waiting, then checked).
    const int file = ::open(LocalFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (file >= 0) ::close(file);
        Fail("Could not open " + LocalFileName);
        return false;
    }
    const bool ok = StoreFile(file);
    ::close(file);
    delete FData;
    FData = nullptr;
    delete FListener;
    FListener = nullptr;
    return ok;
}

bool TFtpClient::StoreFile(int File) {
    if (!(Passive ? OpenPassiveData() : OpenActiveData())) return false;
    if (!Send("STOR " + HostFileName)) return false;

    // The server answers STOR with 125 or 150 and, in active mode, connects to
    // us; the two may come in either order.
    TReply r;
    bool replied = false;
    bool refused = false;
    bool bad = false;
    auto ready = [&] {
        if (bad) return true;
        if (!replied) {
            bool complete = false;
            if (!Pull(r, complete))
                bad = true;
            else if (complete && r.Code < 200)
                replied = true;
            else if (complete)
                refused = bad = true;  // a refusal, or a 2xx with no data
        }
        if (!FData && FListener) {
            while (QTcpSocket* s = FListener->nextPendingConnection()) {
                if (!FData && SameHost(s->peerAddress(), FControl->peerAddress())) {
                    s->setParent(nullptr);
                    FData = s;
                    FListener->close();
                } else {
                    s->abort();
                    delete s;
                }
            }
        }
        return bad || !Connected() || (replied && FData);
    };
    TWake w = Wait(ready);
    if (w != TWake::Done || bad || !replied || !FData) {
        if (w == TWake::Timeout)
            Fail("426 Timeout");
        else if (FError.empty())
            Fail(refused ? r.Text : "Connection closed");
        if (!refused || r.Code == 421) Drop();
        return false;
    }

    // A control reply during the transfer can only be a refusal (a full disk,
    // a file too large, a 421 going down): the transfer ends there.
    std::vector<char> buf(static_cast<std::size_t>(kChunk));
    bool eof = false;
    auto drained = [&] {
        if (ReplyArrived()) return true;
        if (FData->state() != QAbstractSocket::ConnectedState) return true;
        return FData->bytesToWrite() < kMaxQueued;
    };
    while (!eof) {
        while (FData->state() == QAbstractSocket::ConnectedState && FData->bytesToWrite() < kMaxQueued) {
            const ssize_t n = ::read(File, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Fail("Could not read " + LocalFileName);
                Drop();
                return false;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            FData->write(buf.data(), n);
        }
        if (eof) break;
        w = Wait(drained);
        if (w != TWake::Done) {
            Fail(w == TWake::Timeout ? "426 Timeout" : "Transfer broken off");
            Drop();
            return false;
        }
        if (ReplyArrived() || FData->state() != QAbstractSocket::ConnectedState) return EndBrokenTransfer();
    }
    // The end of the file is the closing of the data connection: everything
    // queued must be on the wire before the server is asked for its verdict.
    FData->disconnectFromHost();
    w = Wait([this] { return FData->state() == QAbstractSocket::UnconnectedState || ReplyArrived(); });
    if (w != TWake::Done) {
        Fail(w == TWake::Timeout ? "426 Timeout" : "Transfer broken off");
        Drop();
        return false;
    }
    do {
        if (!ReadReply(r)) return false;
    } while (r.Code < 200);
    if (r.Code == 226 || r.Code == 250) return true;
    Fail(r.Text);
    if (r.Code == 421) Drop();
    return false;
}

}  // namespace ics
