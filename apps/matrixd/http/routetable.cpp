/*
 * Keeps routes in the order added and resolves a request to the first route whose pattern matches
 * and whose method is unset or equal. The methods of patterns that matched with another method
 * become the 405's list.
 */
#include "http/routetable.h"

#include <QMetaEnum>

namespace {

// "GET" for Method::Get, as the Allow header names it.
QByteArray nameOf(QHttpServerRequest::Method method)
{
    const QMetaEnum methods = QMetaEnum::fromType<QHttpServerRequest::Method>();
    // The enum key, for example "Get", is upper-cased into "GET".
    return QByteArray(methods.valueToKey(int(method))).toUpper();
}

} // namespace

void RouteTable::add(std::optional<Method> method, const QString& pattern, Handler handler)
{
    // Empty segments are dropped, so "/api/v1/" and "api/v1" are the same pattern, and "/" matches
    // the empty path.
    routes_.push_back({method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler)});
}

std::variant<const RouteTable::Handler*, HttpProblem>
RouteTable::find(Method method, const QStringList& path, const QString& pathText) const
{
    QByteArrayList allowed;
    for (const Route& route : routes_) {
        if (!matches(route.pattern, path))
            continue;
        if (!route.method || *route.method == method)
            return &route.handler;
        // A route with no method already returned above, so *route.method is set here.
        allowed << nameOf(*route.method);
    }
    if (allowed.isEmpty())
        return HttpProblem::nothingAt(pathText);
    return HttpProblem::notAllowed(allowed.join(", "));
}

bool RouteTable::matches(const QStringList& pattern, const QStringList& path)
{
    // Segment counts must agree: "*" stands for exactly one segment, never none or several.
    if (pattern.size() != path.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != u"*" && pattern.at(i) != path.at(i))
            return false;
    }
    return true;
}
