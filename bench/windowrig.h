#pragma once

// The panel's window as the bench drives it, on any platform: its controls by name, the event
// loop run for a while, the routings a run asks for.

#include "link/messageboxes.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

class Form1;
class Lamp;
class MessageLog;
class ReplyIntake;
class SerialControl;
class QWidget;

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A failure box would be modal and block the run; here it is only counted.
class CountingBoxes : public MessageBoxes {
public:
    void show(const QString&, const QString&) override { ++shown; }
    int shown = 0;
};

// Calls back at the first paint event of the widget whose events it filters.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> painted) : painted_(std::move(painted)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> painted_;
};

// Runs a real event loop for this long.
void runEventLoopFor(std::chrono::milliseconds duration);
// Runs the event loop until `done` holds; false after the timeout.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// Processes events until the widget's window is exposed; false after the timeout.
bool waitExposed(QWidget& widget, std::chrono::milliseconds timeout = std::chrono::seconds{5});
// A 30 ms precise single-shot timer alone, the settle wait's kind, start to timeout: how late
// such a wait ends by itself in this event loop.
double settleTimerAloneMs();
// Output o (1..4) routed to an input that moves on by one every iteration, so every lamp
// the reply lights was dark before it.
std::array<int, 4> routingFor(int iteration);

// The window's controls by the names they were designed with, found once before a loop: the
// bench drives the window from outside, as the tests do.
using LampGrid = std::array<std::array<Lamp*, 4>, 4>; // [output - 1][input - 1]
LampGrid routingLamps(const QWidget& form);
// Whether every output's lamp of the input in `inputOfOutput` (1..4) is lit.
bool showsRouting(const LampGrid& lamps, const std::array<int, 4>& inputOfOutput);
Lamp* connectedLamp(const QWidget& form);
ReplyIntake* replyIntakeOf(const QWidget& form);
MessageLog* messageLogOf(const QWidget& form);

// Paced replies from the switcher's end to the lamps they light: what each took.
struct LampTally {
    std::vector<double> toLamps;       // ms, first byte written to lit
    std::vector<double> toNotice;      // ms, first byte to the port's first notification
    std::vector<double> noticeToLamps; // ms, from there: settle wait, decode, apply
    std::vector<double> writeSpans;    // ms, first to last byte written: the pacing itself
    int splits = 0;
    int timeouts = 0;
    // Left out: the writer itself took longer than the settle wait, which splits a reply on the
    // line whatever the panel does.
    int stalls = 0;
};
// Writes a reply paced on the switcher's end and tells when its first and last byte went out;
// false when it wrote nothing.
using PacedWriter = std::function<bool(Clock::time_point& first, Clock::time_point& last)>;
// One reply timed into `tally`: `ask` (may be empty) starts the exchange here, as a click does;
// `write` runs on a thread of its own meanwhile. Waits up to `timeout` for `lit`, checked right
// after each reply text is applied and every millisecond, then long enough for the rest of a
// split reply. False, and nothing counted, when `write` wrote nothing.
bool timeReplyToLamps(ReplyIntake& intake, SerialControl& serial, const std::function<void()>& ask,
                      const PacedWriter& write, const std::function<bool()>& lit,
                      std::chrono::milliseconds timeout, LampTally& tally);
