/*
 * Installs one process-wide Qt message handler that writes each message as a UTF-8 line to
 * standard error, and turns off traffic unless tracing.
 */
#include "core/daemonlog.h"

#include <QDateTime>

#include <cstdio>

Q_LOGGING_CATEGORY(lcCore, "matrixd.core")
Q_LOGGING_CATEGORY(lcTraffic, "matrixd.traffic")

namespace {

void writeLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Read once, at the first message: a time stamp is added only when JOURNAL_STREAM is unset.
    static const bool stamped = qEnvironmentVariableIsEmpty("JOURNAL_STREAM");
    const QString stamp =
        stamped ? QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")) : QString();
    const QByteArray bytes = (stamp + message + u'\n').toUtf8();
    // Flushed after every line, so each appears at once.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void daemonlog::install(bool trace)
{
    if (!trace)
        QLoggingCategory::setFilterRules(QStringLiteral("matrixd.traffic=false"));
    qInstallMessageHandler(&writeLine);
}
