#include "measures.h"

#include "rig.h"
#include "support/brokerprocess.h"
#include "support/mqttrecorder.h"

#include <QFileInfo>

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

// matrixd on a broker of its own, its line a pseudo-terminal on which this side plays the
// switcher, and this side's client setting output B and following its state. `brokerNoDelay` is
// the broker's set_tcp_nodelay.
SetAndState setAndState(int rounds, bool brokerNoDelay)
{
    SetAndState r;
    // Torn down in reverse: matrixd first, so it leaves the broker cleanly.
    BrokerProcess broker;
    broker.setNoDelay(brokerNoDelay);
    if (!broker.start()) {
        r.error = QStringLiteral("the broker did not come up: %1").arg(tailOf(broker.log()));
        return r;
    }
    MqttRecorder follower(broker.port(),
                          {kStateTopic, kRoutesTopic, kAvailabilityTopic, kEchoTopic},
                          QStringLiteral("matrix-bench"));
    if (!follower.waitConnected()) {
        r.error = QStringLiteral("the bench's client did not connect to the broker");
        return r;
    }
    DaemonOnLine daemon(
        {QStringLiteral("--mqtt"), QStringLiteral("127.0.0.1:%1").arg(broker.port())}, false);
    if (!daemon.ok()) {
        r.error = daemon.error();
        return r;
    }
    PseudoTerminal& line = daemon.line();
    if (!waitUntil(
            [&] {
                return follower.payload(kAvailabilityTopic) == "online" &&
                       follower.payload(kStateTopic) == "Input 1";
            },
            5s)) {
        r.error =
            QStringLiteral("matrixd did not publish the switcher online: %1").arg(daemon.tail());
        return r;
    }
    const auto await = [&](const std::function<bool()>& done) {
        return awaitAfter(std::vector{&follower.client()}, &MqttClient::messageReceived, done);
    };

    std::vector<double> toLine, toState, toRoutes, timer, roundTrip, writeSpan;
    for (int n = 0; n < rounds + kWarmupRounds; ++n) {
        const bool counted = n >= kWarmupRounds;
        const RouteRound round(n);
        const QByteArray state = QByteArrayLiteral("Input ") + QByteArray::number(round.input);
        follower.clear();

        // 7a: nothing else on matrixd's line; the publish is written to the socket at once.
        const std::optional<double> ms = toFrameOnLine(line, round.frame, [&] {
            return follower.publish(kSetTopic, QByteArray::number(round.input));
        });
        if (!ms) {
            r.wrongFrames += counted ? 1 : 0;
            continue;
        }

        // 7b: the switcher confirms at 9600 baud. Then the baselines in the same conditions: the
        // broker's round trip, and the settle timer.
        Clock::time_point echoAt;
        bool echoed = false;
        const SwitcherAnswer answer = answerPaced(
            line, round.reply,
            [&] {
                return await([&] {
                    return follower.payload(kStateTopic) == state &&
                           follower.last(kRoutesTopic).has_value();
                });
            },
            [&] {
                echoAt = Clock::now();
                echoed = follower.publish(kEchoTopic, QByteArray::number(n)) &&
                         await([&] { return follower.last(kEchoTopic).has_value(); });
            });

        if (!counted)
            continue;
        if (!answer.told) {
            ++r.timeouts;
            continue;
        }
        toLine.push_back(*ms);
        toState.push_back(msBetween(answer.first, follower.last(kStateTopic)->at));
        toRoutes.push_back(msBetween(answer.first, follower.last(kRoutesTopic)->at));
        writeSpan.push_back(msBetween(answer.first, answer.last));
        timer.push_back(answer.timerMs);
        if (echoed)
            roundTrip.push_back(msBetween(echoAt, follower.last(kEchoTopic)->at));
    }
    r.failures = failuresIn(daemon.daemon().output());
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
                      .arg(daemon.tail());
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
    const SetAndState m = setAndState(s.mqttRounds, true);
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
               .arg(kWarmupRounds)
               .arg(formatMs(m.replyToRoutes.median), formatMs(m.writeSpan.median),
                    formatMs(m.setToLine.max), formatMs(m.replyToState.max))
               .arg(m.wrongFrames)
               .arg(m.timeouts)
               .arg(m.failures)
               .arg(load));

    progress(QStringLiteral("7f the same with the broker's default set_tcp_nodelay false"));
    const SetAndState nagle = setAndState(s.mqttRounds, false);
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
