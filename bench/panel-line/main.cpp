// matrix-bench-panel: the panel's window on COM1 (its COMPORT default) and the switcher's end on
// COM2, joined by the bench, timed in one process with one clock. The same program runs on Linux
// and, cross-built, under wine, so that matrix-bench sets the two side by side in one run. It
// prints its samples, one measure a line: "name value value ...", in milliseconds or counts.
//   matrix-bench-panel [--answers N] [--at-rest N] [--rest-seconds S]
//   matrix-bench-panel --first-paint    prints "painted" at the window's first paint event
#include "farend.h"
#include "serial/platformserialcontrol.h"
#include "serial/replyintake.h"
#include "switcher/commandframe.h"
#include "switcher/replies.h"
#include "window/form1.h"
#include "window/lamp.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kSwitcherPort = 2;
constexpr auto kWaitForLamps = 2s;
// Longer than the serial control's quick spell after a write or an arrival.
constexpr auto kRestBetween = 1200ms;

void print(const char* name, const std::vector<double>& values)
{
    std::printf("%s", name);
    for (const double v : values)
        std::printf(" %.3f", v);
    std::printf("\n");
    std::fflush(stdout);
}

int fail(const char* why)
{
    std::fprintf(stderr, "matrix-bench-panel: %s\n", why);
    return 1;
}

int intArgument(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int answers = intArgument(args, QStringLiteral("--answers"), 50);
    const int atRest = intArgument(args, QStringLiteral("--at-rest"), 10);
    const int restSeconds = intArgument(args, QStringLiteral("--rest-seconds"), 10);

    PlatformSerialControl serial;
    CountingBoxes boxes;
    Form1 form(serial, boxes);
    if (args.contains(QStringLiteral("--first-paint"))) {
        FirstPaint watch([] {
            std::printf("painted\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
        form.installEventFilter(&watch);
        form.load();
        form.show();
        return app.exec();
    }
    form.load();
    form.show();
    if (!waitExposed(form))
        return fail("the window was not exposed");
    if (!connectedLamp(form)->isLit())
        return fail("COM1 did not open");
    FarEnd far;
    if (!far.open(kSwitcherPort))
        return fail("COM2 did not open");
    ReplyIntake& intake = *replyIntakeOf(form);
    const LampGrid lamps = routingLamps(form);
    auto* statusButton = form.findChild<QPushButton*>(QStringLiteral("Command6"));
    if (!statusButton)
        return fail("no Status button");

    // The switcher's answer to Status, as an operator asks for it.
    constexpr int kWarmup = 3;
    LampTally warmup;
    LampTally answered;
    int wrongQueries = 0;
    for (int n = 0; n < answers + kWarmup; ++n) {
        const std::array<int, 4> want = routingFor(n);
        const QByteArray status = reply::status(knownRouting(want));
        const bool answeredIt = timeReplyToLamps(
            intake, serial, [statusButton] { statusButton->click(); },
            [&](Clock::time_point& first, Clock::time_point& last) {
                return far.read(statusQueryFrame().size(), kWaitForLamps) == statusQueryFrame() &&
                       far.writePaced(status, first, last);
            },
            [&] { return showsRouting(lamps, want); }, kWaitForLamps,
            n < kWarmup ? warmup : answered);
        wrongQueries += answeredIt ? 0 : 1;
    }
    // A change made on the switcher itself, reported while the panel has been quiet.
    LampTally rested;
    for (int n = 0; n < atRest; ++n) {
        runEventLoopFor(kRestBetween);
        const int input = routingFor(n + 1)[0];
        timeReplyToLamps(
            intake, serial, {},
            [&](Clock::time_point& first, Clock::time_point& last) {
                return far.writePaced(reply::route(1, input), first, last);
            },
            [&] { return lamps[0][std::size_t(input - 1)]->isLit(); }, kWaitForLamps, rested);
    }
    // The settle wait's kind of timer alone, start to timeout: what the platform adds to it.
    std::vector<double> timerAlone;
    for (int n = 0; n < 20; ++n)
        timerAlone.push_back(settleTimerAloneMs());
    print("settle-timer-alone", timerAlone);
    print("answer-to-lamps", answered.toLamps);
    print("answer-to-notice", answered.toNotice);
    print("answer-counts", {double(answered.splits), double(answered.timeouts),
                            double(answered.stalls), double(wrongQueries)});
    print("rest-to-lamps", rested.toLamps);
    print("rest-counts", {double(rested.splits), double(rested.timeouts), double(rested.stalls)});
    print("failure-boxes", {double(boxes.shown)});

    // At rest, for whoever measures this process's processor time from outside: with the port
    // open, once the serial control's quick spell after the last reply is over, then closed.
    const auto rest = [&](const char* what) {
        runEventLoopFor(kRestBetween);
        std::printf("resting %s\n", what);
        std::fflush(stdout);
        runEventLoopFor(std::chrono::seconds(restSeconds));
        std::printf("rested %s\n", what);
        std::fflush(stdout);
    };
    rest("open");
    auto* connect = form.findChild<QPushButton*>(QStringLiteral("Command7"));
    if (!connect)
        return fail("no Connect button");
    connect->click();
    if (serial.isOpen())
        return fail("Disconnect left COM1 open");
    rest("closed");
    return 0;
}
