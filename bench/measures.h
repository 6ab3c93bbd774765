#pragma once

#include "findings.h"

#include <QString>

#include <array>
#include <chrono>

// How much of each measure a run takes, and where this build's programs are.
struct Settings {
    int clicks = 200;
    int lampIterations = 50;
    std::array<qsizetype, 3> logSizes = {0, 1 << 20, 10 << 20};
    int appends = 50;
    int rewrites = 8;
    int decodeBlocks = 7;
    int decodePerBlock = 200'000;
    int startupRuns = 10;
    int memoryEntries = 100'000;
    int shareIterations = 50;
    int shareFrames = 100;
    int polls = 10'000;
    std::chrono::seconds idleSpan{20};
    int mqttRounds = 50;
    int videohubClients = 32;
    int videohubRounds = 50;
    int videohubRoutes = 10'000;
    int httpRounds = 50;
    int httpClients = 50;
    int wrkSeconds = 10;
    int pageRuns = 10;
    int requestsPerBlock = 10'000;
    int panelAnswers = 50;
    int panelAtRest = 10;
    int panelRestSeconds = 10;

    QString self; // this program, for the child of 5c-5f
    QString panel;
    QString matrixd;
    QString sim;
    QString benchPanel; // matrix-bench-panel built for Linux
    QString windowsDir; // where matrix-bench-panel.exe is
    QString portsDir;   // where wine's COM1 and COM2 are

    static Settings quick();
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
