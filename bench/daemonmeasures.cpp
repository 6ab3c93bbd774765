/*
 * Bench measures of the daemon, each giving Findings rows and notes, or a failed Findings when
 * setup or reading fails. For status replies, this side answers as the switcher, taking turns
 * between a panel window on its own line and one through the daemon's share, and compares the time
 * from the first reply byte to lit lamps. Command frames written to the share are timed to the
 * line, with the scheduler wait during the slowest ones. Resident memory and CPU are followed over
 * many polls, and CPU is measured while idling with a 5 s poll.
 */
#include "measures.h"

#include "rig.h"
#include "serial/replyintake.h"
#include "switcher/replies.h"
#include "switcher/wire.h"
#include "window/form1.h"

#include <QCoreApplication>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Unit = Figure::Unit;

namespace {

// How long a process has been runnable but waiting for a CPU, in ms; -1 when unreadable.
double runQueueWaitMs(qint64 pid)
{
    // The kernel's schedstat holds CPU time, run-queue wait and timeslices; the second field is in
    // nanoseconds, so "12 3500000 4" gives 3.5 ms.
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() < 2 ? -1 : double(fields[1].toLongLong()) / 1e6;
}

// One way to the switcher for 6a-6c: a window, the switcher's end of its line, what it timed.
struct Way {
    LiveWindow& window;
    PseudoTerminal& line;
    // Declared after window, so window is already set when these initializers read its form.
    LampGrid lamps = routingLamps(window.form());
    // Null when the form has no such button; the caller checks before use.
    QPushButton* status = window.form().findChild<QPushButton*>(QStringLiteral("Command6"));
    int next = 0; // iteration of this way, for the routing it answers
    LampTally warmup{};
    LampTally tally{};
    std::vector<double> pressToFrame{}; // click() to the whole query readable at the switcher
};

} // namespace

Findings replyThroughShare(const Settings& s)
{
    DaemonOnLine daemon;
    if (!daemon.ok())
        return Findings::failed(daemon.error());
    LiveWindow directWindow;
    if (!directWindow.ok())
        return Findings::failed(directWindow.error());
    LiveWindow shareWindow(daemon.dir());
    if (!shareWindow.ok())
        return Findings::failed(shareWindow.error());
    Way direct{directWindow, directWindow.line()};
    // The direct window talks to its own line, while the share window goes through the daemon,
    // whose line this side answers.
    Way share{shareWindow, daemon.line()};
    if (!direct.status || !share.status)
        return Findings::failed(QStringLiteral("no status button Command6"));
    runEventLoopFor(50ms);

    const QByteArray query = statusQueryFrame();
    // Even n drive the direct way and odd n the share, so each way gets shareIterations +
    // kWarmupRounds turns. Its first kWarmupRounds turns (n below 2 * kWarmupRounds) fill only
    // warmup.
    for (int n = 0; n < 2 * (s.shareIterations + kWarmupRounds); ++n) {
        Way& way = n % 2 == 0 ? direct : share;
        const bool counted = n / 2 >= kWarmupRounds;
        LampTally& tally = counted ? way.tally : way.warmup;
        // Each way counts its own iterations to pick the routing it answers, and want is what its
        // lamps must show.
        const std::array<int, 4> want = routingFor(way.next++);
        const QByteArray status = reply::status(knownRouting(want));
        Clock::time_point pressAt, frameAt;
        // The stalls so far, to tell afterwards whether this run stalled.
        const int stalls = tally.stalls;
        // The switcher reads the query whole, then answers at 9600 baud; 2 s for the lamps,
        // then long enough for the rest of a split reply, and for matrixd's own settle wait to
        // end, so its line is idle for the next press.
        const bool answered = timeReplyToLamps(
            *replyIntakeOf(way.window.form()), way.window.serial(),
            [&] {
                // The previous iteration's repaints do not belong to this one.
                QCoreApplication::processEvents();
                pressAt = Clock::now();
                way.status->click();
            },
            [&](Clock::time_point& first, Clock::time_point& last) {
                // Waits up to 1 s for the query's bytes; anything but the exact query fails the
                // run.
                const QByteArray frame = way.line.read(1s, query.size());
                frameAt = Clock::now();
                if (frame != query)
                    return false;
                first = Clock::now();
                // first is taken just before the paced write, so the lamp times start at the first
                // reply byte; last is when the final byte went out.
                last = writePaced(way.line, status);
                return true;
            },
            [&] { return showsRouting(way.lamps, want); }, 2s, tally);
        // Press-to-frame is kept only for counted runs that added no stall.
        if (!answered)
            ++tally.timeouts; // the query never came whole
        else if (counted && tally.stalls == stalls)
            way.pressToFrame.push_back(msBetween(pressAt, frameAt));
    }
    Findings f;
    const Summary viaShare = summarize(share.tally.toLamps);
    const Summary onLine = summarize(direct.tally.toLamps);
    f.add(spread("6a", "Through a share: first byte of paced status to 4 lamps lit", viaShare));
    f.add(spread("6b", "On the line directly, same method, turn about", onLine));
    // Share minus direct medians; the timeouts of both ways are reported as missing runs.
    f.add(single("6c", "Share - direct, medians of 6a and 6b", Unit::Ms,
                 viaShare.median - onLine.median, below(2, "within 2 ms"))
              .missing(share.tally.timeouts + direct.tally.timeouts, "timeouts"));
    const auto median = [](const std::vector<double>& v) { return formatMs(summarize(v).median); };
    f.note(QStringLiteral("6a-c: the panel's window presses Status, this side answers as the "
                          "switcher; %1 presses each way after %2 warm-up ones. Medians, direct / "
                          "share: press to the query whole at the switcher %3 / %4; first reply "
                          "byte to the window's first notification %5 / %6; split replies %7 / "
                          "%8; runs left out for a stalled writer %9 / %10.")
               .arg(s.shareIterations)
               .arg(kWarmupRounds)
               .arg(median(direct.pressToFrame), median(share.pressToFrame),
                    median(direct.tally.toNotice), median(share.tally.toNotice))
               .arg(direct.tally.splits)
               .arg(share.tally.splits)
               .arg(direct.tally.stalls)
               .arg(share.tally.stalls));
    return f;
}

Findings shareFrameToLine(const Settings& s)
{
    DaemonOnLine daemon;
    if (!daemon.ok())
        return Findings::failed(daemon.error());
    // Opened as a client would open it: read-write, non-blocking, with no controlling terminal.
    const int client = ::open(QFile::encodeName(daemon.sharePath()).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (client < 0)
        return Findings::failed(
            QStringLiteral("cannot open the share: %1").arg(qt_error_string(errno)));
    auto drain = [client] {
        char buffer[256];
        // The descriptor is non-blocking, so the loop ends once nothing is left to read.
        while (::read(client, buffer, sizeof buffer) > 0) {
        }
    };
    // matrixd notices the client by its open.
    runEventLoopFor(50ms);
    constexpr int kWarmup = 5;
    const qint64 pid = daemon.daemon().pid();
    const qint64 self = QCoreApplication::applicationPid(); // the thread that reads the line
    struct Sample {
        double ms;
        double waitMs;
        double selfWaitMs;
    };
    std::vector<Sample> samples;
    int wrongFrames = 0;
    for (int n = 0; n < s.shareFrames + kWarmup; ++n) {
        // Output cycles through 1..4 and input rotates each round: n 0 gives output 1 input 2, and
        // n 5 gives output 2 input 4.
        const int output = n % 4 + 1;
        const int input = (n / 4 + output) % 4 + 1;
        const CommandFrame frame = buttonCommandFrame(inputButtonIndex(output, input));
        // Bytes the share sent back since the last frame are removed before timing.
        drain();
        // Schedstat read before and after gives each process's run-queue wait during this frame.
        const double wait0 = runQueueWaitMs(pid);
        const double selfWait0 = runQueueWaitMs(self);
        const auto t0 = Clock::now();
        const ssize_t written = ::write(client, frame.constData(), std::size_t(frame.size()));
        const QByteArray got = daemon.line().read(500ms, frame.size());
        const auto t1 = Clock::now();
        const double wait1 = runQueueWaitMs(pid);
        const double selfWait1 = runQueueWaitMs(self);
        // A short write or altered bytes count as wrong; the first kWarmup frames are not sampled.
        if (written != frame.size() || got != frame)
            ++wrongFrames;
        else if (n >= kWarmup)
            samples.push_back({msBetween(t0, t1), wait1 - wait0, selfWait1 - selfWait0});
        // The switcher confirms, and matrixd's settle wait ends: the line is idle again.
        daemon.line().write(reply::route(output, input));
        runEventLoopFor(wire::kSettleWait + 15ms);
    }
    drain();
    ::close(client);
    runEventLoopFor(20ms);
    // Commands the daemon logged as not confirmed, over the whole run.
    const auto unconfirmed = daemon.daemon().output().count(QStringLiteral("not confirmed"));
    // Sorted by time, so the slowest tenth sits at the end.
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.ms < b.ms; });
    std::vector<double> all, slow, slowWait, slowSelfWait;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        all.push_back(samples[i].ms);
        // Takes the last max(1, size / 10) samples: 200 samples give the slowest 20, and 5 give
        // the slowest one.
        if (i >= samples.size() - std::max<std::size_t>(1, samples.size() / 10)) {
            slow.push_back(samples[i].ms);
            slowWait.push_back(samples[i].waitMs);
            slowSelfWait.push_back(samples[i].selfWaitMs);
        }
    }
    Findings f;
    const Summary toLine = summarize(all);
    f.add(spread("6d", "Share's frame to the line, line idle: write to readable", toLine,
                 below(2, "< 2 ms median")));
    f.note(QStringLiteral("6d: the slowest tenth of the frames took %1 median; during them matrixd "
                          "was runnable but waiting for a CPU %2 median, and this side, reading "
                          "the line, %3 (/proc/<pid>/schedstat).")
               .arg(formatMs(summarize(slow).median), formatMs(summarize(slowWait).median),
                    formatMs(summarize(slowSelfWait).median)));
    if (wrongFrames || unconfirmed)
        f.note(QStringLiteral("6d: %1 frames did not arrive whole, %2 commands not confirmed by "
                              "matrixd")
                   .arg(wrongFrames)
                   .arg(unconfirmed));
    return f;
}

Findings pollMemory(const Settings& s)
{
    // The simulator's traffic log counts the polls it answered; matrixd itself logs nothing
    // per poll, so the count costs it nothing.
    SimulatorRig rig({kSimUnpaced});
    if (const QString error = rig.startPolling(QStringLiteral("0.001")); !error.isEmpty())
        return Findings::failed(error);
    DaemonProcess& daemon = *rig.daemon;
    // A poll the simulator answered shows in its traffic log as " <- " and the status query in
    // spaced uppercase hex; only lines holding that are counted.
    const QByteArray mark = QByteArrayLiteral(" <- ") + statusQueryFrame().toHex(' ').toUpper();
    QProcess& out = rig.sim.process();
    MemoryOverRun memory("6e", "polls", s.polls);
    long firstTicks = 0;
    Clock::time_point firstTime;
    int count = 0;
    while (count < s.polls) {
        // No line within 2 s ends the measure as failed, with the tail of the daemon's output.
        if (!out.canReadLine() && !out.waitForReadyRead(2000))
            return Findings::failed(QStringLiteral("no poll for 2 s after %1: %2")
                                        .arg(count)
                                        .arg(tailOf(daemon.output())));
        while (count < s.polls && out.canReadLine()) {
            if (!out.readLine().contains(mark))
                continue;
            ++count;
            // CPU is timed from the poll at which memory samples at firstAt, so anything before
            // that is not in cpuPercent.
            if (memory.sample(daemon.pid(), count) && count == memory.firstAt) {
                firstTicks = cpuTicks(daemon.pid());
                firstTime = Clock::now();
            }
        }
    }
    memory.end(daemon.pid());
    const long lastTicks = cpuTicks(daemon.pid());
    const auto end = Clock::now();
    // seconds runs from the rig's start and gives the poll rate; span runs from the first sample
    // and gives the CPU figure, which is 0 when the span is not positive.
    const double seconds = msBetween(rig.started, end) / 1000;
    const double span = msBetween(firstTime, end) / 1000;
    const double cpuPercent = span > 0 ? corePercent(lastTicks - firstTicks, span) : 0;
    if (!memory.readable())
        return Findings::failed(QStringLiteral("matrixd's memory unreadable"));
    Findings f;
    // The limit 25 * 1024 is read as 25 MB, so the resident figures are in kB; 6f carries the
    // 1.05x limit.
    memory.addRows(
        f, {"6e", "6f"},
        QStringLiteral("Resident memory of matrixd after %L1 polls at full speed").arg(count),
        below(25 * 1024, "< 25 MB"), below(1.05, "< 1.05x"));
    f.note(QStringLiteral("6e-f: %L1 polls in %2 s (%3 a second); %4; matrixd's CPU meanwhile "
                          "%5 % of one core.")
               .arg(count)
               .arg(seconds, 0, 'f', 1)
               .arg(count / seconds, 0, 'f', 1)
               .arg(memory.described())
               .arg(cpuPercent, 0, 'f', 1));
    return f;
}

Findings idleCpu(const Settings& s)
{
    SimulatorRig rig({QStringLiteral("--quiet")});
    if (const QString error = rig.startPolling(QStringLiteral("5")); !error.isEmpty())
        return Findings::failed(error);
    DaemonProcess& daemon = *rig.daemon;
    // Start-up (loading, the line opened, the first status query answered) is not idling.
    runEventLoopFor(1500ms);
    // kSwitcherAnswering in the output shows that the daemon reached the simulator; without it,
    // the idle figure would mean nothing.
    if (!daemon.output().contains(kSwitcherAnswering))
        return Findings::failed(
            QStringLiteral("matrixd did not reach the switcher: %1").arg(tailOf(daemon.output())));
    const long ticks0 = cpuTicks(daemon.pid());
    const auto t0 = Clock::now();
    runEventLoopFor(s.idleSpan);
    const long ticks1 = cpuTicks(daemon.pid());
    const double seconds = msBetween(t0, Clock::now()) / 1000;
    const long residentKbThen = residentKb(daemon.pid());
    // A negative tick count means the CPU time could not be read.
    if (ticks0 < 0 || ticks1 < 0 || daemon.pid() == 0)
        return Findings::failed(
            QStringLiteral("matrixd's CPU time unreadable: %1").arg(tailOf(daemon.output())));
    const long ticks = ticks1 - ticks0;
    Findings f;
    // The ticks over the measured wall-clock seconds, as a percentage of one core.
    f.add(single(
        "6g",
        QStringLiteral("CPU of matrixd, poll every 5 s, idle, over %1 s").arg(seconds, 0, 'f', 0),
        Unit::CorePercent, corePercent(ticks, seconds), below(1, "negligible (< 1 %)")));
    // Clock ticks per second, so the raw count can be read as time.
    f.note(QStringLiteral("6g: %1 clock ticks of %2 a second; resident memory then %3.")
               .arg(ticks)
               .arg(::sysconf(_SC_CLK_TCK))
               .arg(formatMb(double(residentKbThen))));
    return f;
}
