#pragma once

#include "stats.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// 9. The panel under wine beside the panel on Linux, in one run: matrix-bench-panel's window on
// COM1 answered by the switcher's end on COM2, both ports joined by this process.
struct PanelLineResult {
    QString error;
    Summary answerToLamps; // ms, first byte of the paced status answer to 4 lamps lit
    Summary answerToNotice;
    Summary restToLamps; // ms, a change the switcher reports after a quiet spell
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

struct PanelLineSettings {
    int answers = 50;
    int atRest = 10;
    int restSeconds = 10;
};

// Runs `program args` (matrix-bench-panel, or wine with its Windows build) in `portsDir`, where
// COM1 and COM2 are joined for its run. `processName` finds it in /proc when wine runs it.
PanelLineResult runPanelLine(const QString& program, const QStringList& args,
                             const QString& portsDir, const QString& processName,
                             const QProcessEnvironment& env, const PanelLineSettings& settings);

// Spawn to the window's first paint, of `program args --first-paint` (matrix-bench-panel, which
// builds the window as the panel's main does) in `dir`, under `env`.
Summary measureStartupOf(const QString& program, const QStringList& args, const QString& dir,
                         const QProcessEnvironment& env, int runs, QString& error);
