#include "http/routetable.h"

namespace {

QByteArray nameOf(QHttpServerRequest::Method method)
{
    using Method = QHttpServerRequest::Method;
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Put:
        return "PUT";
    case Method::Delete:
        return "DELETE";
    case Method::Post:
        return "POST";
    case Method::Head:
        return "HEAD";
    case Method::Options:
        return "OPTIONS";
    case Method::Patch:
        return "PATCH";
    case Method::Connect:
        return "CONNECT";
    case Method::Trace:
        return "TRACE";
    default:
        return {};
    }
}

} // namespace

void RouteTable::add(std::optional<Method> method, const QString& pattern, Handler handler)
{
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
        allowed << nameOf(*route.method);
    }
    if (allowed.isEmpty())
        return HttpProblem::nothingAt(pathText);
    return HttpProblem::notAllowed(allowed.join(", "));
}

bool RouteTable::matches(const QStringList& pattern, const QStringList& path)
{
    if (pattern.size() != path.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) != u"*" && pattern.at(i) != path.at(i))
            return false;
    }
    return true;
}
