#pragma once

#include <QLoggingCategory>

// matrixd logs through Qt's categories, one per part: matrixd.core here, matrixd.shares,
// matrixd.mqtt, matrixd.videohub, matrixd.http in their folders, and matrixd.traffic for the
// bytes on the line, which only --trace (or QT_LOGGING_RULES) turns on.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcTraffic)

namespace daemonlog {

// One handler for the process: each message one line on standard error, stamped with the time
// unless systemd's journal, which stamps lines itself, reads it. Traffic is off unless `trace`.
void install(bool trace);

} // namespace daemonlog
