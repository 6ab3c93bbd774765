/*
 * Helpers through which the bench drives the panel's window from outside, on the GUI thread.
 * Controls are found by their design names through findChild, and a missing one ends the process.
 * Waits run nested event loops, so queued signals and timers are served while the bench blocks.
 * timeReplyToLamps has a paced writer run on its own thread while a nested loop watches the reply
 * intake, the serial port's notification and a 1 ms poll. It then sorts the reply into the
 * LampTally as lit, split, stalled or timed out.
 */
#include "windowrig.h"

#include "serial/replyintake.h"
#include "serial/serialcontrol.h"
#include "switcher/wire.h"
#include "window/lamp.h"
#include "window/messagelog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <thread>

namespace {

// With an empty name, findChild matches any child of type T. A missing control stops the run with
// qFatal, so callers never get null.
template <typename T> T* control(const QWidget& form, const QString& name = {})
{
    T* found = form.findChild<T*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

} // namespace

LampGrid routingLamps(const QWidget& form)
{
    LampGrid lamps{};
    // The lamp of output o and input i is named "Shape" + (16 + o) + "_" + (i - 1): output 1,
    // input 1 is Shape17_0, and output 4, input 4 is Shape20_3.
    for (int output = 1; output <= 4; ++output) {
        for (int input = 1; input <= 4; ++input)
            lamps[std::size_t(output - 1)][std::size_t(input - 1)] =
                control<Lamp>(form, QStringLiteral("Shape%1_%2").arg(16 + output).arg(input - 1));
    }
    return lamps;
}

bool showsRouting(const LampGrid& lamps, const std::array<int, 4>& inputOfOutput)
{
    for (std::size_t o = 0; o < 4; ++o) {
        const int input = inputOfOutput[o];
        // An input outside 1..4 returns false before it is used as an index.
        if (input < 1 || input > 4 || !lamps[o][std::size_t(input - 1)]->isLit())
            return false;
    }
    return true;
}

Lamp* connectedLamp(const QWidget& form)
{
    return control<Lamp>(form, QStringLiteral("Shape15"));
}

ReplyIntake* replyIntakeOf(const QWidget& form)
{
    return control<ReplyIntake>(form);
}

MessageLog* messageLogOf(const QWidget& form)
{
    return control<MessageLog>(form);
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    // The callback is cleared after its call, so only the first paint fires it. The base filter's
    // result is returned, so the paint still reaches the widget.
    if (event->type() == QEvent::Paint && painted_) {
        painted_();
        painted_ = nullptr;
    }
    return QObject::eventFilter(watched, event);
}

double settleTimerAloneMs()
{
    QEventLoop wait;
    const auto start = Clock::now();
    // A precise timer of the settle wait's own length, so the result shows how late this event
    // loop ends such a wait by itself.
    QTimer::singleShot(wire::kSettleWait, Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();
    return msBetween(start, Clock::now());
}

void runEventLoopFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // done is checked before the deadline, so a condition met at the last slice still returns
    // true; it is checked about every 5 ms.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        runEventLoopFor(std::chrono::milliseconds{5});
    }
    return true;
}

bool waitExposed(QWidget& widget, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // windowHandle is null until the native window exists, so it is tested before isExposed.
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        // Short, so the moment of exposure is not blurred by the wait.
        std::this_thread::sleep_for(std::chrono::microseconds{100});
    }
    return true;
}

std::array<int, 4> routingFor(int iteration)
{
    std::array<int, 4> inputs{};
    // Each output is one input ahead of the one before, wrapping: iteration 0 gives {1,2,3,4}, 1
    // gives {2,3,4,1}, and 3 gives {4,1,2,3}.
    for (int o = 0; o < 4; ++o)
        inputs[std::size_t(o)] = (iteration + o) % 4 + 1;
    return inputs;
}

bool timeReplyToLamps(ReplyIntake& intake, SerialControl& serial, const std::function<void()>& ask,
                      const PacedWriter& write, const std::function<bool()>& lit,
                      std::chrono::milliseconds timeout, LampTally& tally)
{
    int chunks = 0;
    bool done = false;
    bool notified = false;
    Clock::time_point litAt, notifiedAt, first, last;
    QEventLoop loop;
    // litAt is taken once, at the first check that finds the lamps lit; later calls return at
    // once.
    const auto check = [&] {
        if (done || !lit())
            return;
        litAt = Clock::now();
        done = true;
        loop.quit();
    };
    // Right after each reply text is applied (the window's own slot was connected first)...
    QObject::connect(&intake, &ReplyIntake::replyText, &loop, [&] {
        ++chunks;
        check();
    });
    // The first receive notification of a reply starts the settle wait.
    QObject::connect(&serial, &SerialControl::received, &loop, [&] {
        if (!notified)
            notifiedAt = Clock::now();
        notified = true;
    });
    // ...and every millisecond, should the window ever apply a reply later than that.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(std::chrono::milliseconds{1});
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);

    bool wrote = false;
    poll.start();
    // The writer runs off the GUI thread so that the nested loop here stays free to receive and
    // apply the reply while the bytes go out.
    std::thread line([&] { wrote = write(first, last); });
    if (ask)
        ask();
    loop.exec();
    poll.stop();
    // Joined before `wrote`, `first` and `last` are read, since the thread writes them.
    line.join();
    // Long enough for the rest of a split reply to come in as a second text.
    runEventLoopFor(wire::kSettleWait + std::chrono::milliseconds{10});
    if (!wrote)
        return false;
    tally.writeSpans.push_back(msBetween(first, last));
    // A stalled write is recorded in writeSpans only; it adds no split, timeout or latency sample.
    if (last - first >= wire::kSettleWait) {
        ++tally.stalls;
        return true;
    }
    // A split reply may light only some of the lamps: it counts whether they lit or not.
    if (chunks != 1)
        ++tally.splits;
    if (!done) {
        ++tally.timeouts;
        return true;
    }
    tally.toLamps.push_back(msBetween(first, litAt));
    tally.toNotice.push_back(msBetween(first, notifiedAt));
    tally.noticeToLamps.push_back(msBetween(notifiedAt, litAt));
    return true;
}
