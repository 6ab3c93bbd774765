/*
 * Measures matrixd's web side in one run: it starts matrixd with --http on a free loopback port
 * while this side plays the switcher on a pseudo-terminal. In order it times PUT requests to their
 * frame on the line, switcher announcements to events at every WebSocket client, memory over
 * blocks of GET requests, throughput and p99 under wrk beside nginx serving the same JSON
 * statically, and a page timing script run by node. The WebSocket clients and the kept-alive
 * connection are closed before the load runs. A setup step that fails ends it with a failed
 * Findings; otherwise its rows and one note describe the run.
 */
#include "measures.h"

#include "rig.h"
#include "support/freeport.h"
#include "support/httpclient.h"
#include "switcher/replies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QWebSocket>

#include <unistd.h>

using namespace std::chrono_literals;
using Unit = Figure::Unit;

namespace {

// A whole HTTP answer in `bytes`: headers, then as many body bytes as they announce.
bool isWholeAnswer(const QByteArray& bytes)
{
    // Headers end at the first empty line; without one nothing is whole yet.
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    static const QRegularExpression length(QStringLiteral("\r\nContent-Length: ([0-9]+)\r\n"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Cut after the last header's CRLF so the pattern's closing CRLF can match it. An answer
    // without Content-Length never counts as whole. With the blank line at 100, 110 bytes and a
    // length of 6: 110 - 100 - 4 = 6, whole.
    const auto match = length.match(QString::fromLatin1(bytes.left(end + 2)));
    return match.hasMatch() && bytes.size() - end - 4 >= match.captured(1).toLongLong();
}

QByteArray request(const QByteArray& method, const QByteArray& path, int port,
                   const QByteArray& body = {})
{
    QByteArray text =
        method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // Only a request with a body gets Content-Type and Content-Length.
    if (!body.isEmpty())
        text +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    return text + "\r\n" + body;
}

// Sends one request on a kept-alive connection and waits for its whole answer.
bool exchange(RawConnection& connection, const QByteArray& bytes)
{
    // Cleared first so the test and status() see only this request's answer.
    connection.received.clear();
    // False on a failed send, on no whole answer within 5000 or on a status other than 200.
    return connection.send(bytes) &&
           connection.waitFor([](const QByteArray& got) { return isWholeAnswer(got); }, 5000) &&
           connection.status() == 200;
}

// wrk's figures of one load.
struct Load {
    double requestsPerSecond = 0;
    double p99Ms = 0;
    long errors = 0; // non-2xx answers and socket errors wrk counted
};

Load runWrk(const QString& url, int seconds, QString& error)
{
    QProcess wrk;
    // One thread and 32 connections for `seconds`; --latency makes wrk print the percentiles that
    // p99 reads.
    wrk.start(QStringLiteral("wrk"),
              {QStringLiteral("-t1"), QStringLiteral("-c32"), QStringLiteral("-d%1s").arg(seconds),
               QStringLiteral("--latency"), url});
    Load load;
    // Given 20 s beyond the run; a timeout or a nonzero exit leaves every figure 0 and fills
    // error.
    if (!wrk.waitForFinished((seconds + 20) * 1000) || wrk.exitCode() != 0) {
        error = QStringLiteral("wrk failed: %1")
                    .arg(QString::fromLocal8Bit(wrk.readAllStandardError()));
        return load;
    }
    const QString out = QString::fromLocal8Bit(wrk.readAllStandardOutput());
    static const QRegularExpression rate(QStringLiteral("Requests/sec:\\s+([0-9.]+)"));
    // wrk prints the 99% line in us, ms or s; 850.00us becomes 0.85 ms, 1.20s 1200 ms.
    static const QRegularExpression p99(QStringLiteral("\\n\\s+99%\\s+([0-9.]+)(us|ms|s)"));
    static const QRegularExpression bad(QStringLiteral("Non-2xx or 3xx responses: ([0-9]+)"));
    static const QRegularExpression socketErrors(QStringLiteral(
        "Socket errors: connect ([0-9]+), read ([0-9]+), write ([0-9]+), timeout ([0-9]+)"));
    const auto r = rate.match(out);
    const auto p = p99.match(out);
    // Rate and p99 are required; lines for bad answers or socket errors may be absent and then
    // count 0.
    if (!r.hasMatch() || !p.hasMatch()) {
        error = QStringLiteral("cannot read wrk's output: %1").arg(out.left(300));
        return load;
    }
    load.requestsPerSecond = r.captured(1).toDouble();
    const double scale = p.captured(2) == u"us" ? 0.001 : p.captured(2) == u"ms" ? 1 : 1000;
    load.p99Ms = p.captured(1).toDouble() * scale;
    if (const auto b = bad.match(out); b.hasMatch())
        load.errors += b.captured(1).toLong();
    // All four kinds of socket error are added into one count.
    if (const auto s = socketErrors.match(out); s.hasMatch())
        for (int i = 1; i <= 4; ++i)
            load.errors += s.captured(i).toLong();
    return load;
}

// Debian's nginx on its own configuration and port, one worker like matrixd's one thread,
// serving `json` as a static file.
QString startNginx(QProcess& nginx, const QDir& dir, int port, const QByteArray& json)
{
    if (!QFileInfo(QStringLiteral("/usr/sbin/nginx")).isExecutable())
        return QStringLiteral("no /usr/sbin/nginx (apt-get install nginx)");
    dir.mkpath(QStringLiteral("www"));
    QFile state(dir.filePath(QStringLiteral("www/state.json")));
    // A short write counts as a failure.
    if (!state.open(QIODevice::WriteOnly) || state.write(json) != json.size())
        return QStringLiteral("cannot write the static state");
    state.close();
    // Pid, logs and every temporary path lie under dir. "daemon off" keeps nginx in the foreground
    // as the started process, which terminate then reaches.
    QString config =
        QStringLiteral(
            "worker_processes 1;\ndaemon off;\npid %1/nginx.pid;\n"
            "error_log %1/nginx-error.log;\nevents { worker_connections 256; }\n"
            "http {\n  access_log off;\n  client_body_temp_path %1;\n"
            "  proxy_temp_path %1;\n  fastcgi_temp_path %1;\n  uwsgi_temp_path %1;\n"
            "  scgi_temp_path %1;\n"
            "  server {\n    listen 127.0.0.1:%2;\n    root %1/www;\n"
            "    location / { default_type application/json; add_header Cache-Control no-store; }\n"
            "  }\n}\n")
            .arg(dir.path())
            .arg(port);
    // nginx applies a user directive only when started as root, so it is added only then.
    if (::geteuid() == 0)
        config.prepend(QStringLiteral("user root;\n"));
    QFile file(dir.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return QStringLiteral("cannot write nginx's configuration");
    file.close();
    // Standard error is kept for the tail shown when nginx does not listen.
    nginx.setStandardOutputFile(QProcess::nullDevice());
    nginx.start(QStringLiteral("/usr/sbin/nginx"),
                {QStringLiteral("-p"), dir.path(), QStringLiteral("-e"),
                 dir.filePath(QStringLiteral("nginx-error.log")), QStringLiteral("-c"),
                 file.fileName()});
    if (!nginx.waitForStarted(5000))
        return QStringLiteral("nginx did not start");
    RawConnection probe;
    // Started is not enough: the port must accept a connection within 5 s.
    if (!waitUntil([&] { return probe.open(port); }, 5s))
        return QStringLiteral("nginx does not listen: %1")
            .arg(tailOf(QString::fromLocal8Bit(nginx.readAllStandardError())));
    // An empty string means nginx serves.
    return {};
}

} // namespace

Findings web(const Settings& s)
{
    // 0 means no free port was found.
    const int port = freeLoopbackPort();
    if (port == 0)
        return Findings::failed(QStringLiteral("no free loopback port"));
    // Taken before matrixd starts; the note reports it.
    const QString load = loadAverage();
    DaemonOnLine daemon({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port)},
                        false);
    if (!daemon.ok())
        return Findings::failed(daemon.error());
    PseudoTerminal& line = daemon.line();
    const qint64 pid = daemon.daemon().pid();
    RawConnection api;
    // First the connection, then /healthz must answer 200 with "answering":true, each within 5 s.
    if (!waitUntil([&] { return api.open(port); }, 5s) ||
        !waitUntil(
            [&] {
                return exchange(api, request("GET", "/healthz", port)) &&
                       api.received.contains("\"answering\":true");
            },
            5s))
        return Findings::failed(
            QStringLiteral("matrixd does not serve HTTP: %1").arg(daemon.tail()));
    // The start figure printed in the 8h title.
    const long startKb = residentKb(pid);

    // 8a: the request written whole, the line idle, to the frame readable at the switcher.
    int wrongFrames = 0;
    std::vector<double> toFrame;
    // The first kWarmupRounds rounds run but are not counted.
    for (int n = 0; n < s.httpRounds + kWarmupRounds; ++n) {
        const RouteRound round(n);
        api.received.clear();
        // The timing covers the PUT written by the callback up to the round's frame read on the
        // line; no time means the wrong frame.
        const std::optional<double> ms = toFrameOnLine(line, round.frame, [&] {
            api.send(request("PUT", "/api/v1/outputs/B", port,
                             "{\"input\":" + QByteArray::number(round.input) + '}'));
            return true;
        });
        if (!ms) {
            ++wrongFrames;
            continue;
        }
        // The switcher's reply lets matrixd answer the PUT; only rounds whose answer is 200 are
        // kept.
        writePaced(line, round.reply);
        api.waitFor([](const QByteArray& answer) { return isWholeAnswer(answer); }, 2000);
        if (n >= kWarmupRounds && api.status() == 200)
            toFrame.push_back(*ms);
        // A short gap keeps one round from running into the next.
        runEventLoopFor(5ms);
    }
    if (toFrame.empty())
        return Findings::failed(
            QStringLiteral("no PUT reached the line (%1 wrong frames)").arg(wrongFrames));

    // 8b: the switcher announces a change by itself; every client's event.
    std::vector<std::unique_ptr<QWebSocket>> clients;
    std::vector<Clock::time_point> heardAt(std::size_t(s.httpClients));
    std::vector<int> heard(std::size_t(s.httpClients), 0);
    // Each client's handler stamps its last message time and counts its messages by its index.
    for (int i = 0; i < s.httpClients; ++i) {
        auto client = std::make_unique<QWebSocket>();
        QObject::connect(client.get(), &QWebSocket::textMessageReceived, client.get(),
                         [&heardAt, &heard, i](const QString&) {
                             heardAt[std::size_t(i)] = Clock::now();
                             ++heard[std::size_t(i)];
                         });
        client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
        clients.push_back(std::move(client));
    }
    // Every client must have had at least one message, its state, within 10 s.
    if (!waitUntil(
            [&] { return std::all_of(heard.begin(), heard.end(), [](int h) { return h >= 1; }); },
            10s))
        return Findings::failed(
            QStringLiteral("not every WebSocket client got the state: %1").arg(daemon.tail()));
    const long withClientsKb = residentKb(pid);
    int missedEvents = 0;
    std::vector<double> toEvents, spreads, timer;
    for (int n = 0; n < s.httpRounds + kWarmupRounds; ++n) {
        // The counts before the round, so it ends only when every client has heard one more
        // message.
        const std::vector<int> before = heard;
        // The routed input alternates 2, 3, 2 and so on, so every round is a change to announce.
        const SwitcherAnswer answer = answerPaced(line, reply::route(1, n % 2 + 2), [&] {
            return waitUntil(
                [&] {
                    for (std::size_t i = 0; i < heard.size(); ++i)
                        if (heard[i] == before[i])
                            return false;
                    return true;
                },
                2s);
        });
        // Warm-up rounds still run, so the clients are already settled when counting starts.
        if (n < kWarmupRounds)
            continue;
        if (!answer.told) {
            ++missedEvents;
            continue;
        }
        // Its result is one round's spread, whose median the note reports as first client to last.
        spreads.push_back(tallyClients(heardAt, answer.first, toEvents));
        timer.push_back(answer.timerMs);
    }

    // 8h: memory with the clients connected, over two blocks of API requests.
    std::array<long, 2> afterKb{};
    // Two samples: after one block and after a second block of GETs, each of which must answer
    // 200.
    for (long& sample : afterKb) {
        for (int i = 0; i < s.requestsPerBlock; ++i) {
            if (!exchange(api, request("GET", "/api/v1/state", port)))
                return Findings::failed(
                    QStringLiteral("GET state failed after %1 requests").arg(i));
        }
        sample = residentKb(pid);
    }
    // The clients go before the load, so wrk does not compete with their events.
    clients.clear();

    // 8d-8e: the same load on matrixd and on nginx, one after the other.
    exchange(api, request("GET", "/api/v1/state", port));
    // The body after the headers of one last GET becomes nginx's static file, so both servers
    // serve the same JSON.
    const QByteArray json = api.received.mid(api.received.indexOf("\r\n\r\n") + 4);
    // Closed so only wrk's connections reach matrixd during the load.
    api.socket.abort();
    QString loadError;
    const Load matrixd = runWrk(QStringLiteral("http://127.0.0.1:%1/api/v1/state").arg(port),
                                s.wrkSeconds, loadError);
    Load nginx;
    // nginx is run only when matrixd's load worked; loadError keeps the first failure.
    if (loadError.isEmpty()) {
        QProcess server;
        const int nginxPort = freeLoopbackPort();
        loadError = startNginx(server, QDir(daemon.dir()), nginxPort, json);
        if (loadError.isEmpty())
            nginx = runWrk(QStringLiteral("http://127.0.0.1:%1/state.json").arg(nginxPort),
                           s.wrkSeconds, loadError);
        // Killed, its master would leave the worker behind.
        server.terminate();
        // Waits up to 3000 for nginx to go before the page timing.
        server.waitForFinished(3000);
    }

    // 8f-8g: the page in chromium, by the browser tests' own driver.
    QProcess page;
    page.start(QStringLiteral("node"),
               {QStringLiteral(MATRIX_PAGE_TIMING_SCRIPT),
                QStringLiteral("http://127.0.0.1:%1/").arg(port), QString::number(s.pageRuns)});
    const bool timed = page.waitForFinished(120'000) && page.exitCode() == 0;
    // Output that is not JSON gives an empty object, and so no loads.
    const QJsonObject timing = QJsonDocument::fromJson(page.readAllStandardOutput()).object();
    std::vector<double> loads;
    for (const QJsonValue& ms : timing.value(QStringLiteral("toStateMs")).toArray())
        loads.push_back(ms.toDouble());

    Findings f;
    const Summary putToFrame = summarize(toFrame);
    const Summary replyToEvents = summarize(toEvents);
    const Summary pageToState = summarize(loads);
    f.add(spread("8a", "PUT outputs/B to its frame readable on the idle line", putToFrame,
                 below(5, "< 5 ms median")));
    addBeyondSettle(f, {"8b", "8c"},
                    QStringLiteral("Announcement to event at each of %1 WebSockets: first byte to "
                                   "event")
                        .arg(s.httpClients),
                    QStringLiteral("State change to event at each client: 8b - the 30 ms timer "
                                   "alone (%1), medians"),
                    replyToEvents, summarize(timer), below(2, "< 2 ms median"), missedEvents,
                    "changes");
    if (!loadError.isEmpty()) {
        f.add(failure("8d", "GET state under wrk", loadError));
    } else {
        // matrixd's rate over nginx's: 12000 and 20000 give 0.60x, met. With no nginx rate the
        // ratio is 0 and the goal misses.
        f.add(single(
            "8d",
            QStringLiteral("GET state under wrk, 32 connections %1 s: matrixd %2/s, nginx "
                           "static %3/s")
                .arg(s.wrkSeconds)
                .arg(matrixd.requestsPerSecond, 0, 'f', 0)
                .arg(nginx.requestsPerSecond, 0, 'f', 0),
            Unit::Ratio,
            nginx.requestsPerSecond > 0 ? matrixd.requestsPerSecond / nginx.requestsPerSecond : 0,
            atLeast(0.5, ">= 0.5")));
        f.add(
            single("8e",
                   QStringLiteral("GET state under the same load: p99 latency, matrixd (nginx %1)")
                       .arg(formatMs(nginx.p99Ms)),
                   Unit::Ms, matrixd.p99Ms, below(10, "< 10 ms p99")));
    }
    if (!timed) {
        f.add(failure("8f", "The page in chromium",
                      QStringLiteral("the page timing failed: %1")
                          .arg(QString::fromLocal8Bit(page.readAllStandardError()).left(300))));
    } else {
        // Bytes print in units of 1000, matching the 60 000 limit.
        f.add(single("8f", "The page's files, bytes as sent", Unit::Bytes,
                     timing.value(QStringLiteral("bytes")).toDouble(), below(60'000, "< 60 KB")));
        f.add(spread("8g", "Navigation start to the state shown, chromium at 360 px", pageToState,
                     below(300, "< 300 ms median")));
    }
    // Held to the largest of the three later samples; the start figure is only printed. 30 * 1024
    // kB is 30 MB.
    const long most = std::max({withClientsKb, afterKb[0], afterKb[1]});
    Figure memory =
        single("8h",
               QStringLiteral("matrixd's memory with %1 WebSockets, after %2 and %3 requests: "
                              "%4, %5, %6 (at start %7)")
                   .arg(s.httpClients)
                   .arg(s.requestsPerBlock)
                   .arg(2 * s.requestsPerBlock)
                   .arg(formatMb(double(withClientsKb)), formatMb(double(afterKb[0])),
                        formatMb(double(afterKb[1])), formatMb(double(startKb))),
               Unit::Kb, double(most), below(30 * 1024, "< 30 MB, flat"));
    // Growth of more than 256 kB over the second block fails the row whatever its size: 20000 then
    // 20300 kB gives "not flat, 300 kB more".
    if (afterKb[1] > afterKb[0] + 256)
        memory.fault = QStringLiteral("not flat, %1 kB more after the second block")
                           .arg(afterKb[1] - afterKb[0]);
    f.add(memory);
    // Counts of wrong frames and unheard changes, wrk errors on both servers, the page loads and
    // the load average before the run.
    f.note(QStringLiteral("8a-h: matrixd --poll 0 --http on loopback, this side playing the "
                          "switcher on a pseudo-terminal; %1 rounds after 3 not counted; events "
                          "spread from the first client to the last %2 median; wrong frames %3, "
                          "changes not heard by every client %4; wrk -t1 -c32, errors matrixd %5, "
                          "nginx %6 (one worker, the JSON as a static file, on the same 2 cores as "
                          "wrk); page timing %7 loads in fresh contexts after one not counted. "
                          "Load average when they started: %8.")
               .arg(s.httpRounds)
               .arg(formatMs(summarize(spreads).median))
               .arg(wrongFrames)
               .arg(missedEvents)
               .arg(matrixd.errors)
               .arg(nginx.errors)
               .arg(pageToState.count)
               .arg(load));
    return f;
}
