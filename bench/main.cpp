// matrix-bench: times the paths the operator waits on and prints one table.
//   matrix-bench            the full run (about seven minutes, five of them matrixd's polls)
//   matrix-bench --quick    a few iterations of each, to check the program itself
//   matrix-bench --web      only the rows of matrixd's web page and HTTP API (8)
//   matrix-bench --wine WINDOWS_DIR PORTS_DIR
//                           only the panel under wine beside the panel on Linux (9); run by
//                           scripts/bench-windows, which makes the wine prefix whose COM1 and
//                           COM2 are PORTS_DIR/COM1 and PORTS_DIR/COM2
#include "measures.h"
#include "rig.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

namespace {

// Which runs a measure belongs to: the full one, --web, --wine.
enum class Runs { Full, FullAndWeb, Wine };

struct Measure {
    const char* id; // its rows' first id, and the row that says it failed
    const char* title;
    Findings (*measure)(const Settings&);
    Runs runs = Runs::Full;
    QStringList needs = {}; // programs of this build it starts
    bool first = false;     // runs before any window has warmed this process
};

std::vector<Measure> registry(const Settings& s)
{
    const QStringList daemon = {s.matrixd};
    const QStringList daemonAndSim = {s.matrixd, s.sim};
    return {
        {"1", "Click to wire", clickToWire},
        {"2", "Reply to lamp", replyToLamp},
        {"3", "Log append", logAppend},
        {"4", "Decoding", decoding, Runs::Full, {}, true},
        {"5a", "Start-up", panelStartup, Runs::Full, {s.panel}},
        {"5c", "Memory", memoryAfterEntries},
        {"6a", "Through a share, reply to lamp", replyThroughShare, Runs::Full, daemon},
        {"6d", "Share's frame to the line", shareFrameToLine, Runs::Full, daemon},
        {"6e", "matrixd's memory over polls", pollMemory, Runs::Full, daemonAndSim},
        {"6g", "matrixd's CPU, idle", idleCpu, Runs::Full, daemonAndSim},
        {"7", "matrixd on MQTT", mqttSetAndState, Runs::Full, daemon},
        {"8a", "Router control routes", videohubRoutes, Runs::Full, daemon},
        {"8d", "Router control memory", videohubMemory, Runs::Full, daemonAndSim},
        {"8", "matrixd on the web", web, Runs::FullAndWeb, daemon},
        {"9", "The panel under wine", underWine, Runs::Wine, {s.benchPanel}},
    };
}

} // namespace

int main(int argc, char* argv[])
{
    const auto started = Clock::now();
    // Every figure is taken offscreen, also from the processes this one starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--memory-child"))
        return runMemoryChild(args[2].toInt(), started);
    const bool quick = args.contains(QLatin1String("--quick"));
    const bool webOnly = args.contains(QLatin1String("--web"));
    const qsizetype wineAt = args.indexOf(QLatin1String("--wine"));
    const bool wineOnly = wineAt > 0 && wineAt + 2 < args.size();
    if (args.size() > 1 + int(quick) + int(webOnly) + 3 * int(wineOnly) ||
        (wineAt > 0 && !wineOnly)) {
        std::fputs("usage: matrix-bench [--quick] [--web | --wine WINDOWS_DIR PORTS_DIR]\n",
                   stderr);
        return 2;
    }
    Settings settings(quick);
    settings.self = QCoreApplication::applicationFilePath();
    if (wineOnly) {
        settings.windowsDir = args.at(wineAt + 1);
        settings.portsDir = args.at(wineAt + 2);
    }
    const std::vector<Measure> measures = registry(settings);
    const Runs run = wineOnly ? Runs::Wine : webOnly ? Runs::FullAndWeb : Runs::Full;
    const QString loadBefore = loadAverage();

    std::vector<Findings> found(measures.size());
    for (const bool first : {true, false}) {
        for (std::size_t i = 0; i < measures.size(); ++i) {
            const Measure& m = measures[i];
            const bool runs = run == Runs::Full ? m.runs != Runs::Wine : m.runs == run;
            if (!runs || m.first != first)
                continue;
            progress(
                QStringLiteral("%1 %2").arg(QString::fromLatin1(m.id), QString::fromUtf8(m.title)));
            for (const QString& program : m.needs) {
                if (!QFileInfo(program).isExecutable())
                    found[i] = Findings::failed(QStringLiteral("%1 not built").arg(program));
            }
            if (found[i].error.isEmpty())
                found[i] = m.measure(settings);
            if (const QString why = found[i].error; !why.isEmpty()) {
                found[i] = {};
                found[i].add(failure(m.id, m.title, why));
            }
        }
    }
    Findings table;
    for (const Findings& f : found)
        table.append(f);
    table.note(QStringLiteral("Machine: %1 cores, load average %2 before and %3 after; Qt %4; "
                              "build type %5%6; total run %7 s.")
                   .arg(QThread::idealThreadCount())
                   .arg(loadBefore, loadAverage(), QString::fromLatin1(qVersion()),
                        QStringLiteral(MATRIX_BENCH_BUILD_TYPE),
                        quick ? QStringLiteral(", --quick") : QString())
                   .arg(msBetween(started, Clock::now()) / 1000, 0, 'f', 1));
    std::fputs(qPrintable(table.render()), stdout);
    return 0;
}
