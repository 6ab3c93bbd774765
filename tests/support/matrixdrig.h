#pragma once

// matrixd on the simulator, as the process tests run it: a scratch working directory, the
// simulator's link in <dir>/line so that <dir>/COM<n> stay free for shares, <dir>/hall.conf
// written from what a test puts after the port, and matrixd started and waited for by its log.
// Stopped in reverse: matrixd, then the simulator, then the directory.

#include "support/daemonprocess.h"
#include "support/scratchdirectory.h"
#include "support/simprocess.h"

#include <QDir>
#include <QStringList>

#include <memory>

inline const QString kSwitcherAnswering = QStringLiteral("switcher answering");

struct MatrixdRig {
    // The simulator's flags, whole: a test that wants more than unpaced replies names that too.
    explicit MatrixdRig(const QStringList& simArguments = {kSimUnpaced})
        : sim(lineDir, 1, simArguments)
    {
    }

    ScratchDirectory dir;
    QString lineDir = path(QStringLiteral("line"));
    bool made = QDir().mkpath(lineDir);
    SimProcess sim;
    std::unique_ptr<DaemonProcess> daemon; // the last one start() started
    QString daemonLog;                     // a file for its log, else a pipe (see DaemonProcess)

    QString path(const QString& name) const { return dir.path() + u'/' + name; }
    QString config() const { return path(QStringLiteral("hall.conf")); }

    bool simReady() { return dir.isValid() && made && sim.waitForLink(); }

    // <dir>/hall.conf: [switcher] on the simulator's link, then `rest`, more of [switcher] and
    // other sections. Its path.
    QString writeConfig(const QByteArray& rest) const
    {
        scratch::writeFile(config(), "[switcher]\nport = " + sim.link().toUtf8() + '\n' + rest);
        return config();
    }

    // Starts matrixd once the simulator is there and waits for each of `readyLines` in its log,
    // in turn; none: the test waits its own way.
    bool start(const QStringList& arguments, const QStringList& readyLines = {kSwitcherAnswering})
    {
        if (!simReady())
            return false;
        daemon.reset(); // the one before has stopped when the next starts
        daemon = std::make_unique<DaemonProcess>(arguments, daemonLog);
        for (const QString& line : readyLines) {
            if (!daemon->waitFor(line))
                return false;
        }
        return true;
    }

    // The same on hall.conf written from `rest`.
    bool startConfigured(const QByteArray& rest,
                         const QStringList& readyLines = {kSwitcherAnswering},
                         const QStringList& moreArguments = {})
    {
        return start(QStringList{QStringLiteral("--config"), writeConfig(rest)} + moreArguments,
                     readyLines);
    }
};
