/*
 * Compares the panel built for Linux with its Windows build run under wine64. Each run uses COM1
 * and COM2, which this process joins in the ports directory. startupOf times each spawn until the
 * program prints "painted", and runPanelLine reads the program's stdout lines. Those lines give
 * named samples and counts, plus "resting"/"rested" markers around which the /proc CPU ticks are
 * read. underWine runs the start-up pair first, then the line runs, and turns both into findings
 * 9a–9h and a note. The wine start-up is skipped when the Linux one fails, and the line findings
 * need both line runs to succeed.
 */
#include "measures.h"

#include "rig.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

using Unit = Figure::Unit;

namespace {

// One run of matrix-bench-panel: the samples and counts it printed, by name, and the processor
// time it took at rest, with the port open and closed, in % of one core: the process, and
// wineserver under wine.
struct PanelLine {
    QString error;
    // Keyed by a line's first word; every further word on lines with that key is appended, so
    // repeated lines of one name add to one vector.
    QHash<QByteArray, std::vector<double>> printed;
    double restSeconds = 0;
    // Index 0 is measured with the port open and index 1 with it closed; -1 means not measured.
    // For a native run, wineserverCpu stays -1.
    std::array<double, 2> cpu{-1, -1};
    std::array<double, 2> wineserverCpu{-1, -1};

    // A name that was never printed gives the summary of an empty vector.
    Summary summary(const char* name) const { return summarize(printed.value(name)); }
    // Reads one position of a printed count line, e.g. "answer-counts 2 1 0 0" gives
    // count("answer-counts", 1) == 1; a missing name or position gives 0.
    int count(const char* name, std::size_t i) const
    {
        const std::vector<double> values = printed.value(name);
        return i < values.size() ? int(values[i]) : 0;
    }
};

// User and system time of every process whose command line holds `needle`, in clock ticks.
long long cpuTicksOf(const QString& needle, qint64 pid)
{
    // A known pid is read directly. Negative results from cpuTicks count as 0, here and in the
    // scan.
    if (pid > 0)
        return std::max(0L, cpuTicks(pid));
    long long ticks = 0;
    // Every directory in /proc is tried; ones whose cmdline cannot be opened add nothing. All
    // processes whose command line holds the needle are summed.
    for (const QString& p : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p));
        if (cmdline.open(QIODevice::ReadOnly) &&
            QString::fromLocal8Bit(cmdline.readAll()).contains(needle))
            ticks += std::max(0L, cpuTicks(p.toLongLong()));
    }
    return ticks;
}

// Runs `program args` (matrix-bench-panel, or wine with its Windows build) in `portsDir`, where
// COM1 and COM2 are joined for its run. `processName` finds it in /proc when wine runs it.
PanelLine runPanelLine(const QString& program, const QStringList& args, const QString& processName,
                       const QProcessEnvironment& env, const Settings& s)
{
    PanelLine r;
    // The joined ports stay up for this whole function, which is the child's whole run.
    JoinedPorts ports(s.portsDir);
    if (!ports.ok()) {
        r.error = QStringLiteral("COM1 and COM2 not joined in %1").arg(s.portsDir);
        return r;
    }
    QProcess child;
    child.setWorkingDirectory(s.portsDir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program,
                args + QStringList{QStringLiteral("--answers"), QString::number(s.panelAnswers),
                                   QStringLiteral("--at-rest"), QString::number(s.panelAtRest),
                                   QStringLiteral("--rest-seconds"),
                                   QString::number(s.panelRestSeconds)});
    const auto deadline = Clock::now() + std::chrono::minutes{5};
    const long hz = ::sysconf(_SC_CLK_TCK);
    // Natively the child itself is measured. Under wine the pid is left at 0, so its CPU is found
    // by process name in /proc.
    const qint64 pid = processName.isEmpty() ? child.processId() : 0;
    long long restStart = 0, serverStart = 0;
    Clock::time_point restFrom;
    bool rested = false;
    // Reads until the closed rest is reported, the child exits, or five minutes pass; each wait
    // for output lasts at most 200 ms.
    while (!rested && Clock::now() < deadline && child.state() != QProcess::NotRunning) {
        if (!child.waitForReadyRead(200))
            continue;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            const QList<QByteArray> fields = line.split(' ');
            // split always returns at least one element, so first() is valid even for an empty
            // line.
            const QByteArray& name = fields.first();
            if (name == "resting") {
                restFrom = Clock::now();
                restStart = cpuTicksOf(processName, pid);
                serverStart = cpuTicksOf(QStringLiteral("wineserver"), 0);
            } else if (name == "rested") {
                const double seconds = msBetween(restFrom, Clock::now()) / 1000;
                const auto percent = [&](long long from, long long to) {
                    // Ticks over the rest in percent of one core: 50 ticks at 100 Hz over 10 s
                    // give 100 * 50 / 100 / 10 = 5 %.
                    return 100.0 * double(to - from) / double(hz) / seconds;
                };
                const bool open = line.endsWith("open");
                r.cpu[open ? 0 : 1] = percent(restStart, cpuTicksOf(processName, pid));
                if (!processName.isEmpty())
                    r.wineserverCpu[open ? 0 : 1] =
                        percent(serverStart, cpuTicksOf(QStringLiteral("wineserver"), 0));
                // Holds the length of the last rest read, which is the closed one.
                r.restSeconds = seconds;
                rested = !open;
            } else {
                std::vector<double>& values = r.printed[name];
                for (qsizetype i = 1; i < fields.size(); ++i)
                    values.push_back(fields.at(i).toDouble());
            }
        }
    }
    if (!rested)
        r.error = QStringLiteral("%1 did not finish: %2")
                      .arg(program, QString::fromLocal8Bit(child.readAllStandardError())
                                        .trimmed()
                                        .split(u'\n')
                                        .last());
    // The child gets ten seconds to exit by itself after the reading, and is killed after that.
    if (!child.waitForFinished(10'000))
        child.kill();
    return r;
}

// Spawn to the window's first paint, of `program args --first-paint` (matrix-bench-panel, which
// builds the window as the panel's main does) in the ports' directory, under `env`.
Summary startupOf(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  const Settings& s, QString& error)
{
    JoinedPorts ports(s.portsDir);
    std::vector<double> toPaint;
    // One run more than asked for, because the first is dropped below.
    for (int n = 0; n < s.startupRuns + 1; ++n) {
        QProcess child;
        child.setWorkingDirectory(s.portsDir);
        child.setProcessEnvironment(env);
        const std::optional<double> ms = spawnUntilLine(
            child, program, args + QStringList{QStringLiteral("--first-paint")},
            QProcess::StandardOutput,
            [](const QByteArray& line) { return line.trimmed() == "painted"; }, {},
            std::chrono::seconds{60});
        // Any run that prints no "painted" within 60 s ends the measure; it returns an empty
        // summary with `error` set.
        if (!ms) {
            error = QStringLiteral("%1 painted no window").arg(program);
            return {};
        }
        if (n > 0) // the first run fills the page cache (and, under wine, starts its server)
            toPaint.push_back(*ms);
    }
    return summarize(toPaint);
}

} // namespace

Findings underWine(const Settings& s)
{
    // The wine loader's path is fixed here.
    const QString wine = QStringLiteral("/usr/lib/wine/wine64");
    const QString exe = QDir(s.windowsDir).filePath(QStringLiteral("matrix-bench-panel.exe"));
    const QString load = loadAverage();
    Findings f;

    progress(QStringLiteral("9 start-up on Linux and under wine"));
    // Both on the X server the caller gives: the Windows build has no offscreen platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so that both builds use the display from the caller's environment.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QString error;
    const Summary linuxStart = startupOf(s.benchPanel, {}, env, s, error);
    // The shared `error` means that a Linux failure skips the wine start-up, and either failure
    // gives 9a as a failure.
    const Summary wineStart = error.isEmpty() ? startupOf(wine, {exe}, env, s, error) : Summary{};
    if (!error.isEmpty()) {
        f.add(failure("9a", "Start-up under wine", error));
    } else {
        f.add(spread("9a", "Start-up under wine: spawn to the window's first paint", wineStart, {},
                     "runs"));
        // 9b is the ratio of medians, wine over Linux; 1.0 means equal start-up.
        f.add(single("9b",
                     QStringLiteral("Start-up, under wine / on Linux (%1 median on Linux)")
                         .arg(formatMs(linuxStart.median)),
                     Unit::Ratio, wineStart.median / linuxStart.median));
    }

    progress(QStringLiteral("9 the panel's line on Linux"));
    // The Linux run has no process name, so its CPU is read through the child's pid.
    const PanelLine onLinux = runPanelLine(s.benchPanel, {}, {}, env, s);
    progress(QStringLiteral("9 the panel's line under wine"));
    const PanelLine w = runPanelLine(wine, {exe}, QStringLiteral("matrix-bench-panel.exe"), env, s);
    if (!onLinux.error.isEmpty() || !w.error.isEmpty()) {
        f.add(failure("9c", "The panel's line under wine",
                      onLinux.error.isEmpty() ? w.error : onLinux.error));
        return f;
    }
    const Summary lit = w.summary("answer-to-lamps");
    const int timeouts = w.count("answer-counts", 1);
    // The "answer-counts" positions are used as 0 splits, 1 timeouts, 2 writer stalls and 3 wrong
    // queries. The number of attempts is the lit samples plus the timeouts.
    addReplyToLamps(f, {"9c", "9d"},
                    {"Under wine: first byte of the paced answer to Status to 4 lamps lit",
                     "Under wine: split answers"},
                    lit, timeouts, w.count("answer-counts", 0), int(lit.count) + timeouts);
    f.add(single("9e",
                 QStringLiteral("Answer to lamps, under wine / on Linux (%1 median on Linux)")
                     .arg(formatMs(onLinux.summary("answer-to-lamps").median)),
                 Unit::Ratio, lit.median / onLinux.summary("answer-to-lamps").median));
    // The "rest-counts" positions are used as 0 splits at rest and 1 timeouts.
    f.add(spread("9f",
                 "Under wine: a change the switcher reports after 1200 ms of quiet, first byte "
                 "to its lamp",
                 w.summary("rest-to-lamps"), below(52, "< 52 ms median"))
              .missing(w.count("rest-counts", 1), "timeouts"));
    // The figure is the sum of panel and wineserver with the port open, shown as its two parts;
    // the closed values go into the label.
    f.add(single("9g",
                 QStringLiteral("Under wine at rest, %1 s: the panel's process + wineserver, COM1 "
                                "open (closed: %2 % + %3 %)")
                     .arg(w.restSeconds, 0, 'f', 1)
                     .arg(w.cpu[1], 0, 'f', 1)
                     .arg(w.wineserverCpu[1], 0, 'f', 1),
                 Unit::CorePercent, w.cpu[0] + w.wineserverCpu[0])
              .as(QStringLiteral("%1 % + %2 %")
                      .arg(w.cpu[0], 0, 'f', 1)
                      .arg(w.wineserverCpu[0], 0, 'f', 1)));
    // Port-open cost: (panel + wineserver, open) minus (panel + wineserver, closed).
    f.add(single("9h",
                 "Under wine at rest: what the open port's poll costs, panel and wineserver, open "
                 "minus closed",
                 Unit::CorePercent, w.cpu[0] + w.wineserverCpu[0] - w.cpu[1] - w.wineserverCpu[1]));
    const auto median = [](const PanelLine& p, const char* name) {
        return formatMs(p.summary(name).median);
    };
    // Counts that belong to no single build, wrong queries and failure boxes, are summed over both
    // runs.
    f.note(QStringLiteral(
               "9: matrix-bench-panel, the same source built for Linux and for Windows: the "
               "panel's window on COM1 and the switcher's end on COM2, which this process joins; "
               "one clock in one process. Medians on Linux: answer to notice %1, at rest to lamp "
               "%2, the process at rest with COM1 open %3 % of a core. Under wine: answer to "
               "notice %4; splits at rest %5; writer stalls %6 (Linux %7); wrong queries %8; "
               "failure boxes %9. A 30 ms precise timer alone, start to timeout: %10 under wine, "
               "%11 on Linux. Load average when they started: %12.")
               .arg(median(onLinux, "answer-to-notice"), median(onLinux, "rest-to-lamps"))
               .arg(onLinux.cpu[0], 0, 'f', 1)
               .arg(median(w, "answer-to-notice"))
               .arg(w.count("rest-counts", 0))
               .arg(w.count("answer-counts", 2))
               .arg(onLinux.count("answer-counts", 2))
               .arg(w.count("answer-counts", 3) + onLinux.count("answer-counts", 3))
               .arg(w.count("failure-boxes", 0) + onLinux.count("failure-boxes", 0))
               .arg(median(w, "settle-timer-alone"), median(onLinux, "settle-timer-alone"), load));
    return f;
}
