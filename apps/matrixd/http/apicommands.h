#pragma once

#include "config/switcherconfig.h"
#include "core/switchercommands.h"
#include "http/httpproblem.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QString>
#include <QStringList>

#include <variant>

// The commands of the JSON API as pure functions of the request and the configuration:
// PUT outputs/{output} {"input": ...}, PUT edid {"mode": ...}, POST presets/{name} and
// POST refresh, each under /api/v1/.
namespace apicommands {

struct Command {
    SwitcherRequest request;
    // "route B <- 3 (Projector <- Laptop)", for log lines.
    QString description;

    friend bool operator==(const Command&, const Command&) = default;
};

// The command a request asks for, or why none: 404 for a path that is no command's, 405 for the
// wrong method, 400 for a body that is not what the command takes, 404 for an output, input,
// EDID mode or preset that does not exist. `path` is the decoded segments after /api/v1/.
std::variant<Command, HttpProblem> parse(QHttpServerRequest::Method method, const QStringList& path,
                                         const QByteArray& body, const SwitcherConfig& config);

} // namespace apicommands
