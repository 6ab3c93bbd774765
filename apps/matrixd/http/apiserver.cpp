/*
 * Serves the web pages, health check, session, state and command endpoints on a
 * QAbstractHttpServer. The constructor registers every route in routes_. handleRequest screens
 * WebSocket upgrades and the Host header through guard_, splits the path into decoded segments,
 * and dispatches to the matching handler or a problem reply. Commands are parsed by apicommands,
 * checked for change access and sent through SwitcherCommands. Their answer, the current state or
 * a problem, is written once the switcher confirms or fails. Every reply goes through one ReplyTo,
 * which writes only while the socket is still connected.
 */
#include "http/apiserver.h"

#include "http/apijson.h"
#include "http/connectionwatch.h"
#include "http/httplog.h"
#include "http/outcomestatus.h"
#include "network/peeraddress.h"

#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>

namespace {

using Method = QHttpServerRequest::Method;
using Access = RequestGuard::Access;

// Path segments, each decoded on its own so that a name may hold an encoded slash.
QStringList segmentsOf(const QUrl& url)
{
    QStringList segments;
    // Splitting the still-encoded path before decoding keeps %2F inside one segment:
    // /api/v1/presets/A%2FB gives api, v1, presets and A/B.
    for (const QString& part : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        segments << QUrl::fromPercentEncoding(part.toUtf8());
    return segments;
}

} // namespace

ApiServer::ApiServer(const SwitcherConfig& config, SwitcherState& state, SwitcherCommands& commands,
                     SessionAuth& auth, HttpRefusalLog& refusals, QObject* parent)
    : QAbstractHttpServer(parent), config_(config), state_(state), commands_(commands),
      guard_(config, auth, refusals), session_(config, auth, guard_, refusals),
      stateReply_(config, state)
{
    addRoutes();
}

void ApiServer::addRoutes()
{
    // One GET route per page path; the path is captured by value so each handler serves its own
    // page.
    for (const QString& path : pages_.paths())
        routes_.add(Method::Get, u'/' + path,
                    [this, path](const auto&, const auto&, const auto& reply) {
                        reply(pages_.page(path));
                    });
    routes_.add(Method::Get, QStringLiteral("/healthz"),
                [this](const auto&, const auto&, const auto& reply) {
                    reply(HttpReply::json(200, apijson::health(state_.isAnswering())));
                });
    routes_.add(Method::Get, QStringLiteral("/api/v1/openapi.json"),
                [this](const auto&, const auto&, const auto& reply) { reply(pages_.openApi()); });
    routes_.add(Method::Post, QStringLiteral("/api/v1/session"),
                [this](const auto& request, const auto&, const auto& reply) {
                    reply(session_.logIn(request));
                });
    routes_.add(Method::Delete, QStringLiteral("/api/v1/session"),
                [this](const auto& request, const auto&, const auto& reply) {
                    reply(session_.logOut(request));
                });
    routes_.add(Method::Get, QStringLiteral("/api/v1/state"),
                [this](const auto& request, const auto&, const auto& reply) {
                    // Reading the state needs Read access, whereas the pages, openapi.json and
                    // healthz above are served without the guard.
                    if (auto refused = guard_.refusal(request, Access::Read))
                        return reply(*refused);
                    reply(stateReply_.reply());
                });
    // The events are served by the upgrade, before any route is asked.
    routes_.add(
        Method::Get, QStringLiteral("/api/v1/events"),
        [](const auto&, const auto&, const auto& reply) {
            reply(HttpReply::problem(426, QStringLiteral("events are a WebSocket: send the upgrade "
                                                         "headers"))
                      .with("Upgrade", "websocket"));
        });
    // The commands say themselves which method each takes.
    const auto command = [this](const auto& request, const auto& path, const auto& reply) {
        // path.mid(2) drops "api" and "v1", leaving segments such as outputs and B, which is the
        // form apicommands::parse expects.
        this->command(request, path.mid(2), reply);
    };
    // No method is given, so every method reaches parse, which can then answer with a 405 naming
    // the right one.
    routes_.add(std::nullopt, QStringLiteral("/api/v1/outputs/*"), command);
    routes_.add(std::nullopt, QStringLiteral("/api/v1/edid"), command);
    routes_.add(std::nullopt, QStringLiteral("/api/v1/presets/*"), command);
    routes_.add(std::nullopt, QStringLiteral("/api/v1/refresh"), command);
}

bool ApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The reply may run long after this call, when a command finishes, by which time the socket
    // may be gone; QPointer turns that into a null check.
    const QPointer<QTcpSocket> alive(socket);
    // Written whole, in one piece: the library's responder would write each header in four.
    const ReplyTo reply = [alive](const HttpReply& answer) {
        // A client that left before its command was confirmed gets nothing.
        if (!alive || alive->state() != QAbstractSocket::ConnectedState)
            return;
        alive->write(answer.serialized());
        // Any ConnectionWatch attached to the socket is told that an answer went out.
        if (ConnectionWatch* watch = ConnectionWatch::of(alive))
            watch->answered();
        if (answer.closeAfter)
            alive->disconnectFromHost();
    };
    // Qt 6.4 asks here before it upgrades: true lets the WebSocket handshake go on, false
    // closes the connection after the refusal written.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        const auto refused = guard_.upgradeRefusal(request);
        if (!refused)
            return true;
        HttpReply answer = *refused;
        // closeAfter makes reply disconnect the socket once the refusal is written.
        answer.closeAfter = true;
        reply(answer);
        return false;
    }
    // The Host check runs on every non-upgrade request before routing, so a refused host is told
    // nothing about which paths exist.
    if (auto refused = guard_.hostRefusal(request)) {
        reply(*refused);
        return true;
    }
    const QStringList path = segmentsOf(request.url());
    const auto found = routes_.find(request.method(), path, request.url().path());
    if (const auto* problem = std::get_if<HttpProblem>(&found))
        reply(problem->reply());
    else
        (*std::get<const RouteTable::Handler*>(found))(request, path, reply);
    // True for every non-upgrade request, including refusals and problems, since a reply has been
    // or will be written.
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    // Only a refused upgrade comes here, its answer written.
    socket->disconnectFromHost();
}

void ApiServer::command(const QHttpServerRequest& request, const QStringList& path,
                        const ReplyTo& reply)
{
    const auto parsed = apicommands::parse(request.method(), path, request.body(), config_);
    const auto* problem = std::get_if<HttpProblem>(&parsed);
    // A wrong method is wrong whoever asks; what a body names is told only to who may change.
    if (problem && problem->status == 405)
        return reply(problem->reply());
    if (auto refused = guard_.refusal(request, Access::Change))
        return reply(*refused);
    if (problem)
        return reply(problem->reply());
    // The origin, "http " plus the peer address, is used only in log lines.
    run(QStringLiteral("http ") + peerAddressText(request.remoteAddress()),
        std::get<apicommands::Command>(parsed), reply);
}

void ApiServer::run(const QString& origin, const apicommands::Command& command,
                    const ReplyTo& reply)
{
    // The outcome may arrive after the server is destroyed; the QPointer lets the callback return
    // without touching it.
    const QPointer<ApiServer> self(this);
    commands_.send(command.request, [self, origin, what = command.description,
                               reply](const CommandOutcome& outcome) {
        if (!self)
            return;
        if (outcome.confirmed()) {
            qCInfo(lcHttp).noquote() << QStringLiteral("%1: %2").arg(origin, what);
            // A confirmed command is answered with the full current state, so the client sees the
            // result without a second request.
            reply(self->stateReply_.reply());
            return;
        }
        // The core refuses while the switcher does not answer; anything else failed on the way.
        const bool refused = outcome.result == CommandResult::NotAnswering;
        qCInfo(lcHttp).noquote() << QStringLiteral("%1: %2 %3: %4")
                                        .arg(origin, what,
                                             refused ? QStringLiteral("refused")
                                                     : QStringLiteral("failed"),
                                             outcome.detail);
        // The HTTP status comes from statusForOutcome, and the outcome's detail becomes the
        // problem text.
        reply(HttpReply::problem(statusForOutcome(outcome), outcome.detail));
    });
}
