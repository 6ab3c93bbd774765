// The router-protocol surface in process: a real server on loopback, clients written from the
// protocol, and the recording stand-in for the line.

#include "config/switcherconfigcompletion.h"
#include "config/switcherconfigreader.h"
#include "support/fakes/recordingcommands.h"
#include "support/freeport.h"
#include "support/logcapture.h"
#include "support/videohubclient.h"
#include "videohub/videohubserver.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QString kRouting = QStringLiteral("VIDEO OUTPUT ROUTING:");
const QString kDevice = QStringLiteral("VIDEOHUB DEVICE:");
constexpr int kListenLine = 5; // in the file makeConfig writes

SwitcherConfig makeConfig(int port, const QByteArray& videohub)
{
    const QByteArray text = "[switcher]\nname = Hall matrix\nport = COM1\n"
                            "[videohub]\nlisten = 127.0.0.1:" +
                            QByteArray::number(port) + "\n" + videohub;
    auto parsed = parseSwitcherConfig(text, QStringLiteral("hall.conf"));
    SwitcherConfig config = std::get<SwitcherConfig>(parsed);
    if (const auto error = completeSwitcherConfig(config))
        qFatal("%s", qPrintable(error->text));
    return config;
}

// A server listening on a free port over a switcher that answers with A on input 1 and B on
// input 3, C and D not known yet; its log captured.
struct Rig {
    explicit Rig(const QByteArray& videohub = {}) : config(makeConfig(port, videohub))
    {
        state.setAnswering(true);
        state.apply({ReplyEffect::lamp(1, 1), ReplyEffect::lamp(2, 3)});
        listening = server.start(error);
    }

    // Clients that have read the whole greeting, in `clients`.
    bool connect(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto& c = clients.emplace_back(std::make_unique<VideohubClient>());
            if (!c->connectTo(port) || !c->waitForGreeting())
                return false;
        }
        return true;
    }

    // How the server's lines about the client on local port `from` begin.
    static QString about(quint16 from)
    {
        return QStringLiteral("videohub: 127.0.0.1:%1: ").arg(from);
    }
    bool logged(int client, const QString& text) const
    {
        return capture.lines.contains(about(clients.at(client)->socket().localPort()) + text);
    }

    // A client closed before a word is sent to it: what the server logged of it.
    QString turnedAway()
    {
        VideohubClient c;
        if (!c.connectTo(port))
            return QStringLiteral("<not connected>");
        const QString start = about(c.socket().localPort());
        if (!c.waitForClose() || !c.raw.isEmpty())
            return QStringLiteral("<answered>");
        const QString last = capture.lines.value(capture.lines.size() - 1);
        return last.startsWith(start) ? last.mid(start.size()) : last;
    }

    int port = freeLoopbackPort();
    SwitcherConfig config;
    SwitcherState state;
    RecordingCommands commands{state};
    LogCapture capture;
    VideohubServer server{config, state, commands};
    QString error;
    bool listening = false;
    std::vector<std::unique_ptr<VideohubClient>> clients;
};

} // namespace

class TestVideohubServer : public QObject {
    Q_OBJECT

private slots:
    void greetingThenRoutesReachTheLineAndEveryClient()
    {
        Rig rig;
        QVERIFY2(rig.listening, qPrintable(rig.error));
        QCOMPARE(rig.capture.lines,
                 QStringList{QStringLiteral("videohub: listening on 127.0.0.1:%1").arg(rig.port)});
        QVERIFY(rig.connect(2));
        VideohubClient& x = *rig.clients[0];
        VideohubClient& y = *rig.clients[1];
        QCOMPARE(x.headers(),
                 (QStringList{"PROTOCOL PREAMBLE:", kDevice, "INPUT LABELS:", "OUTPUT LABELS:",
                              "VIDEO OUTPUT LOCKS:", kRouting, "CONFIGURATION:", "END PRELUDE:"}));
        QCOMPARE(x.devicePresent, true);
        QCOMPARE(x.blocksNamed(kRouting).first().items, (QStringList{"0 0", "1 2"}));
        QVERIFY(rig.logged(0, QStringLiteral("connected")));

        const qsizetype xFrom = x.blocks.size();
        const qsizetype yFrom = y.blocks.size();
        QVERIFY(x.send("VIDEO OUTPUT ROUTING:\n1 3\n3 0\n\n"));
        QVERIFY(x.waitForBlocks(xFrom + 3) && y.waitForBlocks(yFrom + 2));
        QCOMPARE(x.headers(xFrom), (QStringList{"ACK", kRouting, kRouting}));
        QCOMPARE(y.headers(yFrom), (QStringList{kRouting, kRouting}));
        QCOMPARE(rig.commands.calls, (QStringList{"route 2 4", "route 4 1"}));
        const QMap<int, int> routing{{0, 0}, {1, 3}, {3, 0}};
        QCOMPARE(x.routing, routing);
        QCOMPARE(y.routing, routing);
        QVERIFY(rig.logged(0, QStringLiteral("route B <- 4, D <- 1")));
    }

    // A route that fails shows its asker the routing as it is and nobody else anything; while
    // the switcher does not answer, a route is refused before it reaches the line.
    void failedAndRefusedRoutes()
    {
        Rig rig;
        QVERIFY2(rig.listening, qPrintable(rig.error));
        QVERIFY(rig.connect(2));
        VideohubClient& asker = *rig.clients[0];
        VideohubClient& other = *rig.clients[1];

        rig.commands.failure =
            CommandOutcome{CommandResult::NoReply, QStringLiteral("no reply within 500 ms")};
        qsizetype from = asker.blocks.size();
        const qsizetype otherFrom = other.blocks.size();
        QVERIFY(asker.send("VIDEO OUTPUT ROUTING:\n0 3\n\n"));
        QVERIFY(asker.waitForBlocks(from + 2));
        QCOMPARE(asker.headers(from), (QStringList{"ACK", kRouting}));
        QCOMPARE(asker.blocks.last().items, QStringList{"0 0"});
        QCOMPARE(rig.commands.calls, QStringList{"route 1 4"});
        QVERIFY(rig.logged(0, QStringLiteral("route A <- 4 failed: no reply within 500 ms")));
        QVERIFY(other.send("PING:\n\n"));
        QVERIFY(other.waitForBlocks(otherFrom + 1));
        QCOMPARE(other.headers(otherFrom), QStringList{"ACK"});

        rig.state.setAnswering(false);
        QVERIFY(asker.waitFor([&] { return asker.devicePresent == false; }));
        from = asker.blocks.size();
        QVERIFY(asker.send("VIDEO OUTPUT ROUTING:\n1 0\n\n"));
        QVERIFY(asker.waitForBlocks(from + 1));
        QCOMPARE(asker.headers(from), QStringList{"NAK"});
        QCOMPARE(rig.commands.calls, QStringList{"route 1 4"});
        QVERIFY(
            rig.logged(0, QStringLiteral("refused route B <- 1: the switcher is not answering")));
    }

    void allowListAndMaxClientsRefuseBeforeTheGreeting()
    {
        {
            Rig rig("allow = 127.0.0.2, 10.0.0.0/8\n");
            QVERIFY2(rig.listening, qPrintable(rig.error));
            QCOMPARE(rig.turnedAway(), QStringLiteral("refused: not in allow"));
        }
        Rig rig("allow = 127.0.0.0/8\nmax_clients = 2\n");
        QVERIFY2(rig.listening, qPrintable(rig.error));
        QVERIFY(rig.connect(2));
        QCOMPARE(rig.turnedAway(), QStringLiteral("refused: 2 clients already (max_clients)"));
        QCOMPARE(rig.server.clientCount(), 2);
        rig.clients[0].reset();
        QTRY_COMPARE(rig.server.clientCount(), 1);
        QVERIFY(rig.connect(1));
    }

    // A client is compared by its IPv4 address, so an entry written IPv4-mapped lets it in.
    void allowEntryWrittenMappedLetsItsIpv4ClientIn()
    {
        Rig rig("allow = ::ffff:127.0.0.0/104\n");
        QVERIFY2(rig.listening, qPrintable(rig.error));
        QVERIFY(rig.connect(1));
        QVERIFY(rig.logged(0, QStringLiteral("connected")));
    }

    // A client that reconnects as fast as it can: one line, then a count a minute.
    void burstOfRefusals_oneLineThenTheirCount()
    {
        Rig rig("max_clients = 1\n");
        QVERIFY2(rig.listening, qPrintable(rig.error));
        QVERIFY(rig.connect(1));
        const qsizetype before = rig.capture.lines.size();
        for (int i = 0; i < 5; ++i) {
            VideohubClient c;
            QVERIFY(c.connectTo(rig.port));
            QVERIFY(c.waitForClose());
        }
        const QStringList burst = rig.capture.lines.mid(before);
        QCOMPARE(burst.size(), 1);
        QVERIFY2(burst[0].endsWith(QStringLiteral(": refused: 1 clients already (max_clients)")),
                 qPrintable(burst[0]));

        rig.server.summarizeRefusals();
        QCOMPARE(rig.capture.lines.mid(before + 1),
                 QStringList{"videohub: 4 more refusals in the last minute: 4 \"over max_clients\" "
                             "from 127.0.0.1"});
    }

    // Another server on the same address: the error names the configuration's line, and an
    // address given on the command line has none.
    void listenAddressTakenSaysWhere()
    {
        Rig rig;
        QVERIFY2(rig.listening, qPrintable(rig.error));
        const auto listenError = [&rig](const SwitcherConfig& config) {
            VideohubServer second(config, rig.state, rig.commands);
            QString error;
            return second.start(error) ? QStringLiteral("<listening>") : error;
        };
        const QString expected =
            QStringLiteral("[videohub] cannot listen on 127.0.0.1:%1: ").arg(rig.port);
        const QString inFile = listenError(rig.config);
        QVERIFY2(inFile.startsWith(QStringLiteral("hall.conf:%1: ").arg(kListenLine) + expected),
                 qPrintable(inFile));
        SwitcherConfig given = rig.config;
        given.videohub->listenLine = given.videohub->sectionLine = 0;
        const QString onCommandLine = listenError(given);
        QVERIFY2(onCommandLine.startsWith(expected), qPrintable(onCommandLine));
    }
};

QTEST_GUILESS_MAIN(TestVideohubServer)
#include "tst_videohubserver.moc"
