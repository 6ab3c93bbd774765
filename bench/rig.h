#pragma once

#include "findings.h"
#include "support/matrixdrig.h"
#include "support/proctimes.h"

#include "posix/pseudoterminal.h"
#include "serial/qtserialcontrol.h"
#include "switcher/commandframe.h"
#include "windowrig.h"

#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// The first rounds of a measure wake code paths that are cold, on every side; not counted.
constexpr int kWarmupRounds = 3;

// A line on standard error that tells how far the run has come.
void progress(const QString& what);
// Each byte at its own moment on a 9600-baud clock, as a UART sends them: a late wake-up
// delays one byte, not every byte after it. Returns when the last byte was written.
Clock::time_point writePaced(PseudoTerminal& line, const QByteArray& bytes);
// VmRSS of a process in kB, from /proc; -1 when unreadable.
long residentKb(qint64 pid);
// Clock ticks over a span, in % of one core.
double corePercent(long long ticks, double seconds);
// The first three fields of /proc/loadavg.
QString loadAverage();
// The last lines of a log, for an error message.
QString tailOf(const QString& log);
// Commands matrixd logged as failed or not confirmed.
int failuresIn(const QString& log);
// Starts a child and waits for a line of `channel` that `isMark` picks: the milliseconds from
// the start, or nothing. `whileRunning` runs before it is stopped again.
std::optional<double> spawnUntilLine(QProcess& child, const QString& program,
                                     const QStringList& args, QProcess::ProcessChannel channel,
                                     const std::function<bool(const QByteArray&)>& isMark,
                                     const std::function<void()>& whileRunning,
                                     std::chrono::milliseconds timeout);

// Runs the event loop until `done` holds, checked after each `signal` of each of `senders` (after
// their own slots, connected before); false after two seconds.
template <typename Sender, typename Signal>
bool awaitAfter(const std::vector<Sender*>& senders, Signal signal,
                const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer::singleShot(std::chrono::seconds{2}, &loop, &QEventLoop::quit);
    for (Sender* sender : senders) {
        QObject::connect(sender, signal, &loop, [&] {
            if (done())
                loop.quit();
        });
    }
    loop.exec();
    return done();
}

// A process's resident memory over a long run of steps: after the first tenth of them (at most
// 1000), every 1000 with a line of progress, and at the end.
struct MemoryOverRun {
    MemoryOverRun(const char* id, const char* steps, int total)
        : id(id), steps(steps), total(total), firstAt(std::max(1, std::min(1000, total / 10)))
    {
    }
    // After `done` steps; true when it took a sample.
    bool sample(qint64 pid, int done);
    void end(qint64 pid) { maxKb = std::max(maxKb, lastKb = residentKb(pid)); }
    bool readable() const { return firstKb > 0 && lastKb > 0; }
    // The last sample, held to the largest, and the last over the first.
    void addRows(Findings& f, const std::array<const char*, 2>& ids, const QString& title,
                 const Figure::Goal& most, const Figure::Goal& flat) const;
    // For a note: the first sample and the largest.
    QString described() const;

    const char* id;
    const char* steps;
    int total;
    int firstAt;
    long firstKb = 0;
    long lastKb = 0;
    long maxKb = 0;
};

// Two serial ports joined as by a null-modem cable: COM1 and COM2 linked in a folder, each a
// pseudo-terminal whose bytes a thread of this process hands to the other at once.
class JoinedPorts {
public:
    explicit JoinedPorts(const QString& dir);
    ~JoinedPorts();
    JoinedPorts(const JoinedPorts&) = delete;
    JoinedPorts& operator=(const JoinedPorts&) = delete;

    bool ok() const { return running_; }

private:
    void relay();

    PseudoTerminal ends_[2];
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    bool running_ = false;
};

// The panel's window as the program builds it (real serial control, load(), show()), opened in
// `dir` whose COM1 someone else provides, or in a temporary directory whose COM1 links to a
// pseudo-terminal this side holds. The working directory is the window's while it lives.
class LiveWindow {
public:
    explicit LiveWindow(const QString& dir = {});
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    Form1& form() { return *form_; }
    PseudoTerminal& line() { return pty_; }
    SerialControl& serial() { return serial_; }
    int failureBoxes() const { return boxes_.shown; }

private:
    QTemporaryDir dir_;
    QString previousDir_;
    PseudoTerminal pty_;
    QtSerialControl serial_;
    CountingBoxes boxes_;
    std::unique_ptr<Form1> form_;
    QString error_;
};

// matrixd on a line whose switcher is this process: <dir>/line/COM1 links to a pseudo-terminal
// held here. The start-up status query is answered. With a share, <dir>/COM1, it waits for
// matrixd's settle wait to end and the share to be there.
class DaemonOnLine {
public:
    explicit DaemonOnLine(const QStringList& moreArguments = {}, bool share = true);

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    PseudoTerminal& line() { return line_; }
    QString dir() const { return dir_.path(); }
    QString sharePath() const { return dir_.filePath(QStringLiteral("COM1")); }
    DaemonProcess& daemon() { return *daemon_; }
    QString tail() { return tailOf(daemon_->output()); }

private:
    QTemporaryDir dir_;
    PseudoTerminal line_;
    std::unique_ptr<DaemonProcess> daemon_;
    QString error_;
};

// The test support's rig of matrixd on the simulator, as the bench starts it.
struct SimulatorRig : MatrixdRig {
    using MatrixdRig::MatrixdRig;
    // matrixd polling every `poll` seconds, with its share <dir>/COM1 and its log in a file; with
    // `answering`, waited for until it reaches the switcher. Why not, or nothing.
    QString startPolling(const QString& poll, const QStringList& moreArguments = {},
                         bool answering = false);

    Clock::time_point started; // matrixd's start
};

// Round n of a surface's rounds on matrixd's line: output B to an input that moves on by one each
// round (2, 3, 4, 1, 2, ...), so that every round changes it; the frame that asks for it, and the
// switcher's reply that confirms it.
struct RouteRound {
    explicit RouteRound(int n);
    int input;
    CommandFrame frame;
    QByteArray reply;
};

// Sends a command by `send` (false: it did not go) and reads its frame at the switcher's end of
// matrixd's line: the milliseconds from the send until it was there whole, or nothing when it was
// not sent, or no frame or another came; matrixd has then given up on the command and its line is
// idle again, a late frame dropped.
std::optional<double> toFrameOnLine(PseudoTerminal& line, const QByteArray& frame,
                                    const std::function<bool()>& send);

// The switcher's `reply`, paced from a thread of its own, while `await` runs this thread's event
// loop until whoever should hear of it has; then `more` (may be empty), a 30 ms precise timer
// alone in the same conditions, and 10 ms more, so nothing of the round is still on its way.
struct SwitcherAnswer {
    bool told = false;
    Clock::time_point first; // the first byte written
    Clock::time_point last;  // the last
    double timerMs = 0;      // the timer alone
};
SwitcherAnswer answerPaced(PseudoTerminal& line, const QByteArray& reply,
                           const std::function<bool()>& await,
                           const std::function<void()>& more = {});

// Each client's time from `first` to when it was told, into `times`; the spread from the first
// client told to the last.
double tallyClients(const std::vector<Clock::time_point>& toldAt, Clock::time_point first,
                    std::vector<double>& times);
