/*
 * Bench helpers for measuring the panel and matrixd. They join two pseudo-terminals with a relay
 * thread, pace a switcher's bytes, and time frames and replies. They also read a process's memory
 * and load from /proc and start a child until it prints a marked line. LiveWindow and DaemonOnLine
 * set up the panel's window or matrixd on a pseudo-terminal in a temporary directory. They record
 * the first failing step in error_ instead of stopping, so callers check ok() before using them.
 * Several helpers run the event loop between steps so that queued work of a round finishes before
 * the next round.
 */
#include "rig.h"

#include "switcher/replies.h"
#include "switcher/wire.h"
#include "window/form1.h"
#include "window/lamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <poll.h>
#include <unistd.h>

JoinedPorts::JoinedPorts(const QString& dir)
{
    // The ends are linked as dir/COM1 and dir/COM2. On the first failure the constructor returns
    // with running_ false and no thread, which ok() reports.
    for (int i = 0; i < 2; ++i) {
        if (!ends_[i].open() || !ends_[i].linkAs(QStringLiteral("%1/COM%2").arg(dir).arg(i + 1)))
            return;
    }
    // The pipe's read end is relay's third poll entry. The destructor writes one byte to it to end
    // the thread.
    if (::pipe(stopPipe_) != 0)
        return;
    running_ = true;
    thread_ = std::thread([this] { relay(); });
}

JoinedPorts::~JoinedPorts()
{
    // The pipe is written and the thread joined only when the thread was started. Pipe ends that
    // were never created stay -1 and are skipped when closing.
    if (thread_.joinable()) {
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
        thread_.join();
    }
    for (const int fd : stopPipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void JoinedPorts::relay()
{
    pollfd fds[3] = {{ends_[0].masterFd(), POLLIN, 0},
                     {ends_[1].masterFd(), POLLIN, 0},
                     {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        // The timeout of -1 waits with no limit, and a failed poll, such as one interrupted by a
        // signal, is simply retried.
        if (::poll(fds, 3, -1) < 0)
            continue;
        // Any event on the stop pipe ends the relay before bytes waiting on the ports are passed
        // on.
        if (fds[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & POLLIN) {
                const QByteArray bytes = ends_[i].readAvailable();
                if (!bytes.isEmpty())
                    ends_[1 - i].write(bytes, std::chrono::microseconds{0});
            }
        }
    }
}

void progress(const QString& what)
{
    std::fprintf(stderr, "matrix-bench: %s\n", qPrintable(what));
}

Clock::time_point writePaced(PseudoTerminal& line, const QByteArray& bytes)
{
    // write spaces the bytes itself, so the time is taken after the last one is out.
    line.write(bytes, wire::kByteTime);
    return Clock::now();
}

std::optional<double> toFrameOnLine(PseudoTerminal& line, const QByteArray& frame,
                                    const std::function<bool()>& send)
{
    using namespace std::chrono_literals;
    // The start is taken before send, so the measure includes send's own time.
    const auto sentAt = Clock::now();
    const bool sent = send();
    const QByteArray got = line.read(500ms, frame.size());
    const auto at = Clock::now();
    if (sent && got == frame)
        return msBetween(sentAt, at);
    // After a failure, 600 ms of event loop lets matrixd give up on the command. The short read
    // then drains a late frame, so the next round starts on an idle line.
    runEventLoopFor(600ms);
    line.read(5ms, 4096);
    return std::nullopt;
}

// With input = (n + 1) % 4 + 1, n = 0 gives 2 and n = 3 gives 1, so consecutive rounds never
// repeat an input.
RouteRound::RouteRound(int n)
    : input((n + 1) % 4 + 1), frame(buttonCommandFrame(inputButtonIndex(2, input))),
      reply(reply::route(2, input))
{
}

SwitcherAnswer answerPaced(PseudoTerminal& line, const QByteArray& reply,
                           const std::function<bool()>& await, const std::function<void()>& more)
{
    SwitcherAnswer a;
    // The reply is written from its own thread while this thread runs await's event loop. Each
    // side writes different fields of a.
    std::thread switcher([&] {
        a.first = Clock::now();
        a.last = writePaced(line, reply);
    });
    a.told = await();
    // The join comes before more and the timer, so every byte of the reply has been written first.
    switcher.join();
    if (more)
        more();
    a.timerMs = settleTimerAloneMs();
    runEventLoopFor(std::chrono::milliseconds{10});
    return a;
}

double tallyClients(const std::vector<Clock::time_point>& toldAt, Clock::time_point first,
                    std::vector<double>& times)
{
    // The extremes make the first entry replace both bounds.
    Clock::time_point earliest = Clock::time_point::max();
    Clock::time_point latest = Clock::time_point::min();
    for (const Clock::time_point at : toldAt) {
        times.push_back(msBetween(first, at));
        earliest = std::min(earliest, at);
        latest = std::max(latest, at);
    }
    return msBetween(earliest, latest);
}

bool MemoryOverRun::sample(qint64 pid, int done)
{
    // At firstAt the first sample is taken and resets the maximum. With total 5000, firstAt is
    // 500, so samples fall at 500, 1000, 2000 and so on. Step 500 returns true even though it is
    // not a multiple of 1000.
    if (done == firstAt)
        maxKb = firstKb = residentKb(pid);
    if (done % 1000 != 0)
        return done == firstAt;
    maxKb = std::max(maxKb, residentKb(pid));
    progress(QStringLiteral("%1 %2 of %3 %4")
                 .arg(QString::fromLatin1(id))
                 .arg(done)
                 .arg(total)
                 .arg(QString::fromLatin1(steps)));
    return true;
}

void MemoryOverRun::addRows(Findings& f, const std::array<const char*, 2>& ids,
                            const QString& title, const Figure::Goal& most,
                            const Figure::Goal& flat) const
{
    // The ratio divides the last sample by the first, so 12000 kB over 10000 kB gives 1.2.
    f.add(single(ids[0], title, Figure::Unit::Kb, double(lastKb), most).heldTo(double(maxKb)));
    f.add(single(ids[1],
                 QStringLiteral("matrixd's memory, after %L1 / after %L2 %3")
                     .arg(total)
                     .arg(firstAt)
                     .arg(QString::fromLatin1(steps)),
                 Figure::Unit::Ratio, double(lastKb) / double(firstKb), flat));
}

QString MemoryOverRun::described() const
{
    return QStringLiteral("resident memory %1 after %L2 %3, %4 at most")
        .arg(formatMb(double(firstKb)))
        .arg(firstAt)
        .arg(QString::fromLatin1(steps), formatMb(double(maxKb)));
}

// A line such as "VmRSS:   12345 kB" loses its six-character label, is trimmed, and yields 12345
// from its first field.
long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double corePercent(long long ticks, double seconds)
{
    // Ticks are turned into seconds with the system's tick rate, so 250 ticks at 100 per second
    // over 10 s gives 25.
    return 100.0 * double(ticks) / double(::sysconf(_SC_CLK_TCK)) / seconds;
}

QString tailOf(const QString& log)
{
    const QStringList lines = log.trimmed().split(u'\n');
    // At most the last three lines are kept, and a shorter log keeps all of its lines.
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(QStringLiteral(" / "));
}

int failuresIn(const QString& log)
{
    // Every occurrence counts, so one line holding two markers counts twice.
    return int(log.count(QStringLiteral("not confirmed")) + log.count(QStringLiteral(" failed: ")) +
               log.count(QStringLiteral("refused")));
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    // The first three fields are the load averages, and "?" is returned when the file cannot be
    // read.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2)
                                       : QStringLiteral("?");
}

std::optional<double> spawnUntilLine(QProcess& child, const QString& program,
                                     const QStringList& args, QProcess::ProcessChannel channel,
                                     const std::function<bool(const QByteArray&)>& isMark,
                                     const std::function<void()>& whileRunning,
                                     std::chrono::milliseconds timeout)
{
    // The channel that is not watched goes to the null device, so its pipe cannot fill up and
    // block the child.
    if (channel == QProcess::StandardError)
        child.setStandardOutputFile(QProcess::nullDevice());
    else
        child.setStandardErrorFile(QProcess::nullDevice());
    child.setReadChannel(channel);
    const auto t0 = Clock::now();
    child.start(program, args);
    std::optional<double> ms;
    const auto deadline = t0 + timeout;
    // waitForReadyRead returns after at most 100 ms, so the deadline and the child's exit are
    // checked again regularly.
    while (!ms && Clock::now() < deadline && child.state() != QProcess::NotRunning) {
        if (!child.waitForReadyRead(100))
            continue;
        while (!ms && child.canReadLine()) {
            if (isMark(child.readLine()))
                ms = msBetween(t0, Clock::now());
        }
    }
    // whileRunning runs only after the mark was seen, while the child is still up.
    if (ms && whileRunning)
        whileRunning();
    // terminate asks the child to stop, and kill follows if it has not ended within 3 s.
    child.terminate();
    if (!child.waitForFinished(3000)) {
        child.kill();
        child.waitForFinished(3000);
    }
    return ms;
}

LiveWindow::LiveWindow(const QString& dir) : previousDir_(QDir::currentPath())
{
    const QString where = dir.isEmpty() ? dir_.path() : dir;
    // Changing the process's working directory makes the window's COM1 resolve inside where.
    if ((dir.isEmpty() && !dir_.isValid()) || !QDir::setCurrent(where)) {
        error_ = QStringLiteral("cannot enter %1").arg(where);
        return;
    }
    // A pseudo-terminal is opened and linked as COM1 only in the temporary directory. A given dir
    // must already provide COM1.
    if (dir.isEmpty() && (!pty_.open() || !pty_.linkAs(dir_.filePath(QStringLiteral("COM1"))))) {
        error_ = QStringLiteral("no pseudo-terminal");
        return;
    }
    form_ = std::make_unique<Form1>(serial_, boxes_);
    form_->load();
    form_->show();
    if (!waitExposed(*form_))
        error_ = QStringLiteral("window not exposed");
    else if (!connectedLamp(*form_)->isLit())
        error_ = QStringLiteral("COM1 in %1 did not open").arg(where);
}

LiveWindow::~LiveWindow()
{
    // The window is destroyed before the old working directory is restored.
    form_.reset();
    QDir::setCurrent(previousDir_);
}

DaemonOnLine::DaemonOnLine(const QStringList& moreArguments, bool share)
{
    using namespace std::chrono_literals;
    const QString lineLink = dir_.filePath(QStringLiteral("line/COM1"));
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("line"))) {
        error_ = QStringLiteral("no temporary directory");
        return;
    }
    if (!line_.open() || !line_.linkAs(lineLink)) {
        error_ = QStringLiteral("no pseudo-terminal");
        return;
    }
    QStringList arguments = {QStringLiteral("--port"), lineLink};
    if (share)
        arguments << QStringLiteral("--share") << sharePath();
    daemon_ = std::make_unique<DaemonProcess>(
        arguments + QStringList{QStringLiteral("--poll"), QStringLiteral("0")} + moreArguments,
        dir_.filePath(QStringLiteral("matrixd.log")));
    // matrixd's first output on its line must be the status query. The query is awaited for up to
    // 5 s and answered with every output on input 1.
    const QByteArray query = line_.read(5s, statusQueryFrame().size());
    if (query != statusQueryFrame()) {
        error_ = QStringLiteral("matrixd sent no status query at start-up: %1").arg(tail());
        return;
    }
    line_.write(reply::status({1, 1, 1, 1}));
    if (!share)
        return;
    // Past matrixd's settle wait: its line is idle again.
    runEventLoopFor(wire::kSettleWait + 70ms);
    if (daemon_->pid() == 0 || !QFileInfo(sharePath()).isSymLink())
        error_ = QStringLiteral("matrixd made no share: %1").arg(tail());
}

QString SimulatorRig::startPolling(const QString& poll, const QStringList& moreArguments,
                                   bool answering)
{
    // The log path is set first, so it is known even when the start fails.
    daemonLog = path(QStringLiteral("matrixd.log"));
    if (!simReady())
        return QStringLiteral("matrix-sim made no link: %1").arg(tailOf(sim.output()));
    // The start time is taken before start, so measures from it include matrixd's whole start-up.
    started = Clock::now();
    if (!start(QStringList{QStringLiteral("--port"), sim.link(), QStringLiteral("--share"),
                           path(QStringLiteral("COM1")), QStringLiteral("--poll"), poll} +
                   moreArguments,
               answering ? QStringList{kSwitcherAnswering} : QStringList{}))
        return QStringLiteral("matrixd did not reach the switcher: %1")
            .arg(tailOf(daemon->output()));
    // An empty string means matrixd started.
    return {};
}
