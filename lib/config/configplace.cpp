/*
 * Builds the place at the start of each configuration error; configLinePlace gives nothing where
 * no line applies.
 */
#include "configplace.h"

QString configPlace(const QString& file, int line)
{
    if (file.isEmpty())
        return {};
    if (line <= 0)
        return file + QStringLiteral(": ");
    return QStringLiteral("%1:%2: ").arg(file).arg(line);
}

QString configLinePlace(const QString& file, int line)
{
    return line > 0 ? configPlace(file, line) : QString();
}
