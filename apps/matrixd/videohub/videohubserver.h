#pragma once

#include "config/switcherconfig.h"
#include "core/surface.h"
#include "core/switchercommands.h"
#include "core/switcherstate.h"
#include "network/refusallog.h"
#include "videohub/statusblocks.h"
#include "videohub/videohubrefusal.h"

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QHostAddress;
class VideohubConnection;

// The switcher for router control clients (Companion, router panels, control apps) on the
// Videohub Ethernet Protocol: listens, lets in who the allow list names up to max_clients, and
// tells every client each change of the routes and of whether the switcher answers.
class VideohubServer final : public QObject, public Surface {
    Q_OBJECT
public:
    // config.videohub must be set. The state and the commands must outlive the server. It and
    // its connections log to matrixd.videohub.
    VideohubServer(const SwitcherConfig& config, SwitcherState& state, SwitcherCommands& commands,
                   QObject* parent = nullptr);
    ~VideohubServer() override;

    VideohubServer(const VideohubServer&) = delete;
    VideohubServer& operator=(const VideohubServer&) = delete;

    // False with the reason, in the configuration's FILE:LINE form, when the address is taken.
    bool start(QString& error) override;
    // Closes every connection and stops listening.
    void stop() override;

    int clientCount() const { return int(connections_.size()); }
    // Logs how many refusals were counted and not logged since the last summary; a timer does
    // it every minute while there are any.
    void summarizeRefusals() { refusals_.flush(); }

private:
    void onNewConnection();
    void onChanged(const SwitcherFacts& before);
    void onAnsweringChanged(bool answering);
    void sendRouting(const QList<int>& outputs);
    void broadcast(const QByteArray& bytes);
    bool allows(const QHostAddress& peer) const;
    void log(const QString& text) const;

    SwitcherConfig config_;
    StatusBlocks blocks_;
    SwitcherState& state_;
    SwitcherCommands& commands_;
    QTcpServer server_;
    QList<VideohubConnection*> connections_; // children
    // The switcher is back: every client is told the whole routing once it is read.
    bool routingOwed_ = false;
    QTimer owedRouting_; // runs after the reply that brought the switcher back
    RefusalLog<VideohubRefusal> refusals_;
};
