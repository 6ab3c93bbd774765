#pragma once

#include "http/httpreply.h"

#include <QByteArray>
#include <QString>

// Why a request is not served, before it is written as a problem document: what the route
// table and the command parser answer without a socket at hand.
struct HttpProblem {
    int status = 404;
    QString detail;
    QByteArray allow; // 405: the methods that are served there

    // 404 for a path where nothing is served.
    static HttpProblem nothingAt(const QString& path);
    // 405, naming the methods served there ("POST, DELETE").
    static HttpProblem notAllowed(const QByteArray& allow);

    HttpReply reply() const;

    friend bool operator==(const HttpProblem&, const HttpProblem&) = default;
};
