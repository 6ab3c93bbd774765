/*
 * Measures the router control side of matrixd over loopback TCP: a daemon is started with a
 * videohub listener on a free port, several clients connect and the first one sends routing
 * blocks. Each round clears every client's received blocks, sends one routing item, and then waits
 * until all clients have read a block holding that item. videohubRoutes times the block onto the
 * switcher line and the paced reply back out to each client, leaving out warm-up rounds.
 * videohubMemory routes many times against the unpaced simulator and samples the daemon's resident
 * memory after each route. Both turn their samples into findings and a note.
 */
#include "measures.h"

#include "rig.h"
#include "support/freeport.h"
#include "support/videohubclient.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Unit = Figure::Unit;

namespace {

using Clients = std::vector<std::unique_ptr<VideohubClient>>;

// Header of the routing blocks both sent and awaited; toldAt compares it exactly with a read
// block's header.
const QString kRouting = QStringLiteral("VIDEO OUTPUT ROUTING:");

QStringList videohubArguments(int port)
{
    // The daemon listens on loopback only, at the port freeLoopbackPort found.
    return {QStringLiteral("--videohub"), QStringLiteral("127.0.0.1:%1").arg(port)};
}

QString connectClients(Clients& clients, int count, int port)
{
    // Stops at the first client that fails and returns its message; clients connected before it
    // stay in the vector. An empty string means all `count` connected.
    for (int n = 0; n < count; ++n) {
        auto client = std::make_unique<VideohubClient>();
        if (!client->connectTo(port) || !client->waitForGreeting())
            return QStringLiteral("client %1 of %2 got no greeting").arg(n + 1).arg(count);
        // The greeting's blocks are dropped so that toldAt later finds only blocks that came after
        // the connection was set up.
        client->blocks.clear();
        clients.push_back(std::move(client));
    }
    return {};
}

// "1 2": output B (1..4) on input 3 (1..4), as the protocol counts.
QString routeItem(int output, int input)
{
    return QStringLiteral("%1 %2").arg(output - 1).arg(input - 1);
}

QByteArray routingBlock(const QString& item)
{
    // A block is its header line, one item line and an empty line that ends it, e.g.
    // routingBlock("1 2") is the header, "\n1 2\n\n".
    return (kRouting + u'\n' + item + QStringLiteral("\n\n")).toUtf8();
}

// When the client read a routing block holding `item`, if it has.
std::optional<Clock::time_point> toldAt(const VideohubClient& client, const QString& item)
{
    // Returns the read time of the first block that holds `item` exactly; a later block with the
    // same item is not looked at.
    for (const VideohubClient::Block& block : client.blocks) {
        if (block.header == kRouting && block.items.contains(item))
            return block.at;
    }
    return std::nullopt;
}

// Runs the event loop until every client has read a routing block holding `item`; false after
// two seconds.
bool awaitEveryClient(Clients& clients, const QString& item)
{
    // Every client's socket is watched, so a readyRead on any of them checks the condition again
    // across all clients.
    std::vector<QTcpSocket*> sockets;
    for (const auto& client : clients)
        sockets.push_back(&client->socket());
    return awaitAfter(sockets, &QTcpSocket::readyRead, [&] {
        return std::all_of(clients.begin(), clients.end(),
                           [&](const auto& client) { return toldAt(*client, item).has_value(); });
    });
}

} // namespace

Findings videohubRoutes(const Settings& s)
{
    // A port of 0 means none was found, and the run ends before any daemon is started.
    const int port = freeLoopbackPort();
    if (port == 0)
        return Findings::failed(QStringLiteral("no free loopback port"));
    // Read before the daemon starts, so the load reported is the machine's load before this
    // measure.
    const QString load = loadAverage();
    DaemonOnLine daemon(videohubArguments(port));
    if (!daemon.ok())
        return Findings::failed(daemon.error());
    Clients clients;
    if (const QString error = connectClients(clients, s.videohubClients, port); !error.isEmpty())
        return Findings::failed(error);
    // The sender is also one of the clients waited for, so its own copy of the routing block
    // counts as "told".
    VideohubClient& asker = *clients.front();

    int wrongFrames = 0;
    int timeouts = 0;
    std::vector<double> toLine, toBlock, fanOuts, timer, writeSpan;
    // Warm-up rounds run first and are measured, but only rounds from kWarmupRounds on add to the
    // counts and figures.
    for (int n = 0; n < s.videohubRounds + kWarmupRounds; ++n) {
        const bool counted = n >= kWarmupRounds;
        const RouteRound round(n);
        // Only output 2 is routed here, to the input this round's RouteRound names.
        const QString item = routeItem(2, round.input);
        // Cleared each round so that a block from an earlier round with the same item cannot
        // satisfy this round's wait.
        for (const auto& client : clients)
            client->blocks.clear();
        // No value means the expected frame did not reach the line. The round is then skipped
        // before any reply, and it counts as a wrong frame only after warm-up.
        const std::optional<double> ms = toFrameOnLine(
            daemon.line(), round.frame, [&] { return asker.send(routingBlock(item)); });
        if (!ms) {
            wrongFrames += counted ? 1 : 0;
            continue;
        }
        // The paced reply is written while awaitEveryClient runs, so each client's routing block
        // is timed against the reply's bytes.
        const SwitcherAnswer answer = answerPaced(daemon.line(), round.reply,
                                                  [&] { return awaitEveryClient(clients, item); });
        // Pushed before the warm-up and timeout checks, so the timer summary covers every round
        // that got a frame.
        timer.push_back(answer.timerMs);
        if (!counted)
            continue;
        if (!answer.told) {
            ++timeouts;
            continue;
        }
        toLine.push_back(*ms);
        writeSpan.push_back(msBetween(answer.first, answer.last));
        std::vector<Clock::time_point> told;
        // toldAt is dereferenced without a check here; this holds only because the round was
        // already skipped at the `answer.told` test when it was false.
        for (const auto& client : clients)
            told.push_back(*toldAt(*client, item));
        // toBlock is filled only through tallyClients, so the emptiness test below catches the
        // case where no counted round got this far.
        fanOuts.push_back(tallyClients(told, answer.first, toBlock));
    }
    if (toBlock.empty())
        return Findings::failed(
            QStringLiteral("no round completed (%1 wrong frames, %2 timeouts): %3")
                .arg(wrongFrames)
                .arg(timeouts)
                .arg(daemon.tail()));
    Findings f;
    const Summary blockToLine = summarize(toLine);
    const Summary replyToBlock = summarize(toBlock);
    const Summary fanOut = summarize(fanOuts);
    const Summary written = summarize(writeSpan);
    // 8a passes when the median time from routing block to frame is below 2 ms.
    f.add(spread("8a", "Routing block to the line, idle: write to frame readable", blockToLine,
                 below(2, "< 2 ms median")));
    // The 30 ms timer summary goes in beside the reply summary, so that 8c can be given net of the
    // timer alone.
    addBeyondSettle(f, {"8b", "8c"},
                    QStringLiteral("Reply to the routing block at each of %1 clients: first paced "
                                   "byte to block read")
                        .arg(s.videohubClients),
                    QStringLiteral("Reply to the block after the 30 ms settle: 8b - a 30 ms timer "
                                   "alone (%1), medians"),
                    replyToBlock, summarize(timer), below(2, "within 2 ms"), timeouts, "timeouts");
    // The note gives the medians and maxima that are not figures of their own, the skip counts,
    // the failures in the daemon's log, and the load read at the start.
    f.note(QStringLiteral("8a-c: matrixd --poll 0 --videohub 127.0.0.1:PORT, %1 clients of this "
                          "side's on loopback, the first sending; %2 rounds after %3 not counted. "
                          "Medians: the first client's block to the last's %4 (max %5); the 3 "
                          "paced reply bytes took %6; max of 8a %7, of 8b %8. Wrong or missing "
                          "frames %9, rounds with a client not told within 2 s %10, commands "
                          "matrixd logged as failed %11. Load average when they started: %12.")
               .arg(s.videohubClients)
               .arg(s.videohubRounds)
               .arg(kWarmupRounds)
               .arg(formatMs(fanOut.median), formatMs(fanOut.max), formatMs(written.median),
                    formatMs(blockToLine.max), formatMs(replyToBlock.max))
               .arg(wrongFrames)
               .arg(timeouts)
               .arg(failuresIn(daemon.daemon().output()))
               .arg(load));
    return f;
}

Findings videohubMemory(const Settings& s)
{
    const int port = freeLoopbackPort();
    if (port == 0)
        return Findings::failed(QStringLiteral("no free loopback port"));
    // The switcher is the unpaced simulator, so the memory run is not slowed by line pacing.
    SimulatorRig rig({kSimUnpaced, QStringLiteral("--quiet")});
    if (const QString error = rig.startPolling(QStringLiteral("0"), videohubArguments(port), true);
        !error.isEmpty())
        return Findings::failed(error);
    DaemonProcess& daemon = *rig.daemon;
    Clients clients;
    if (const QString error = connectClients(clients, s.videohubClients, port); !error.isEmpty())
        return Findings::failed(error);
    VideohubClient& asker = *clients.front();
    // Sampled once after every route, with the route count as its position, and ended after the
    // loop.
    MemoryOverRun memory("8d", "routes", s.videohubRoutes);
    int refused = 0;
    const auto t0 = Clock::now();
    for (int n = 0; n < s.videohubRoutes; ++n) {
        // Each output in turn, each time on the input after the one it has: every route
        // changes the state, and every client is told.
        const int output = n % 4 + 1;
        // Output cycles 1..4 while the input moves on by one every four routes: n = 0 gives output
        // 1 on input 2, n = 3 output 4 on input 2, n = 4 output 1 on input 3, n = 15 output 4 on
        // input 1.
        const int input = (n / 4 + 1) % 4 + 1;
        const QString item = routeItem(output, input);
        for (const auto& client : clients)
            client->blocks.clear();
        // The checks short-circuit: a failed send skips the wait. A route counts as refused when
        // the send fails, when a client is not told within the wait, or when the asker's blocks
        // hold NAK.
        if (!asker.send(routingBlock(item)) || !awaitEveryClient(clients, item) ||
            asker.blocks.contains(QStringLiteral("NAK")))
            ++refused;
        memory.sample(daemon.pid(), n + 1);
    }
    // The time includes the memory sampling done after each route.
    const double seconds = msBetween(t0, Clock::now()) / 1000;
    memory.end(daemon.pid());
    // Without readable samples there is no figure, so the daemon's output tail is reported
    // instead.
    if (!memory.readable())
        return Findings::failed(
            QStringLiteral("matrixd's memory unreadable: %1").arg(tailOf(daemon.output())));
    Findings f;
    // The first row's bound is 20 * 1024 = 20480, shown as 20 MB. The second row's bound of 1.05
    // is a ratio, shown as flat.
    memory.addRows(f, {"8d", "8e"},
                   QStringLiteral("Resident memory of matrixd, %1 router control clients, after "
                                  "%L2 routes")
                       .arg(s.videohubClients)
                       .arg(s.videohubRoutes),
                   below(20 * 1024, "< 20 MB"), below(1.05, "< 1.05x (flat)"));
    f.note(QStringLiteral("8d-e: the simulator without pacing as the switcher; one client routes, "
                          "each route changing its output and waited for at every client: %L1 "
                          "routes in %2 s; %3; routes refused or not told to every client within "
                          "2 s: %4.")
               .arg(s.videohubRoutes)
               .arg(seconds, 0, 'f', 1)
               .arg(memory.described())
               .arg(refused));
    return f;
}
