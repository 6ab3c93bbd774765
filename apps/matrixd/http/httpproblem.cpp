/*
 * Builds the 404 and 405 problems and writes a problem as a JSON problem reply.
 */
#include "http/httpproblem.h"

HttpProblem HttpProblem::nothingAt(const QString& path)
{
    // The path is cut to 200 characters so a long path cannot swell the reply.
    return {404, QStringLiteral("nothing is served at %1").arg(path.left(200)), {}};
}

HttpProblem HttpProblem::notAllowed(const QByteArray& allow)
{
    return {405, QStringLiteral("use %1 here").arg(QString::fromLatin1(allow)), allow};
}

HttpReply HttpProblem::reply() const
{
    HttpReply reply = HttpReply::problem(status, detail);
    // Allow is added only when methods are named, as for 405.
    if (!allow.isEmpty())
        reply.with("Allow", allow);
    return reply;
}
