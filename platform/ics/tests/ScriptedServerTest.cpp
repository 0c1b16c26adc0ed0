// The FTP client against servers that misbehave on cue: a QTcpServer in the
// test answers each command line as the row's script says, on the same
// event loop the client's waits run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "Watchdog.h"
#include "ics/FtpClient.h"

namespace {

// Plays a scripted FTP server and the client against each other in one thread. A client call
// blocks in its own event loop, and that same loop delivers the server's socket signals: Read
// splits the incoming bytes into lines, records each one and sends back what Answer returns for
// it. The server therefore reacts only while the client waits, and no locking is needed. Greeting,
// Answer and the data hooks have to be set before the call that triggers them. Tests then compare
// the client's result and connection state with the lines and data the server recorded.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "ics_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Plays one server: a greeting, then for each command line received the
// bytes Answer returns (nothing: stay silent). A data listener is at hand
// for PASV, and what arrives on data connections is kept.
class TScriptedServer {
public:
    std::function<std::string(const std::string& Line)> Answer;
    std::string Greeting = "220 ready\r\n";
    std::vector<std::string> Lines;
    std::string Received;     // bytes of the accepted data connections
    bool DataClosed = false;  // the data connection was closed by the client
    // Sends the reply to a data connection's end (the 226) on the control.
    std::string OnDataEnd = "226 done\r\n";
    // Called with the first data bytes.
    std::function<void()> OnData;
    // The next data connection is taken but never read, and its end brings
    // no 226: a server that has already refused what comes on it.
    bool IgnoreNextData = false;

    // Port 0 lets the system pick free ports, so tests read them back through Port and DataPort.
    // The data listener is open from the start, and a PASV reply can name it at once.
    TScriptedServer() {
        FControl.listen(QHostAddress::LocalHost, 0);
        FData.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FControl, &QTcpServer::newConnection, [this] {
            FPeer = FControl.nextPendingConnection();
            FPeer->write(Greeting.data(), qint64(Greeting.size()));
            QObject::connect(FPeer, &QIODevice::readyRead, [this] { Read(); });
        });
        QObject::connect(&FData, &QTcpServer::newConnection, [this] { Accept(FData.nextPendingConnection()); });
    }

    quint16 Port() const { return FControl.serverPort(); }
    quint16 DataPort() const { return FData.serverPort(); }
    // "227 ... (h1,h2,h3,h4,p1,p2)" naming Host and the data listener.
    std::string Pasv(const std::string& Host = "127,0,0,1") const {
        return "227 Entering Passive Mode (" + Host + "," + std::to_string(DataPort() >> 8) + "," +
               std::to_string(DataPort() & 255) + ")\r\n";
    }
    void Send(const std::string& Bytes) {
        if (FPeer) FPeer->write(Bytes.data(), qint64(Bytes.size()));
    }
    // Answers the data connection under way with Reply on the control, as a
    // server does whose disk is full; Close also ends the data connection
    // from the server's side. No 226 follows for it.
    void RefuseData(const std::string& Reply, bool Close) {
        if (!FLastData) return;
        FLastData->setProperty("refused", true);
        Send(Reply);
        if (Close) FLastData->disconnectFromHost();
    }
    void Accept(QTcpSocket* s) {
        FLastData = s;
        if (IgnoreNextData) {
            IgnoreNextData = false;
            s->setProperty("refused", true);
            // Qt would otherwise read the socket on its own and the data
            // would never back up.
            s->setReadBufferSize(1);
            return;
        }
        QObject::connect(s, &QIODevice::readyRead, [this, s] {
            const bool first = Received.empty();
            Received += s->readAll().toStdString();
            if (first && OnData) OnData();
        });
        QObject::connect(s, &QAbstractSocket::disconnected, [this, s] {
            if (s->isOpen()) Received += s->readAll().toStdString();
            DataClosed = true;
            if (!s->property("refused").toBool()) Send(OnDataEnd);
        });
    }

private:
    void Read() {
        FPending += FPeer->readAll().toStdString();
        std::size_t nl;
        while ((nl = FPending.find("\r\n")) != std::string::npos) {
            const std::string line = FPending.substr(0, nl);
            FPending.erase(0, nl + 2);
            Lines.push_back(line);
            Send(Answer(line));
        }
    }
    QTcpServer FControl, FData;
    QTcpSocket* FPeer = nullptr;
    QTcpSocket* FLastData = nullptr;
    std::string FPending;
};

bool Starts(const std::string& Line, const char* Prefix) { return Line.rfind(Prefix, 0) == 0; }

// A polite server's answers, with \r\n or \n as the row's line end.
std::string Polite(TScriptedServer& S, const std::string& Line, const std::string& End = "\r\n") {
    if (Starts(Line, "USER")) return "331 password please" + End;
    if (Starts(Line, "PASS")) return "230 in" + End;
    if (Starts(Line, "TYPE")) return "200 binary" + End;
    if (Starts(Line, "PASV")) {
        std::string r = S.Pasv();
        // Pasv ends in CR LF, so its last two characters make way for the line end the row asked
        // for.
        return r.substr(0, r.size() - 2) + End;
    }
    // Only the preliminary reply; the final one is OnDataEnd, sent once the client has closed the
    // data connection.
    if (Starts(Line, "STOR")) return "150 send it" + End;
    if (Starts(Line, "QUIT")) return "221 bye" + End;
    // CWD and PORT end up here too, so a test that needs them to succeed has to answer them
    // itself.
    return "500 what" + End;
}

class ScriptedServerTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    void Configure(ics::TFtpClient& c, TScriptedServer& s) {
        c.HostName = "127.0.0.1";
        c.Port = std::to_string(s.Port());
        c.UserName = "u";
        c.PassWord = "p";
        c.Passive = true;
        c.TimeoutMs = 5000;
    }
    // A CWD the server never answers, with the client's time set to TimeoutMs:
    // the call fails on its own time, and how long it waited is handed back.
    long long WaitOnSilentCwd(TScriptedServer& s, ics::TFtpClient& c, int TimeoutMs) {
        s.Answer = [server = &s](const std::string& l) {
            return Starts(l, "CWD") ? std::string() : Polite(*server, l);
        };
        Configure(c, s);
        c.TimeoutMs = TimeoutMs;
        EXPECT_TRUE(c.Login());
        c.HostDirName = "docs";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.Cwd());
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(c.ErrorMessage(), "426 Timeout");
        return std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    }
    std::string Local = testfiles::TempDir("pl-ftp-script");
};

TEST_F(ScriptedServerTest, LogInFollowsWhatTheServerSays) {
    struct Case {
        const char* Name;
        std::string Greeting;
        std::function<std::string(TScriptedServer&, const std::string&)> Answer;
        bool Ok;
        std::vector<std::string> Lines;
    };
    // In the multi-line greeting the line "230 not the end" has the form of a final reply but
    // another code; only 220 followed by a space closes a reply opened by 220-. Had the client
    // stopped early, the leftover lines would be taken as answers to its commands.
    const std::vector<Case> cases = {
        {"230 on USER sends no PASS",
         "220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) { return Starts(l, "USER") ? "230 welcome\r\n" : Polite(s, l); },
         true,
         {"USER u", "TYPE I"}},
        {"multi-line greeting",
         "220-Welcome\r\n230 not the end\r\n220-still\r\n220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) { return Polite(s, l); },
         true,
         {"USER u", "PASS p", "TYPE I"}},
        {"LF-only replies",
         "220-Hello\n220 ready\n",
         [](TScriptedServer& s, const std::string& l) { return Polite(s, l, "\n"); },
         true,
         {"USER u", "PASS p", "TYPE I"}},
        {"preliminary 1xx before the greeting",
         "120 soon\r\n220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) { return Polite(s, l); },
         true,
         {"USER u", "PASS p", "TYPE I"}},
        {"refused greeting",
         "421 busy\r\n",
         [](TScriptedServer& s, const std::string& l) { return Polite(s, l); },
         false,
         {}},
        {"TYPE I refused",
         "220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) { return Starts(l, "TYPE") ? "504 no\r\n" : Polite(s, l); },
         false,
         {"USER u", "PASS p", "TYPE I"}},
        {"malformed reply",
         "220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) { return Starts(l, "USER") ? "hello there\r\n" : Polite(s, l); },
         false,
         {"USER u"}},
        {"endless reply line",
         "220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) {
             // The text starts like the 331 that Login hopes for but never reaches a line end, so
             // the call has to fail without ever getting a complete reply.
             return Starts(l, "USER") ? "331 " + std::string(100000, 'x') : Polite(s, l);
         },
         false,
         {"USER u"}},
        {"endless multi-line reply",
         "220 ready\r\n",
         [](TScriptedServer& s, const std::string& l) {
             std::string r = "331-more\r\n";
             // Each line is short, so a limit on line length alone would not catch this. Together
             // they come to 10 + 20000 * 7 = 140010 bytes, and no line starting with "331 " ever
             // closes the reply.
             for (int i = 0; i < 20000; ++i) r += " more\r\n";
             return Starts(l, "USER") ? r : Polite(s, l);
         },
         false,
         {"USER u"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        TScriptedServer s;
        s.Greeting = k.Greeting;
        s.Answer = [&](const std::string& l) { return k.Answer(s, l); };
        ics::TFtpClient c;
        Configure(c, s);
        EXPECT_EQ(c.Login(), k.Ok) << c.ErrorMessage();
        // A log-in that fails at any step must also drop the connection, so one flag covers both
        // checks.
        EXPECT_EQ(c.Connected(), k.Ok);
        EXPECT_EQ(s.Lines, k.Lines);
    }
}

TEST_F(ScriptedServerTest, ASilentServerTimesOut) {
    for (const char* silentAt : {"USER", "CWD", "STOR"}) {
        SCOPED_TRACE(silentAt);
        testfiles::TWatchdog dog("silent");
        TScriptedServer s;
        s.Answer = [&](const std::string& l) {
            if (Starts(l, silentAt)) return std::string();
            return Polite(s, l);
        };
        // In the STOR row the data connection may still be closed by the client; a 226 at that
        // point would break the silence being tested.
        s.OnDataEnd = "";
        testfiles::WriteText(Local + "a.htm", "abc");
        ics::TFtpClient c;
        Configure(c, s);
        c.TimeoutMs = 300;
        bool ok = c.Login();
        if (ok) {
            c.HostDirName = "docs";
            // The USER row has already failed in Login, so whatever is not CWD here is the STOR
            // row.
            ok = std::string(silentAt) == "CWD" ? c.Cwd() : [&] {
                c.LocalFileName = Local + "a.htm";
                c.HostFileName = "a.htm";
                return c.Put();
            }();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.ErrorMessage(), "426 Timeout");
        // The connection must not outlive the time-out, since a late reply could be read as the
        // answer to the next command.
        EXPECT_FALSE(c.Connected());
    }
}

// A server that keeps sending without ever finishing its answer: a greeting
// a byte at a time, one preliminary reply after another. Only a transfer
// moving its data earns a call more time, so the call fails as if the server
// were silent, long before the server would have got to its answer.
TEST_F(ScriptedServerTest, AServerThatNeverFinishesItsAnswerTimesOut) {
    struct Case {
        const char* Name;
        const char* At;  // the command that starts the drip; empty: the greeting
        std::deque<std::string> Drip;
    };
    const auto times = [](int n, const std::string& piece, const std::string& last) {
        std::deque<std::string> d(std::size_t(n), piece);
        d.push_back(last);
        return d;
    };
    std::deque<std::string> greeting;
    for (char ch : "220 " + std::string(150, 'x') + "\r\n") greeting.push_back(std::string(1, ch));
    const std::vector<Case> cases = {
        {"greeting a byte at a time", "", greeting},
        {"150 after 150 on USER", "USER", times(150, "150 wait\r\n", "331 password please\r\n")},
        {"150 after 150 on CWD", "CWD", times(150, "150 wait\r\n", "250 here\r\n")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        TScriptedServer s;
        std::deque<std::string> drip;
        QTimer tick;
        // A piece every 20 ms is far more often than the 300 ms limit, so a client that restarted
        // its deadline on each one would wait for the whole drip. That takes 150 * 20 = 3000 ms or
        // more and ends in a good reply, which would turn the expected failure into a success.
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (drip.empty()) return;
            s.Send(drip.front());
            drip.pop_front();
        });
        tick.start();
        // With an empty At the drip itself is the greeting, so the usual one is switched off and
        // the queue is filled before the client connects.
        if (!*k.At) {
            s.Greeting = "";
            drip = k.Drip;
        }
        s.Answer = [&](const std::string& l) -> std::string {
            if (*k.At && Starts(l, k.At)) {
                drip = k.Drip;
                return "";
            }
            return Polite(s, l);
        };
        ics::TFtpClient c;
        Configure(c, s);
        c.TimeoutMs = 300;
        bool ok = c.Login();
        if (ok) {
            c.HostDirName = "docs";
            ok = c.Cwd();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.ErrorMessage(), "426 Timeout");
        EXPECT_FALSE(c.Connected());
    }
}

TEST_F(ScriptedServerTest, StoreSurvivesOddRepliesAndFailsOnBrokenOnes) {
    struct Case {
        const char* Name;
        std::function<std::string(TScriptedServer&, const std::string&)> Answer;
        bool Ok;
        // Tells a failure while opening the data connection, where STOR must not go out, from one
        // the server reports in answer to STOR.
        bool StorSent;
    };
    const std::vector<Case> cases = {
        {"125 before the data",
         [](TScriptedServer& s, const std::string& l) { return Starts(l, "STOR") ? "125 go ahead\r\n" : Polite(s, l); },
         true, true},
        // The reply's address is not where the data goes: the control peer is.
        {"PASV names another host",
         [](TScriptedServer& s, const std::string& l) {
             return Starts(l, "PASV") ? s.Pasv("10,255,255,1") : Polite(s, l);
         },
         true, true},
        {"PASV port out of range",
         [](TScriptedServer& s, const std::string& l) {
             // 300 does not fit in a byte. Computed anyway, 300 * 256 + 2 = 76802 is beyond 65535
             // and would wrap to port 11266 in 16 bits.
             return Starts(l, "PASV") ? "227 Entering Passive Mode (127,0,0,1,300,2)\r\n" : Polite(s, l);
         },
         false, false},
        {"PASV without numbers",
         [](TScriptedServer& s, const std::string& l) {
             return Starts(l, "PASV") ? "227 Entering Passive Mode\r\n" : Polite(s, l);
         },
         false, false},
        {"PASV with five numbers",
         [](TScriptedServer& s, const std::string& l) {
             return Starts(l, "PASV") ? "227 (127,0,0,1,4)\r\n" : Polite(s, l);
         },
         false, false},
        {"STOR refused",
         [](TScriptedServer& s, const std::string& l) { return Starts(l, "STOR") ? "553 not here\r\n" : Polite(s, l); },
         false, true},
    };
    const std::string bytes = "GIF89a\r\n\0\x01\x02 body\n";
    testfiles::WriteText(Local + "b.gif", bytes);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        testfiles::TWatchdog dog(k.Name);
        TScriptedServer s;
        s.Answer = [&](const std::string& l) { return k.Answer(s, l); };
        ics::TFtpClient c;
        Configure(c, s);
        ASSERT_TRUE(c.Login());
        c.LocalFileName = Local + "b.gif";
        c.HostFileName = "b.gif";
        EXPECT_EQ(c.Put(), k.Ok) << c.ErrorMessage();
        EXPECT_EQ(std::find(s.Lines.begin(), s.Lines.end(), "STOR b.gif") != s.Lines.end(), k.StorSent);
        if (k.Ok) {
            EXPECT_TRUE(s.Received == bytes);
        }
    }
}

TEST_F(ScriptedServerTest, A421DuringTheTransferFailsTheStore) {
    testfiles::TWatchdog dog("421");
    TScriptedServer s;
    s.Answer = [&](const std::string& l) { return Polite(s, l); };
    // Runs on the first data bytes, so the 421 reaches the control connection while the client is
    // inside Put, and Put has to heed it there.
    s.OnData = [&] { s.Send("421 going down\r\n"); };
    // Without a 226 the 421 is the only reply after the 150, so success cannot come from a later
    // line.
    s.OnDataEnd = "";
    testfiles::WriteText(Local + "big.jpg", std::string(8 * 1024 * 1024, 'j'));
    ics::TFtpClient c;
    Configure(c, s);
    ASSERT_TRUE(c.Login());
    c.LocalFileName = Local + "big.jpg";
    c.HostFileName = "big.jpg";
    EXPECT_FALSE(c.Put());
    EXPECT_FALSE(c.Connected());
}

// A server that refuses the file while it arrives (disk full, file too
// large, a local error) has answered the STOR: the call fails with its
// reply, and the control connection stays for the next file. Only 421 means
// the server is going away.
TEST_F(ScriptedServerTest, ARefusalDuringTheTransferKeepsTheConnection) {
    struct Case {
        const char* Reply;
        bool ServerClosesData;
        // The refusal comes in one packet with the 150, and the server never
        // reads the data connection it keeps open: the client has already
        // taken the refusal off the control connection when the data backs up.
        bool With150 = false;
    };
    const Case cases[] = {
        {"452 Insufficient storage space", true},        {"452 Insufficient storage space", false},
        {"451 Local error in processing", true},         {"552 Exceeded storage allocation", false},
        {"426 No space left on device", true},           {"421 Service not available", true},
        {"452 Insufficient storage space", false, true}, {"421 Service not available", false, true},
    };
    // Larger than the socket buffers take, so an unread data connection backs up.
    testfiles::WriteText(Local + "big.jpg", std::string(8 * 1024 * 1024, 'j'));
    testfiles::WriteText(Local + "next.htm", "next");
    for (const Case& k : cases) {
        const std::string reply = k.Reply;
        SCOPED_TRACE(reply + (k.With150            ? ", with the 150, data unread"
                              : k.ServerClosesData ? ", data closed"
                                                   : ", data kept open"));
        testfiles::TWatchdog dog(k.Reply);
        TScriptedServer s;
        s.Answer = [&](const std::string& l) {
            if (k.With150 && l == "STOR big.jpg") return "150 send it\r\n" + reply + "\r\n";
            return Polite(s, l);
        };
        s.IgnoreNextData = k.With150;
        if (!k.With150) s.OnData = [&] { s.RefuseData(reply + "\r\n", k.ServerClosesData); };
        ics::TFtpClient c;
        Configure(c, s);
        ASSERT_TRUE(c.Login());
        c.LocalFileName = Local + "big.jpg";
        c.HostFileName = "big.jpg";
        EXPECT_FALSE(c.Put());
        EXPECT_EQ(c.ErrorMessage(), reply);
        const bool stays = reply.rfind("421", 0) != 0;
        ASSERT_EQ(c.Connected(), stays);
        if (!stays) continue;
        const std::size_t before = s.Received.size();
        c.LocalFileName = Local + "next.htm";
        c.HostFileName = "next.htm";
        EXPECT_TRUE(c.Put()) << c.ErrorMessage();
        EXPECT_EQ(s.Received.substr(before), "next");
        EXPECT_TRUE(c.Quit());
        EXPECT_EQ(s.Lines.back(), "QUIT");
    }
}

// RFC 959 gives 200 as CDUP's success; many servers answer it as they
// answer CWD, with 250.
TEST_F(ScriptedServerTest, CDupTakes200And250) {
    const std::pair<const char*, bool> cases[] = {
        {"200 CDUP command successful\r\n", true},
        {"250 Directory successfully changed\r\n", true},
        {"550 No such directory\r\n", false},
    };
    for (const auto& [reply, ok] : cases) {
        SCOPED_TRACE(reply);
        testfiles::TWatchdog dog(reply);
        TScriptedServer s;
        s.Answer = [&](const std::string& l) -> std::string { return Starts(l, "CDUP") ? reply : Polite(s, l); };
        ics::TFtpClient c;
        Configure(c, s);
        ASSERT_TRUE(c.Login());
        EXPECT_EQ(c.CDup(), ok) << c.ErrorMessage();
        EXPECT_TRUE(c.Connected());
    }
}

// A waiting call gives up only once its whole time has passed: the lower
// bound is what is checked here, never how soon after it the call ends. A
// timer the system gathers with others wakes up to 5 % early, depending on
// where in the second it was started: a few short waits, each after a log-in
// of its own, catch that nearly every time.
TEST_F(ScriptedServerTest, ATimeoutNeverComesEarly) {
    const int ms = 150;
    for (int round = 1; round <= 6; ++round) {
        SCOPED_TRACE(round);
        testfiles::TWatchdog dog("early timeout");
        TScriptedServer s;
        ics::TFtpClient c;
        EXPECT_GE(WaitOnSilentCwd(s, c, ms), ms);
    }
}

// The one test that waits the client's own time: 15 seconds of silence
// from a server fail the call, not a moment before, and the watchdog ends a
// client that waits on past 20 seconds.
TEST_F(ScriptedServerTest, TheDefaultTimeoutIsFifteenSeconds) {
    testfiles::TWatchdog dog("default timeout", std::chrono::seconds(20));
    TScriptedServer s;
    ics::TFtpClient c;
    EXPECT_GE(WaitOnSilentCwd(s, c, c.TimeoutMs), 15000);
    EXPECT_FALSE(c.Connected());
}

// Active mode: the client listens on the control connection's own address
// and takes the data connection only from the server's address.
TEST_F(ScriptedServerTest, ActiveModeTakesTheDataConnectionOnlyFromTheServer) {
    testfiles::TWatchdog dog("active");
    TScriptedServer s;
    quint16 port = 0;
    std::unique_ptr<QTcpSocket> intruder, data;
    std::string portLine;
    s.Answer = [&](const std::string& l) -> std::string {
        if (Starts(l, "PORT")) {
            portLine = l;
            unsigned n[6] = {};
            if (std::sscanf(l.c_str(), "PORT %u,%u,%u,%u,%u,%u", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) != 6)
                return "501 bad\r\n";
            // Reverses the split into two bytes: 195,80 gives 195 * 256 + 80 = 50000.
            port = quint16(n[4] * 256 + n[5]);
            return "200 ok\r\n";
        }
        if (Starts(l, "STOR")) {
            // Another local address gets in first and must be turned away.
            intruder = std::make_unique<QTcpSocket>();
            intruder->bind(QHostAddress("127.0.0.2"), 0);
            intruder->connectToHost(QHostAddress::LocalHost, port);
            // The client cannot run while this handler blocks its loop, yet the connection
            // completes because the system finishes it for a listening socket. Both connections
            // are thus queued, the intruder first, before the client sees either of them or the
            // 150.
            intruder->waitForConnected(2000);
            intruder->write("EVIL");
            intruder->flush();
            data = std::make_unique<QTcpSocket>();
            data->connectToHost(QHostAddress::LocalHost, port);
            data->waitForConnected(2000);
            // Attached before the handler returns, so no data can arrive unobserved.
            s.Accept(data.get());
            return "150 sending\r\n";
        }
        return Polite(s, l);
    };
    const std::string bytes(200000, '\r');
    testfiles::WriteText(Local + "c.htm", bytes);
    ics::TFtpClient c;
    Configure(c, s);
    c.Passive = false;
    ASSERT_TRUE(c.Login());
    c.LocalFileName = Local + "c.htm";
    c.HostFileName = "c.htm";
    EXPECT_TRUE(c.Put()) << c.ErrorMessage();
    EXPECT_EQ(portLine.rfind("PORT 127,0,0,1,", 0), 0u) << portLine;
    EXPECT_TRUE(s.Received == bytes);
    ASSERT_TRUE(intruder);
    // No event loop runs once Put has returned, so this short wait lets the socket notice that the
    // other side has closed it; without it, state() could still say connected.
    intruder->waitForReadyRead(100);
    EXPECT_NE(intruder->state(), QAbstractSocket::ConnectedState);
}

}  // namespace
