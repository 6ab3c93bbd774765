#include "measures.h"

#include "rig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

using Unit = Figure::Unit;

namespace {

// One run of matrix-bench-panel: what it printed, and the processor time it took at rest.
struct PanelLine {
    QString error;
    Summary answerToLamps; // ms, first byte of the paced status answer to 4 lamps lit
    Summary answerToNotice;
    Summary restToLamps;      // ms, a change the switcher reports after a quiet spell
    Summary settleTimerAlone; // ms, a 30 ms precise timer, start to timeout
    int splits = 0;
    int timeouts = 0;
    int stalls = 0;
    int wrongQueries = 0;
    int restSplits = 0;
    int restTimeouts = 0;
    int failureBoxes = 0;
    double restSeconds = 0;
    // Of one core, at rest with the port open and with it closed: the process, and wineserver
    // under wine.
    double cpuPercent = -1;
    double wineserverCpuPercent = -1;
    double closedCpuPercent = -1;
    double closedWineserverCpuPercent = -1;
};

// User and system time of every process whose command line holds `needle`, in clock ticks.
long long cpuTicksOf(const QString& needle, qint64 pid)
{
    if (pid > 0)
        return std::max(0L, cpuTicks(pid));
    long long ticks = 0;
    for (const QString& p : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p));
        if (cmdline.open(QIODevice::ReadOnly) &&
            QString::fromLocal8Bit(cmdline.readAll()).contains(needle))
            ticks += std::max(0L, cpuTicks(p.toLongLong()));
    }
    return ticks;
}

std::vector<double> samples(const QByteArray& line)
{
    std::vector<double> values;
    const QList<QByteArray> fields = line.trimmed().split(' ');
    for (qsizetype i = 1; i < fields.size(); ++i)
        values.push_back(fields.at(i).toDouble());
    return values;
}

// Runs `program args` (matrix-bench-panel, or wine with its Windows build) in `portsDir`, where
// COM1 and COM2 are joined for its run. `processName` finds it in /proc when wine runs it.
PanelLine runPanelLine(const QString& program, const QStringList& args, const QString& processName,
                       const QProcessEnvironment& env, const Settings& s)
{
    PanelLine r;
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
    const qint64 pid = processName.isEmpty() ? child.processId() : 0;
    long long restStart = 0, serverStart = 0;
    Clock::time_point restFrom;
    bool rested = false;
    while (!rested && Clock::now() < deadline && child.state() != QProcess::NotRunning) {
        if (!child.waitForReadyRead(200))
            continue;
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            const QByteArray name = line.split(' ').value(0);
            if (name == "answer-to-lamps")
                r.answerToLamps = summarize(samples(line));
            else if (name == "answer-to-notice")
                r.answerToNotice = summarize(samples(line));
            else if (name == "settle-timer-alone")
                r.settleTimerAlone = summarize(samples(line));
            else if (name == "rest-to-lamps")
                r.restToLamps = summarize(samples(line));
            else if (name == "answer-counts" || name == "rest-counts") {
                const std::vector<double> c = samples(line);
                const bool rest = name == "rest-counts";
                (rest ? r.restSplits : r.splits) = int(c.at(0));
                (rest ? r.restTimeouts : r.timeouts) = int(c.at(1));
                if (!rest) {
                    r.stalls = int(c.at(2));
                    r.wrongQueries = int(c.at(3));
                }
            } else if (name == "failure-boxes") {
                r.failureBoxes = int(samples(line).at(0));
            } else if (name == "resting") {
                restFrom = Clock::now();
                restStart = cpuTicksOf(processName, pid);
                serverStart = cpuTicksOf(QStringLiteral("wineserver"), 0);
            } else if (name == "rested") {
                const double seconds = msBetween(restFrom, Clock::now()) / 1000;
                const auto percent = [&](long long from, long long to) {
                    return 100.0 * double(to - from) / double(hz) / seconds;
                };
                const bool open = line.endsWith("open");
                (open ? r.cpuPercent : r.closedCpuPercent) =
                    percent(restStart, cpuTicksOf(processName, pid));
                if (!processName.isEmpty())
                    (open ? r.wineserverCpuPercent : r.closedWineserverCpuPercent) =
                        percent(serverStart, cpuTicksOf(QStringLiteral("wineserver"), 0));
                r.restSeconds = seconds;
                rested = !open;
            }
        }
    }
    if (!rested)
        r.error = QStringLiteral("%1 did not finish: %2")
                      .arg(program, QString::fromLocal8Bit(child.readAllStandardError())
                                        .trimmed()
                                        .split(u'\n')
                                        .last());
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
    for (int n = 0; n < s.startupRuns + 1; ++n) {
        QProcess child;
        child.setWorkingDirectory(s.portsDir);
        child.setProcessEnvironment(env);
        const std::optional<double> ms = spawnUntilLine(
            child, program, args + QStringList{QStringLiteral("--first-paint")},
            QProcess::StandardOutput,
            [](const QByteArray& line) { return line.trimmed() == "painted"; }, {},
            std::chrono::seconds{60});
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
    const QString wine = QStringLiteral("/usr/lib/wine/wine64");
    const QString exe = QDir(s.windowsDir).filePath(QStringLiteral("matrix-bench-panel.exe"));
    const QString load = loadAverage();
    Findings f;

    progress(QStringLiteral("9 start-up on Linux and under wine"));
    // Both on the X server the caller gives: the Windows build has no offscreen platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QString error;
    const Summary linuxStart = startupOf(s.benchPanel, {}, env, s, error);
    const Summary wineStart = error.isEmpty() ? startupOf(wine, {exe}, env, s, error) : Summary{};
    if (!error.isEmpty()) {
        f.add(failure(QStringLiteral("9a"), QStringLiteral("Start-up under wine"), error));
    } else {
        f.add(spread("9a",
                     QStringLiteral("Start-up under wine: spawn to the window's first paint "
                                    "(%1 runs)")
                         .arg(wineStart.count),
                     wineStart));
        f.add(single("9b",
                     QStringLiteral("Start-up, under wine / on Linux (%1 median on Linux)")
                         .arg(formatMs(linuxStart.median)),
                     Unit::Ratio, wineStart.median / linuxStart.median));
    }

    progress(QStringLiteral("9 the panel's line on Linux"));
    const PanelLine onLinux = runPanelLine(s.benchPanel, {}, {}, env, s);
    progress(QStringLiteral("9 the panel's line under wine"));
    const PanelLine w = runPanelLine(wine, {exe}, QStringLiteral("matrix-bench-panel.exe"), env, s);
    if (!onLinux.error.isEmpty() || !w.error.isEmpty()) {
        f.add(failure(QStringLiteral("9c"), QStringLiteral("The panel's line under wine"),
                      onLinux.error.isEmpty() ? w.error : onLinux.error));
        return f;
    }
    addReplyToLamps(
        f, {"9c", "9d"},
        {QStringLiteral("Under wine: first byte of the paced answer to Status to 4 lamps lit"),
         QStringLiteral("Under wine: split answers")},
        w.answerToLamps, w.timeouts, w.splits, int(w.answerToLamps.count) + w.timeouts);
    f.add(single("9e",
                 QStringLiteral("Answer to lamps, under wine / on Linux (%1 median on Linux)")
                     .arg(formatMs(onLinux.answerToLamps.median)),
                 Unit::Ratio, w.answerToLamps.median / onLinux.answerToLamps.median));
    f.add(spread("9f",
                 QStringLiteral("Under wine: a change the switcher reports after %1 ms of quiet, "
                                "first byte to its lamp (%2)")
                     .arg(1200)
                     .arg(w.restToLamps.count),
                 w.restToLamps, below(52, "< 52 ms median"))
              .missing(w.restTimeouts, "timeouts"));
    f.add(single("9g",
                 QStringLiteral("Under wine at rest, %1 s: the panel's process + wineserver, COM1 "
                                "open (closed: %2 % + %3 %)")
                     .arg(w.restSeconds, 0, 'f', 1)
                     .arg(w.closedCpuPercent, 0, 'f', 1)
                     .arg(w.closedWineserverCpuPercent, 0, 'f', 1),
                 Unit::CorePercent, w.cpuPercent + w.wineserverCpuPercent)
              .as(QStringLiteral("%1 % + %2 %")
                      .arg(w.cpuPercent, 0, 'f', 1)
                      .arg(w.wineserverCpuPercent, 0, 'f', 1)));
    f.add(single("9h",
                 QStringLiteral("Under wine at rest: what the open port's poll costs, panel and "
                                "wineserver, open minus closed"),
                 Unit::CorePercent,
                 w.cpuPercent + w.wineserverCpuPercent - w.closedCpuPercent -
                     w.closedWineserverCpuPercent));
    f.note(QStringLiteral(
               "9: matrix-bench-panel, the same source built for Linux and for Windows: the "
               "panel's window on COM1 and the switcher's end on COM2, which this process joins; "
               "one clock in one process. Medians on Linux: answer to notice %1, at rest to lamp "
               "%2, the process at rest with COM1 open %3 % of a core. Under wine: answer to "
               "notice %4; splits at rest %5; writer stalls %6 (Linux %7); wrong queries %8; "
               "failure boxes %9. A 30 ms precise timer alone, start to timeout: %10 under wine, "
               "%11 on Linux. Load average when they started: %12.")
               .arg(formatMs(onLinux.answerToNotice.median), formatMs(onLinux.restToLamps.median))
               .arg(onLinux.cpuPercent, 0, 'f', 1)
               .arg(formatMs(w.answerToNotice.median))
               .arg(w.restSplits)
               .arg(w.stalls)
               .arg(onLinux.stalls)
               .arg(w.wrongQueries + onLinux.wrongQueries)
               .arg(w.failureBoxes + onLinux.failureBoxes)
               .arg(formatMs(w.settleTimerAlone.median), formatMs(onLinux.settleTimerAlone.median),
                    load));
    return f;
}
