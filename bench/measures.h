#pragma once

#include "findings.h"

#include <QString>

#include <array>
#include <chrono>

// How much of each measure a run takes, the full run's or --quick's (a few iterations of each, to
// check the program itself), and where this build's programs are.
struct Settings {
    explicit Settings(bool quickRun) : quick(quickRun) {}

    bool quick;
    int clicks = quick ? 20 : 200;
    int lampIterations = quick ? 5 : 50;
    std::array<qsizetype, 3> logSizes = quick ? std::array<qsizetype, 3>{0, 64 << 10, 256 << 10}
                                              : std::array<qsizetype, 3>{0, 1 << 20, 10 << 20};
    int appends = quick ? 5 : 50;
    int rewrites = quick ? 2 : 8;
    int decodeBlocks = quick ? 2 : 7;
    int decodePerBlock = quick ? 10'000 : 200'000;
    int startupRuns = quick ? 2 : 10;
    int memoryEntries = quick ? 1000 : 100'000;
    int shareIterations = quick ? 5 : 50;
    int shareFrames = quick ? 10 : 100;
    int polls = quick ? 100 : 10'000;
    std::chrono::seconds idleSpan{quick ? 3 : 20};
    int mqttRounds = quick ? 5 : 50;
    int videohubClients = 32;
    int videohubRounds = quick ? 5 : 50;
    int videohubRoutes = quick ? 300 : 10'000;
    int httpRounds = quick ? 5 : 50;
    int httpClients = quick ? 10 : 50;
    int wrkSeconds = quick ? 2 : 10;
    int pageRuns = quick ? 2 : 10;
    int requestsPerBlock = quick ? 500 : 10'000;
    int panelAnswers = quick ? 5 : 50;
    int panelAtRest = quick ? 3 : 10;
    int panelRestSeconds = quick ? 3 : 10;

    QString self; // this program, for the child of 5c-5f
    QString panel = QStringLiteral(MATRIX_PANEL_PATH);
    QString matrixd = QStringLiteral(MATRIXD_PATH);
    QString sim = QStringLiteral(MATRIX_SIM_PATH);
    QString benchPanel = QStringLiteral(MATRIX_BENCH_PANEL_PATH); // built for Linux
    QString windowsDir;                                           // where matrix-bench-panel.exe is
    QString portsDir;                                             // where wine's COM1 and COM2 are
};

// Each measure runs what it says with what the settings give it and returns its rows.
// The panel's window in this process, and its program.
Findings clickToWire(const Settings& s);
Findings replyToLamp(const Settings& s);
Findings logAppend(const Settings& s);
Findings decoding(const Settings& s);
Findings panelStartup(const Settings& s);
Findings memoryAfterEntries(const Settings& s);
// What the child of memoryAfterEntries does; returns its exit code.
int runMemoryChild(int entries, std::chrono::steady_clock::time_point mainEntered);
// matrixd with shares, polling, idle.
Findings replyThroughShare(const Settings& s);
Findings shareFrameToLine(const Settings& s);
Findings pollMemory(const Settings& s);
Findings idleCpu(const Settings& s);
// matrixd's surfaces: MQTT, router control, the web.
Findings mqttSetAndState(const Settings& s);
Findings videohubRoutes(const Settings& s);
Findings videohubMemory(const Settings& s);
Findings web(const Settings& s);
// matrix-bench-panel under wine beside the same on Linux.
Findings underWine(const Settings& s);

// A paced reply to its lamps (goal: the 30 ms settle wait plus 2 ms), and how many came split.
void addReplyToLamps(Findings& f, const std::array<const char*, 2>& ids,
                     const std::array<const char*, 2>& titles, const Summary& lit, int timeouts,
                     int splits, int of);
// A reply's way to every client, first byte to each told (a baseline), and that less a 30 ms timer
// alone: what it takes beyond the settle wait. `less` holds %1 for the timer's median.
void addBeyondSettle(Findings& f, const std::array<const char*, 2>& ids, const QString& title,
                     const QString& less, const Summary& told, const Summary& timer,
                     const Figure::Goal& goal, int missed, const char* what);
