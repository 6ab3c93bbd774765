#pragma once

#include "config/switcherconfig.h"
#include "core/switchercommands.h"
#include "core/switcherstate.h"
#include "http/apicommands.h"
#include "http/httprefusal.h"
#include "http/pagefiles.h"
#include "http/requestguard.h"
#include "http/routetable.h"
#include "http/sessionauth.h"
#include "http/sessionlogin.h"
#include "http/statereplycache.h"

#include <QAbstractHttpServer>

class QTcpSocket;

// The web surface on Qt's HTTP server: every request through the guard and the route table to
// the page's files, /healthz, the OpenAPI document and the API under /api/v1/. Commands answer
// once the switcher has confirmed them, so their replies are written later, to a connection
// that may have gone meanwhile.
class ApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // The settings, state, commands, sessions and refusals' log must outlive it.
    ApiServer(const SwitcherConfig& config, SwitcherState& state, SwitcherCommands& commands,
              SessionAuth& auth, HttpRefusalLog& refusals, QObject* parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    using ReplyTo = RouteTable::ReplyTo;

    void addRoutes();
    void command(const QHttpServerRequest& request, const QStringList& path, const ReplyTo& reply);
    void run(const QString& origin, const apicommands::Command& command, const ReplyTo& reply);

    const SwitcherConfig& config_;
    SwitcherState& state_;
    SwitcherCommands& commands_;
    RequestGuard guard_;
    SessionLogin session_;
    PageFiles pages_;
    StateReplyCache stateReply_;
    RouteTable routes_;
};
