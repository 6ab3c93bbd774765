#pragma once

#include "http/httpproblem.h"
#include "http/httpreply.h"

#include <QHttpServerRequest>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

// What the web surface serves where: each route a method and a path pattern whose segments
// match literally or, written "*", any one segment. A path that no pattern matches is 404; one
// that matches only with other methods is 405, naming them in the order they were added.
class RouteTable {
public:
    using Method = QHttpServerRequest::Method;
    // Answers a request; may do so later, once a command is confirmed.
    using ReplyTo = std::function<void(const HttpReply&)>;
    // The request, its path as decoded segments, and where its answer goes.
    using Handler =
        std::function<void(const QHttpServerRequest&, const QStringList& path, const ReplyTo&)>;

    // `method` nothing: any method, the handler decides.
    void add(std::optional<Method> method, const QString& pattern, Handler handler);

    // The handler that serves `method` at `path`, or the problem; `pathText` is what a 404 shows.
    std::variant<const Handler*, HttpProblem> find(Method method, const QStringList& path,
                                                   const QString& pathText) const;

private:
    struct Route {
        std::optional<Method> method;
        QStringList pattern;
        Handler handler;
    };

    static bool matches(const QStringList& pattern, const QStringList& path);

    std::vector<Route> routes_;
};
