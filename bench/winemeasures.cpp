#include "winemeasures.h"

#include "measures.h"
#include "rig.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

// User and system time of every process whose command line holds `needle`, in clock ticks.
long long cpuTicksOf(const QString& needle, qint64 pid)
{
    long long ticks = 0;
    const QStringList pids = pid > 0 ? QStringList{QString::number(pid)}
                                     : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& p : pids) {
        if (pid <= 0) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p));
            if (!cmdline.open(QIODevice::ReadOnly) ||
                !QString::fromLocal8Bit(cmdline.readAll()).contains(needle))
                continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The fields after the command name, which may hold spaces: utime and stime are the
        // 12th and 13th of them.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            ticks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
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

} // namespace

PanelLineResult runPanelLine(const QString& program, const QStringList& args,
                             const QString& portsDir, const QString& processName,
                             const QProcessEnvironment& env, const PanelLineSettings& settings)
{
    PanelLineResult r;
    JoinedPorts ports(portsDir);
    if (!ports.ok()) {
        r.error = QStringLiteral("COM1 and COM2 not joined in %1").arg(portsDir);
        return r;
    }
    QProcess child;
    child.setWorkingDirectory(portsDir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, args + QStringList{QStringLiteral("--answers"),
                                            QString::number(settings.answers),
                                            QStringLiteral("--at-rest"),
                                            QString::number(settings.atRest),
                                            QStringLiteral("--rest-seconds"),
                                            QString::number(settings.restSeconds)});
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

Summary measureStartupOf(const QString& program, const QStringList& args, const QString& dir,
                         const QProcessEnvironment& env, int runs, QString& error)
{
    JoinedPorts ports(dir);
    std::vector<double> toPaint;
    for (int n = 0; n < runs + 1; ++n) {
        QProcess child;
        child.setWorkingDirectory(dir);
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
