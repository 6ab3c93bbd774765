// matrix-bench-panel: the panel's window on COM1 and the switcher's end on COM2, joined by the
// bench, timed in one process with one clock. The same program runs on Linux and, cross-built,
// under wine, so that matrix-bench sets the two side by side in one run. It prints its samples,
// one measure a line: "name value value ...", in milliseconds or counts.
//   matrix-bench-panel [--answers N] [--at-rest N] [--rest-seconds S]
//   matrix-bench-panel --first-paint    prints "painted" at the window's first paint event
#include "farend.h"
#include "serial/platformserialcontrol.h"
#include "serial/replyintake.h"
#include "switcher/commandframe.h"
#include "switcher/replies.h"
#include "switcher/wire.h"
#include "window/form1.h"
#include "window/lamp.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kPanelPort = 1;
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

struct Run {
    std::vector<double> toLamps;
    std::vector<double> toNotice;
    int splits = 0;
    int timeouts = 0;
    int stalls = 0;
    int wrongQueries = 0;
};

// One reply from the switcher's end, paced; `ask` starts the exchange (a click, or nothing for
// a change the switcher reports by itself). Waits until `lit` holds, as the Linux figure does:
// right after each reply text is applied, and every millisecond.
void exchange(ReplyIntake& intake, SerialControl& serial, FarEnd& far,
              const QByteArray& reply, const std::function<void()>& ask,
              const std::function<bool()>& lit, Run& run)
{
    int chunks = 0;
    bool done = false;
    bool notified = false;
    Clock::time_point litAt, notifiedAt, first, last;
    QEventLoop loop;
    const auto check = [&] {
        if (done || !lit())
            return;
        litAt = Clock::now();
        done = true;
        loop.quit();
    };
    const QMetaObject::Connection texts = QObject::connect(&intake, &ReplyIntake::replyText,
                                                           &loop, [&] {
                                                               ++chunks;
                                                               check();
                                                           });
    const QMetaObject::Connection notices =
        QObject::connect(&serial, &SerialControl::received, &loop, [&] {
            if (!notified)
                notifiedAt = Clock::now();
            notified = true;
        });
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1ms);
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QTimer::singleShot(kWaitForLamps, &loop, &QEventLoop::quit);

    const bool answers = bool(ask);
    bool wrongQuery = false;
    std::thread line([&] {
        if (answers && far.read(statusQueryFrame().size(), kWaitForLamps) != statusQueryFrame())
            wrongQuery = true;
        else
            far.writePaced(reply, first, last);
    });
    poll.start();
    if (answers)
        ask();
    loop.exec();
    line.join();
    QObject::disconnect(texts);
    // Long enough for the rest of a split reply to come in as a second text.
    QEventLoop settle;
    QTimer::singleShot(wire::kSettleWait + 10ms, &settle, &QEventLoop::quit);
    settle.exec();
    QObject::disconnect(notices);
    if (wrongQuery) {
        ++run.wrongQueries;
        return;
    }
    // A writer stalled past the settle wait split the reply on the line itself.
    if (last - first >= wire::kSettleWait) {
        ++run.stalls;
        return;
    }
    if (!done) {
        ++run.timeouts;
        return;
    }
    run.toLamps.push_back(msBetween(first, litAt));
    run.toNotice.push_back(msBetween(first, notifiedAt));
    if (chunks != 1)
        ++run.splits;
}

// Tells of the first paint event of the widget it watches.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !told_) {
            told_ = true;
            std::printf("painted\n");
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool told_ = false;
};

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
        FirstPaint watch;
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
    auto* status = form.findChild<QPushButton*>(QStringLiteral("Command6"));
    if (!status)
        return fail("no Status button");

    // The switcher's answer to Status, as an operator asks for it.
    constexpr int kWarmup = 3;
    Run warmup;
    Run answered;
    for (int n = 0; n < answers + kWarmup; ++n) {
        const std::array<int, 4> want = routingFor(n);
        Run& run = n < kWarmup ? warmup : answered;
        exchange(intake, serial, far, reply::status(knownRouting(want)),
                 [status] { status->click(); }, [&] { return showsRouting(lamps, want); }, run);
    }
    // A change made on the switcher itself, reported while the panel has been quiet.
    Run rested;
    for (int n = 0; n < atRest; ++n) {
        QEventLoop quiet;
        QTimer::singleShot(kRestBetween, &quiet, &QEventLoop::quit);
        quiet.exec();
        const int input = routingFor(n + 1)[0];
        exchange(intake, serial, far, reply::route(1, input), {},
                 [&] { return lamps[0][std::size_t(input - 1)]->isLit(); }, rested);
    }
    // The settle wait's kind of timer alone, start to timeout: what the platform adds to it.
    std::vector<double> timerAlone;
    for (int n = 0; n < 20; ++n) {
        QEventLoop wait;
        const auto start = Clock::now();
        QTimer::singleShot(wire::kSettleWait, Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
        timerAlone.push_back(msBetween(start, Clock::now()));
    }
    print("settle-timer-alone", timerAlone);
    print("answer-to-lamps", answered.toLamps);
    print("answer-to-notice", answered.toNotice);
    print("answer-counts", {double(answered.splits), double(answered.timeouts),
                            double(answered.stalls), double(answered.wrongQueries)});
    print("rest-to-lamps", rested.toLamps);
    print("rest-counts", {double(rested.splits), double(rested.timeouts), double(rested.stalls)});
    print("failure-boxes", {double(boxes.shown)});

    // At rest, for whoever measures this process's processor time from outside: with the port
    // open, once the serial control's quick spell after the last reply is over, then closed.
    const auto rest = [&](const char* what) {
        QEventLoop settleDown;
        QTimer::singleShot(kRestBetween, &settleDown, &QEventLoop::quit);
        settleDown.exec();
        std::printf("resting %s\n", what);
        std::fflush(stdout);
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(restSeconds), &idle, &QEventLoop::quit);
        idle.exec();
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
