#include "measures.h"

#include "mqtt/mqttclient.h"
#include "rig.h"
#include "support/freeport.h"
#include "switcher/commandframe.h"
#include "switcher/replies.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Unit = Figure::Unit;

namespace {

const QString kBase = QStringLiteral("matrix/matrix"); // matrixd's default id
const QString kSetTopic = kBase + QStringLiteral("/output/B/set");
const QString kStateTopic = kBase + QStringLiteral("/output/B");
const QString kRoutesTopic = kBase + QStringLiteral("/routes");
const QString kAvailabilityTopic = kBase + QStringLiteral("/availability");
const QString kEchoTopic = QStringLiteral("matrix-bench/echo");

const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");

// The broker with a configuration of its own: loopback only, nothing kept on disk.
QString startBroker(Tool& broker, const QTemporaryDir& dir, int port, bool noDelay)
{
    QString config = QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\n"
                                    "persistence false\nlog_dest stderr\nlog_type error\n"
                                    "log_type warning\nlog_type notice\nlog_type information\n"
                                    "connection_messages false\nset_tcp_nodelay %2\n")
                         .arg(port)
                         .arg(noDelay ? QStringLiteral("true") : QStringLiteral("false"));
    // As root it would switch to the user "mosquitto", who cannot read this directory.
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    QFile file(dir.filePath(QStringLiteral("mosquitto.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) != config.toUtf8().size())
        return QStringLiteral("cannot write the broker's configuration");
    file.close();
    if (!broker.start(kMosquitto, {QStringLiteral("-c"), file.fileName()}))
        return QStringLiteral("%1 did not start").arg(kMosquitto);
    if (!waitUntil([&] { return broker.log().contains(QStringLiteral(" running")); }, 5s))
        return QStringLiteral("the broker did not come up: %1").arg(broker.tail());
    return {};
}

// This side's client: the last payload and arrival time of every topic it follows, and a
// callback at each arrival so a measurement can stop its event loop at once.
class Follower {
public:
    explicit Follower(int port) : client_(settings(port))
    {
        QObject::connect(&client_, &MqttClient::connected, &client_, [this] {
            for (const QString& topic : {kStateTopic, kRoutesTopic, kAvailabilityTopic, kEchoTopic})
                client_.subscribe(topic);
        });
        QObject::connect(&client_, &MqttClient::messageReceived, &client_,
                         [this](const QString& topic, const QByteArray& payload, bool) {
                             last_[topic] = {payload, Clock::now(), true};
                             if (arrived)
                                 arrived(topic, payload);
                         });
        client_.start();
    }

    struct Arrival {
        QByteArray payload;
        Clock::time_point at;
        bool seen = false;
    };
    Arrival last(const QString& topic) const { return last_.value(topic); }
    void forget() { last_.clear(); }
    bool publish(const QString& topic, const QByteArray& payload)
    {
        return client_.publish(topic, payload, false);
    }
    bool isConnected() const { return client_.isConnected(); }

    std::function<void(const QString&, const QByteArray&)> arrived;

private:
    static MqttSettings settings(int port)
    {
        MqttSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.clientId = QStringLiteral("matrix-bench");
        return s;
    }

    MqttClient client_;
    QHash<QString, Arrival> last_;
};

// One set-up's rounds: a set over MQTT to the line, the reply to the state published.
struct SetAndState {
    QString error;
    Summary setToLine;       // ms, the set's publish call to the whole frame readable on the line
    Summary replyToState;    // ms, the reply's first byte written to output/B received
    Summary replyToRoutes;   // ms, the same to routes received, the burst's second message
    Summary timerAlone;      // ms, a 30 ms precise single-shot timer in this event loop
    Summary brokerRoundTrip; // ms, a publish of this side's to its own subscription
    Summary writeSpan;       // ms, the paced reply's first byte to its last
    int wrongFrames = 0;     // no frame, or not the one the set asks for
    int timeouts = 0;        // the state did not follow within 2 s
    int failures = 0;        // commands matrixd logged as failed or not confirmed
};

// The first rounds wake code paths that are cold, on all three sides; not counted.
constexpr int kWarmup = 3;

// matrixd on a broker of its own, its line a pseudo-terminal on which this side plays the
// switcher, and this side's client setting output B and following its state. `brokerNoDelay` is
// the broker's set_tcp_nodelay.
SetAndState setAndState(const QString& matrixdPath, int rounds, bool brokerNoDelay)
{
    SetAndState r;
    QTemporaryDir dir;
    const int port = freeLoopbackPort();
    if (!dir.isValid() || port == 0) {
        r.error = QStringLiteral("no temporary directory or no free loopback port");
        return r;
    }
    // Torn down in reverse: matrixd first, so it leaves the broker cleanly.
    Tool broker(dir.filePath(QStringLiteral("mosquitto.log")));
    r.error = startBroker(broker, dir, port, brokerNoDelay);
    if (!r.error.isEmpty())
        return r;
    Follower follower(port);
    if (!waitUntil([&] { return follower.isConnected(); }, 5s)) {
        r.error = QStringLiteral("the bench's client did not connect to the broker");
        return r;
    }
    DaemonOnLine daemon(
        matrixdPath, {QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(port)}, false);
    if (!daemon.ok()) {
        r.error = daemon.error();
        return r;
    }
    PseudoTerminal& line = daemon.line();
    if (!waitUntil(
            [&] {
                return follower.last(kAvailabilityTopic).payload == "online" &&
                       follower.last(kStateTopic).payload == "Input 1";
            },
            5s)) {
        r.error = QStringLiteral("matrixd did not publish the switcher online: %1")
                      .arg(daemon.daemon().tail());
        return r;
    }

    QEventLoop loop;
    std::function<bool()> waitingFor;
    follower.arrived = [&](const QString&, const QByteArray&) {
        if (waitingFor && waitingFor())
            loop.quit();
    };
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Runs the loop until `done` holds; false after two seconds.
    auto await = [&](std::function<bool()> done) {
        waitingFor = std::move(done);
        if (!waitingFor()) {
            timeout.start(2s);
            loop.exec();
            timeout.stop();
        }
        const bool ok = waitingFor();
        waitingFor = nullptr;
        return ok;
    };

    std::vector<double> toLine, toState, toRoutes, timer, roundTrip, writeSpan;
    for (int n = 0; n < rounds + kWarmup; ++n) {
        const bool counted = n >= kWarmup;
        // 2, 3, 4, 1, 2, ...: every set changes output B.
        const int input = (n + 1) % 4 + 1;
        const QByteArray state = QByteArrayLiteral("Input ") + QByteArray::number(input);
        const CommandFrame frame = buttonCommandFrame(inputButtonIndex(2, input));
        follower.forget();

        // 7a: nothing else on matrixd's line; the publish is written to the socket at once.
        const auto publishAt = Clock::now();
        const bool sent = follower.publish(kSetTopic, QByteArray::number(input));
        const auto frameAt = frameOnLine(line, frame, sent);
        if (!frameAt) {
            r.wrongFrames += counted ? 1 : 0;
            continue;
        }

        // 7b: the switcher confirms at 9600 baud.
        Clock::time_point first;
        Clock::time_point last;
        std::thread switcher([&] {
            first = Clock::now();
            last = writePaced(line, reply::route(2, input));
        });
        const bool followed = await([&] {
            return follower.last(kStateTopic).payload == state && follower.last(kRoutesTopic).seen;
        });
        switcher.join();

        // Baselines in the same conditions: the broker's round trip, and the settle timer.
        const auto echoAt = Clock::now();
        const bool echoed = follower.publish(kEchoTopic, QByteArray::number(n)) &&
                            await([&] { return follower.last(kEchoTopic).seen; });
        const double timerMs = settleTimerAloneMs();
        // Anything late from this round arrives before the next.
        runEventLoopFor(10ms);

        if (!counted)
            continue;
        if (!followed) {
            ++r.timeouts;
            continue;
        }
        toLine.push_back(msBetween(publishAt, *frameAt));
        toState.push_back(msBetween(first, follower.last(kStateTopic).at));
        toRoutes.push_back(msBetween(first, follower.last(kRoutesTopic).at));
        writeSpan.push_back(msBetween(first, last));
        timer.push_back(timerMs);
        if (echoed)
            roundTrip.push_back(msBetween(echoAt, follower.last(kEchoTopic).at));
    }
    follower.arrived = nullptr;
    r.failures = daemon.daemon().failuresLogged();
    r.setToLine = summarize(toLine);
    r.replyToState = summarize(toState);
    r.replyToRoutes = summarize(toRoutes);
    r.timerAlone = summarize(timer);
    r.brokerRoundTrip = summarize(roundTrip);
    r.writeSpan = summarize(writeSpan);
    if (toState.empty())
        r.error = QStringLiteral("no round completed (%1 wrong frames, %2 timeouts): %3")
                      .arg(r.wrongFrames)
                      .arg(r.timeouts)
                      .arg(daemon.daemon().tail());
    return r;
}

} // namespace

Findings mqttSetAndState(const Settings& s)
{
    if (!QFileInfo(kMosquitto).isExecutable())
        return Findings::failed(
            QStringLiteral("no broker: %1 is not installed (apt-get install mosquitto)")
                .arg(kMosquitto));
    // The run's load moves a lot over its minutes; these rows take a few seconds of it.
    const QString load = loadAverage();
    const SetAndState m = setAndState(s.matrixd, s.mqttRounds, true);
    if (!m.error.isEmpty())
        return Findings::failed(m.error);
    Findings f;
    f.add(spread("7a", "MQTT set to the line, idle: publish to frame readable", m.setToLine,
                 below(5, "< 5 ms median")));
    f.add(spread("7b", "Reply to MQTT state: first paced byte to output/B received", m.replyToState,
                 below(35, "< 35 ms median"))
              .missing(m.timeouts, "timeouts"));
    f.add(single("7c", "Reply to MQTT state after the 30 ms settle: 7b - 7d, medians", Unit::Ms,
                 m.replyToState.median - m.timerAlone.median, below(5, "< 5 ms")));
    f.add(spread("7d", "Baseline: a 30 ms precise timer alone, start to timeout", m.timerAlone,
                 baseline()));
    f.add(spread("7e", "Baseline: the broker's round trip, publish to own subscription",
                 m.brokerRoundTrip, baseline()));
    f.note(QStringLiteral("7a-e: matrixd --poll 0 --mqtt on mosquitto with set_tcp_nodelay true; "
                          "%1 rounds after %2 not counted. Medians: reply's first byte to routes "
                          "received (the burst's second message) %3; the 3 paced reply bytes took "
                          "%4; max of 7a %5, of 7b %6. Wrong or missing frames %7, state not "
                          "followed within 2 s %8, commands matrixd logged as failed %9. Load "
                          "average when they started: %10.")
               .arg(s.mqttRounds)
               .arg(kWarmup)
               .arg(formatMs(m.replyToRoutes.median), formatMs(m.writeSpan.median),
                    formatMs(m.setToLine.max), formatMs(m.replyToState.max))
               .arg(m.wrongFrames)
               .arg(m.timeouts)
               .arg(m.failures)
               .arg(load));

    progress(QStringLiteral("7f the same with the broker's default set_tcp_nodelay false"));
    const SetAndState nagle = setAndState(s.matrixd, s.mqttRounds, false);
    if (!nagle.error.isEmpty()) {
        f.add(failure("7f", "Broker with set_tcp_nodelay false", nagle.error));
        return f;
    }
    f.add(spread("7f", "Broker's default set_tcp_nodelay false: reply to routes",
                 nagle.replyToRoutes, baseline()));
    f.note(QStringLiteral("7f: a second set-up, its broker at mosquitto's default set_tcp_nodelay "
                          "false, otherwise as 7a-e. Medians: routes %1 later than with true; to "
                          "output/B (the burst's first message) %2, set to line %3, broker round "
                          "trip %4; state not followed within 2 s %5.")
               .arg(formatMs(nagle.replyToRoutes.median - m.replyToRoutes.median),
                    formatMs(nagle.replyToState.median), formatMs(nagle.setToLine.median),
                    formatMs(nagle.brokerRoundTrip.median))
               .arg(nagle.timeouts));
    return f;
}
