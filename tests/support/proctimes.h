#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// Processor time a process has used, in clock ticks (utime + stime from /proc); -1 when it
// cannot be read.
inline long cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields after it do not. utime and stime are the
    // 14th and 15th fields, the 12th and 13th after the name.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLong() + fields[12].toLong();
}
