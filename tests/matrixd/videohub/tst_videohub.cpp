// matrixd for router control clients: a real matrixd on the simulator's line, and clients
// written from the Videohub Ethernet Protocol's description on real loopback sockets.

#include "support/freeport.h"
#include "support/matrixdrig.h"
#include "support/switcher.h"
#include "support/videohubclient.h"

#include <QTcpServer>
#include <QtTest>

#include <sys/socket.h>

using namespace switcher;

namespace {

// Header of the routing block, compared against the header each block the client parsed starts
// with.
const QString kRouting = QStringLiteral("VIDEO OUTPUT ROUTING:");
const QString kDevice = QStringLiteral("VIDEOHUB DEVICE:");

// matrixd on the simulator with names and [videohub] on a free port.
struct Rig : MatrixdRig {
    using MatrixdRig::MatrixdRig;

    // Starts matrixd with a config that names the matrix, sets poll to the given value, labels
    // inputs 1 and 3 and output B, and listens for Videohub clients on this rig's port; any extra
    // [videohub] lines are appended verbatim after listen. It returns once both the answering line
    // and the listening line have been seen, so the switcher is already answering when clients
    // connect.
    bool start(const QByteArray& videohub = {}, const QByteArray& poll = "0")
    {
        // A zero port fails the start without launching matrixd.
        return port != 0 &&
               startConfigured("name = Hall matrix\npoll = " + poll +
                                   "\n[inputs]\n1 = Blu-ray\n3 = Laptop\n[outputs]\n"
                                   "B = Projector\n[videohub]\nlisten = 127.0.0.1:" +
                                   QByteArray::number(port) + "\n" + videohub,
                               {kSwitcherAnswering, QStringLiteral("videohub: listening")},
                               {QStringLiteral("--trace")});
    }

    // A client that has read the whole greeting.
    std::unique_ptr<VideohubClient> client()
    {
        // Null when the connection or the greeting fails, so each caller checks the pointer with
        // QVERIFY before using it.
        auto c = std::make_unique<VideohubClient>();
        if (!c->connectTo(port) || !c->waitForGreeting())
            return nullptr;
        return c;
    }

    // Picked once per rig, so the config's listen line, every client() and floodWithoutReading all
    // use the same port.
    int port = freeLoopbackPort();
};

// Items must each end in "\n" so the extra newline closes the block: routingBlock("1 2\n") gives
// "VIDEO OUTPUT ROUTING:\n1 2\n\n".
QByteArray routingBlock(const QByteArray& items)
{
    return "VIDEO OUTPUT ROUTING:\n" + items + "\n";
}

// A client that never reads, with a small receive window, asking for the device block over and
// over: what matrixd answers piles up on its side. True once matrixd has cut it off.
bool floodWithoutReading(int port)
{
    // A raw socket rather than VideohubClient, so nothing on this side ever reads.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int window = 4096;
    // Bounds each blocking send to two seconds; a send that times out also returns -1 and ends the
    // loop.
    const timeval wait{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Stays false when connect fails, so an unreachable port reads as not cut off.
    bool cut = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        QByteArray requests;
        // Each request is 18 bytes, so the buffer holds 3641 of them (65538 bytes); up to 200
        // rounds are sent.
        while (requests.size() < 64 * 1024)
            requests += "VIDEOHUB DEVICE:\n\n";
        // Far more answers than the bound and both kernels hold.
        for (int round = 0; round < 200 && !cut; ++round)
            cut = ::send(fd, requests.constData(), std::size_t(requests.size()), MSG_NOSIGNAL) < 0;
    }
    ::close(fd);
    return cut;
}

} // namespace

// Each test builds its own Rig, so every matrixd, simulator and port is fresh.
class TestVideohub : public QObject {
    Q_OBJECT

private slots:
    void greeting_isTheSwitcherAndRequestsAreAnsweredInTheirOrder()
    {
        // Routes "2413" put inputs 2, 4, 1, 3 on outputs A to D, which the zero-based routing
        // block below shows as "0 1", "1 3", "2 0", "3 2".
        Rig rig({"--routes", "2413", kSimUnpaced});
        QVERIFY(rig.start());
        auto client = rig.client();
        QVERIFY(client);
        QCOMPARE(client->headers(),
                 (QStringList{"PROTOCOL PREAMBLE:", kDevice, "INPUT LABELS:", "OUTPUT LABELS:",
                              "VIDEO OUTPUT LOCKS:", kRouting, "CONFIGURATION:", "END PRELUDE:"}));
        const auto& blocks = client->blocks;
        QCOMPARE(blocks[0].items.size(), 1);
        // The preamble carries only the protocol version, and only its major part is fixed.
        QVERIFY(blocks[0].items[0].startsWith("Version: 2."));
        const QStringList device = blocks[1].items;
        QCOMPARE(device.size(), 9);
        QCOMPARE(device[0], "Device present: true");
        // "Model name: " is 12 characters, so the size check requires a non-empty model.
        QVERIFY(device[1].startsWith("Model name: ") && device[1].size() > 12);
        QCOMPARE(device[2], "Friendly name: Hall matrix");
        QVERIFY2(QRegularExpression("^Unique ID: [0-9A-F]{12}$").match(device[3]).hasMatch(),
                 qPrintable(device[3]));
        QCOMPARE(device.mid(4), (QStringList{"Video inputs: 4", "Video processing units: 0",
                                             "Video outputs: 4", "Video monitoring outputs: 0",
                                             "Serial ports: 0"}));
        // Labels are zero-based; inputs and outputs without a name in the config get a generic
        // "Input n" or "Output X" label.
        QCOMPARE(blocks[2].items, (QStringList{"0 Blu-ray", "1 Input 2", "2 Laptop", "3 Input 4"}));
        QCOMPARE(blocks[3].items,
                 (QStringList{"0 Output A", "1 Projector", "2 Output C", "3 Output D"}));
        // Every output is shown unlocked.
        QCOMPARE(blocks[4].items, (QStringList{"0 U", "1 U", "2 U", "3 U"}));
        QCOMPARE(blocks[5].items, (QStringList{"0 1", "1 3", "2 0", "3 2"}));
        QCOMPARE(blocks[6].items, QStringList{"Take Mode: false"});
        QVERIFY(blocks[7].items.isEmpty());
        // LF only, and the whole greeting in one read: one write on matrixd's side.
        QVERIFY(!client->raw.contains('\r'));
        QCOMPARE(client->reads.size(), 1);

        // Several blocks in one write, CR LF or LF, answered one by one in order; a label or
        // lock change is refused and followed by the block as it stands.
        const qsizetype from = client->blocks.size();
        // Five requests give eight blocks: PING gives ACK; the empty OUTPUT LABELS query gives ACK
        // plus the block; the lock change gives NAK plus the block; the unknown header gives NAK;
        // the label change gives NAK plus the block.
        QVERIFY(client->send("PING:\r\n\r\nOUTPUT LABELS:\r\n\r\nVIDEO OUTPUT LOCKS:\n0 L\n\n"
                             "WHAT IS THIS:\n\nINPUT LABELS:\n0 DVD\n\n"));
        QVERIFY(client->waitForBlocks(from + 8));
        QCOMPARE(client->headers(from), (QStringList{"ACK", "ACK", "OUTPUT LABELS:", "NAK",
                                                     "VIDEO OUTPUT LOCKS:", "NAK", "NAK",
                                                     "INPUT LABELS:"}));
        // The blocks sent again match the greeting's, so the refused changes altered nothing.
        QCOMPARE(client->blocks[from + 2].items, blocks[3].items);
        QCOMPARE(client->blocks[from + 4].items, blocks[4].items);
        QCOMPARE(client->blocks[from + 7].items, blocks[2].items);
        QVERIFY(!client->raw.contains('\r'));
        // None of these requests puts a frame on the line: only the start-up status query is
        // there.
        QCOMPARE(rig.sim.framesReceived(), QList<QByteArray>{kStatusQuery});
        QVERIFY(rig.daemon->waitFor("videohub: 127.0.0.1:", 4)); // connected, three refusals
    }

    void route_isAckedPutOnTheLineAndToldToEveryClient()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto x = rig.client();
        auto y = rig.client();
        QVERIFY(x && y);
        const qsizetype xFrom = x->blocks.size();
        const qsizetype yFrom = y->blocks.size();

        // Zero-based "1 2" is output B from input 3, the frame inputIndex(2, 3) and the log line
        // "route B <- 3".
        QVERIFY(x->send(routingBlock("1 2\n")));
        // The asker gets ACK and the routing block; the other client gets only the routing block.
        QVERIFY(x->waitForBlocks(xFrom + 2) && y->waitForBlocks(yFrom + 1));
        QCOMPARE(x->headers(xFrom), (QStringList{"ACK", kRouting}));
        QCOMPARE(x->blocks.last().items, QStringList{"1 2"});
        QCOMPARE(y->blocks.last().items, QStringList{"1 2"});
        // mid(1) skips the status query sent at start.
        QCOMPARE(rig.sim.framesReceived().mid(1), QList<QByteArray>{buttonFrame(inputIndex(2, 3))});
        QVERIFY(rig.daemon->waitFor(QStringLiteral("videohub: 127.0.0.1:%1: route B <- 3")
                                        .arg(x->socket().localPort())));

        // A button with several actions: blocks back to back, one of two routes.
        QVERIFY(x->send(routingBlock("2 3\n") + routingBlock("3 3\n0 1\n")));
        // After the two blocks, C and D show input 4 and A shows input 2, in the zero-based form
        // {0:1, 2:3, 3:3}, with B still 1:2 from the first route.
        QVERIFY(y->waitFor([&] { return y->routing == QMap<int, int>{{0, 1}, {1, 2}, {2, 3}, {3, 3}}; }));
        QCOMPARE(x->headers(xFrom + 2).mid(0, 2), (QStringList{"ACK", "ACK"}));
        // Five frames: the status query, the first route and the three from these blocks, in block
        // order.
        QVERIFY(rig.sim.waitForFrames(5));
        QCOMPARE(rig.sim.framesReceived().mid(2),
                 (QList<QByteArray>{buttonFrame(inputIndex(3, 4)), buttonFrame(inputIndex(4, 4)),
                                    buttonFrame(inputIndex(1, 2))}));
        // Each update names only what changed.
        for (const auto& block : y->blocksNamed(kRouting, yFrom))
            QCOMPARE(block.items.size(), 1);
    }

    void unconfirmedRoute_showsTheAskerTheRealRoutingAndNobodyElseAnything()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto asker = rig.client();
        auto other = rig.client();
        QVERIFY(asker && other);
        // Powered off, and with no poll to notice: the route goes out and is never confirmed.
        QVERIFY(rig.sim.control("power 4500", "power off"));
        const qsizetype from = asker->blocks.size();
        const qsizetype otherFrom = other->blocks.size();
        QVERIFY(asker->send(routingBlock("1 2\n")));
        QVERIFY(asker->waitForBlocks(from + 2));
        QCOMPARE(asker->headers(from), (QStringList{"ACK", kRouting}));
        // The asker is shown output B as it really stands, input 1, not the input 3 it asked for.
        QCOMPARE(asker->blocks.last().items, QStringList{"1 0"});
        QVERIFY(rig.daemon->waitFor("route B <- 3 failed: no reply within 500 ms"));
        // The other client's next block is the ACK to its own PING, so no routing block was sent
        // to it in between.
        QVERIFY(other->send("PING:\n\n"));
        QVERIFY(other->waitForBlocks(otherFrom + 1));
        QCOMPARE(other->headers(otherFrom), QStringList{"ACK"});
    }

    void invalidRoutes_nakAndNothingOnTheLine()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto client = rig.client();
        QVERIFY(client);
        // Items are refused for an output or input past the four, one field or three, letters, a
        // negative number, and a valid item followed by a bad one, which refuses the whole block.
        const QList<QByteArray> invalid = {"4 0\n", "0 4\n", "0\n", "a b\n", "0 1 2\n", "-1 0\n",
                                           "0 1\n5 5\n"};
        const qsizetype from = client->blocks.size();
        for (const QByteArray& items : invalid)
            QVERIFY(client->send(routingBlock(items)));
        QVERIFY(client->waitForBlocks(from + invalid.size()));
        QCOMPARE(client->headers(from), QStringList(invalid.size(), "NAK"));
        // The PING's answer comes after every NAK, so the log count below is taken only once all
        // blocks have been handled.
        QVERIFY(client->send("PING:\n\n"));
        QVERIFY(client->waitForBlocks(from + invalid.size() + 1));
        QVERIFY(rig.daemon->waitFor("refused VIDEO OUTPUT ROUTING:", int(invalid.size())));
        QCOMPARE(rig.daemon->count("refused VIDEO OUTPUT ROUTING:"), invalid.size());
        // A refused block puts nothing on the line, not even the valid "0 1" that came before "5
        // 5".
        QCOMPARE(rig.sim.framesReceived(), QList<QByteArray>{kStatusQuery});
    }

    void silentFrontPanelChange_reachesEveryClientWithinAPoll()
    {
        Rig rig;
        // poll = 1 so that a silent change on the switcher is found by polling rather than by a
        // reply.
        QVERIFY(rig.start({}, "1"));
        auto x = rig.client();
        auto y = rig.client();
        QVERIFY(x && y);
        const qsizetype from = x->blocks.size();
        // "silent" changes C to input 2 without the switcher telling anyone; only the poll can
        // find it, so both clients get up to 2500 ms.
        QVERIFY(rig.sim.control("front C 2 silent", "front panel"));
        QVERIFY(x->waitFor([&] { return x->blocks.size() > from; }, 2500));
        QVERIFY(y->waitFor([&] { return y->routing.value(2) == 1; }, 2500));
        QCOMPARE(x->headers(from), QStringList{kRouting});
        QCOMPARE(x->blocks.last().items, QStringList{"2 1"});
    }

    void unplugAndReplug_deviceAbsentThenPresentWithTheRoutingReadAgain()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto client = rig.client();
        QVERIFY(client);
        QVERIFY(rig.sim.control("unplug", "unplugged"));
        QVERIFY(client->waitFor([&] { return client->devicePresent == false; }));
        // Still every count: clients take a missing one as 12.
        QVERIFY(client->blocksNamed(kDevice).last().items.contains("Video outputs: 4"));

        const qsizetype from = client->blocks.size();
        // While the switcher is not answering, a route is refused at once rather than queued.
        QVERIFY(client->send(routingBlock("0 3\n")));
        QVERIFY(client->waitForBlocks(from + 1));
        QCOMPARE(client->headers(from), QStringList{"NAK"});
        QVERIFY(rig.daemon->waitFor("route A <- 4: the switcher is not answering"));
        // A client connecting during the outage is greeted with the device absent.
        auto late = rig.client();
        QVERIFY(late);
        QCOMPARE(late->devicePresent, false);

        // Changed while unplugged, so B's new input only shows if the routing is read again after
        // replug.
        QVERIFY(rig.sim.control("front B 4 silent", "front panel"));
        QVERIFY(rig.sim.control("replug", "replugged"));
        QVERIFY(client->waitFor([&] { return client->devicePresent == true; }, 5000));
        QVERIFY(client->waitFor([&] { return client->routing.value(1) == 3; }));
        QVERIFY(late->waitFor([&] { return late->routing == QMap<int, int>{{0, 0}, {1, 3}, {2, 0}, {3, 0}}; }));
        // The refused route A <- 4 never reached the line, even after the switcher came back.
        QCOMPARE(rig.sim.framesReceived().count(buttonFrame(inputIndex(1, 4))), 0);
    }

    void hostileClients_areClosedAndOnlyThey()
    {
        Rig rig;
        QVERIFY(rig.start());
        auto keeper = rig.client();
        QVERIFY(keeper);
        // Each case gets its own client, which should receive one NAK and then be closed.
        const QList<QByteArray> hostile = {
            QByteArray(1100, 'A') + "\n",                          // a line too long
            QByteArray(5000, 'A'),                                 // ... that never ends
            routingBlock(QByteArray("0 0\n").repeated(65)),        // too many items
            "PING:\n\x01\n\n",                                     // a control character
            "INPUT LABELS:\n0 \xff\xfe\n\n",                       // not UTF-8
        };
        for (const QByteArray& bytes : hostile) {
            auto client = rig.client();
            QVERIFY(client);
            const qsizetype from = client->blocks.size();
            QVERIFY(client->send(bytes));
            QVERIFY(client->waitForClose());
            QCOMPARE(client->headers(from), QStringList{"NAK"});
        }
        // One closing log line per hostile client.
        QVERIFY(rig.daemon->waitFor(": closed: it sent ", int(hostile.size())));
        QVERIFY(floodWithoutReading(rig.port));
        QVERIFY(rig.daemon->waitFor(": closed: it does not read"));

        // The well-behaved client connected before all this is still served, and none of the
        // hostile input reached the line.
        QVERIFY(keeper->isConnected());
        const qsizetype from = keeper->blocks.size();
        QVERIFY(keeper->send("PING:\n\n"));
        QVERIFY(keeper->waitForBlocks(from + 1));
        QCOMPARE(keeper->headers(from), QStringList{"ACK"});
        QCOMPARE(rig.sim.framesReceived(), QList<QByteArray>{kStatusQuery});
    }

    void allowListAndMaxClients_refuseAtOnceWithOneLogLine()
    {
        {
            Rig rig;
            QVERIFY(rig.start("allow = 127.0.0.2, 10.0.0.0/8\n"));
            VideohubClient stranger;
            QVERIFY(stranger.connectTo(rig.port));
            const quint16 from = stranger.socket().localPort();
            QVERIFY(stranger.waitForClose());
            QVERIFY(stranger.raw.isEmpty());
            QVERIFY(rig.daemon->waitFor(QStringLiteral("videohub: 127.0.0.1:%1: refused: not in allow")
                                            .arg(from)));
        }
        Rig rig;
        // With max_clients = 2, a third connection is refused without a greeting until one of the
        // first two leaves.
        QVERIFY(rig.start("allow = 127.0.0.0/8\nmax_clients = 2\n"));
        auto first = rig.client();
        auto second = rig.client();
        QVERIFY(first && second);
        VideohubClient third;
        QVERIFY(third.connectTo(rig.port));
        QVERIFY(third.waitForClose());
        QVERIFY(third.raw.isEmpty());
        QVERIFY(rig.daemon->waitFor("refused: 2 clients already (max_clients)"));
        // After the disconnected line, the freed slot takes a new client.
        first.reset();
        QVERIFY(rig.daemon->waitFor("disconnected"));
        QVERIFY(rig.client());
    }

    void listenAddressTaken_exitTwoWithTheKeysLine()
    {
        ScratchDirectory dir;
        QTcpServer holder;
        // The holder keeps the port bound, so matrixd's listen on it must fail.
        QVERIFY(holder.listen(QHostAddress::LocalHost));
        const QString config = dir.path() + "/hall.conf";
        // A port that is not there: the line is never reached.
        scratch::writeFile(config, "[switcher]\nport = " + dir.path().toUtf8() +
                                       "/COM1\n[videohub]\nlisten = 127.0.0.1:" +
                                       QByteArray::number(holder.serverPort()) + "\n");
        DaemonProcess daemon({"--config", config});
        QCOMPARE(daemon.waitForExit(), 2);
        const QString out = daemon.output();
        QVERIFY2(out.startsWith("matrixd: " + config + ":4: [videohub] cannot listen on 127.0.0.1:") &&
                     out.count('\n') == 1,
                 qPrintable(out));
    }
};

QTEST_MAIN(TestVideohub)
#include "tst_videohub.moc"
