#pragma once

#include "support/proctimes.h"

#include "posix/pseudoterminal.h"
#include "serial/qtserialcontrol.h"
#include "windowrig.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

// A line on standard error that tells how far the run has come.
void progress(const QString& what);
// Each byte at its own moment on a 9600-baud clock, as a UART sends them: a late wake-up
// delays one byte, not every byte after it. Returns when the last byte was written.
Clock::time_point writePaced(PseudoTerminal& line, const QByteArray& bytes);
// VmRSS of a process in kB, from /proc; -1 when unreadable.
long residentKb(qint64 pid);
long residentKbSelf();
// The first three fields of /proc/loadavg.
QString loadAverage();
// The frame of a command just sent, read at the switcher's end of matrixd's line: when it was
// there whole, or nothing when it was not sent, or no frame or another came; matrixd has then
// given up on the command and its line is idle again, a late frame dropped.
std::optional<Clock::time_point> frameOnLine(PseudoTerminal& line, const QByteArray& frame,
                                             bool sent);
// Starts a child and waits for a line of `channel` that `isMark` picks: the milliseconds from
// the start, or nothing. `whileRunning` runs before it is stopped again.
std::optional<double> spawnUntilLine(QProcess& child, const QString& program,
                                     const QStringList& args, QProcess::ProcessChannel channel,
                                     const std::function<bool(const QByteArray&)>& isMark,
                                     const std::function<void()>& whileRunning,
                                     std::chrono::milliseconds timeout);

// One of this build's tools as a child. What it logs goes to a file, quoted when it fails.
class Tool {
public:
    explicit Tool(QString logPath) : logPath_(std::move(logPath)) {}
    ~Tool() { stop(); }
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    // keepStdout: the caller reads standard output; otherwise it goes to the log too.
    bool start(const QString& program, const QStringList& args, bool keepStdout = false)
    {
        process_.setStandardErrorFile(logPath_);
        if (!keepStdout)
            process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, args);
        return process_.waitForStarted(5000);
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }
    QString log() const
    {
        QFile f(logPath_);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }
    // The last lines it logged, for an error message.
    QString tail() const
    {
        const QStringList lines = log().trimmed().split(u'\n');
        return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QStringLiteral(" / "));
    }
    // Commands matrixd logged as failed or not confirmed.
    int failuresLogged() const
    {
        const QString text = log();
        return int(text.count(QStringLiteral("not confirmed")) +
                   text.count(QStringLiteral(" failed: ")) + text.count(QStringLiteral("refused")));
    }

private:
    QString logPath_;
    QProcess process_;
};

// A process's resident memory over a long run of steps: after the first tenth of them (at most
// 1000), every 1000, and at the end.
struct MemoryOverRun {
    explicit MemoryOverRun(int steps) : firstAt(std::max(1, std::min(1000, steps / 10))) {}
    // After `done` steps; true when it took a sample.
    bool sample(qint64 pid, int done)
    {
        if (done == firstAt)
            maxKb = firstKb = residentKb(pid);
        if (done % 1000 != 0)
            return done == firstAt;
        maxKb = std::max(maxKb, residentKb(pid));
        return true;
    }
    void end(qint64 pid) { maxKb = std::max(maxKb, lastKb = residentKb(pid)); }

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
    explicit DaemonOnLine(const QString& matrixdPath, const QStringList& moreArguments = {},
                          bool share = true);

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    PseudoTerminal& line() { return line_; }
    QString dir() const { return dir_.path(); }
    QString sharePath() const { return dir_.filePath(QStringLiteral("COM1")); }
    Tool& daemon() { return daemon_; }

private:
    QTemporaryDir dir_;
    PseudoTerminal line_;
    Tool daemon_;
    QString error_;
};

// The simulator as the switcher on <dir>/line/COM1, ready once its link is there, and matrixd
// on it polling every `poll` seconds with its share <dir>/COM1.
class DaemonOnSimulator {
public:
    DaemonOnSimulator(const QString& simPath, const QStringList& simArguments, bool keepSimStdout,
                      const QString& matrixdPath, const QString& poll,
                      const QStringList& moreArguments = {});

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    Tool& sim() { return sim_; }
    Tool& daemon() { return daemon_; }
    Clock::time_point daemonStarted() const { return daemonStarted_; }

private:
    QTemporaryDir dir_;
    Tool sim_;
    Tool daemon_;
    Clock::time_point daemonStarted_;
    QString error_;
};
