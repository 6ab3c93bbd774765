/*
 * Runs the router control listener. Each incoming client is checked against the allow list and
 * max_clients, then given a VideohubConnection; all connections share one StatusBlocks built from
 * the configuration. Routing changes send every client the items of the outputs that changed. A
 * change in whether the switcher answers sends the device block. On the switcher's return, the
 * whole routing is also sent once the state is read, through a zero-interval timer or the next
 * changed signal, whichever comes first.
 */
#include "videohub/videohubserver.h"

#include "config/configplace.h"
#include "network/peeraddress.h"
#include "videohub/videohubconnection.h"
#include "videohub/videohublog.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

Q_LOGGING_CATEGORY(lcVideohub, "matrixd.videohub")

VideohubServer::VideohubServer(const SwitcherConfig& config, SwitcherState& state,
                               SwitcherCommands& commands, QObject* parent)
    : QObject(parent), config_(config), blocks_(config), state_(state), commands_(commands),
      refusals_(QStringLiteral("videohub"), &refusalName,
                [](const QString& line) { qCInfo(lcVideohub).noquote() << line; })
{
    connect(&server_, &QTcpServer::newConnection, this, &VideohubServer::onNewConnection);
    connect(&state_, &SwitcherState::changed, this, &VideohubServer::onChanged);
    connect(&state_, &SwitcherState::answeringChanged, this, &VideohubServer::onAnsweringChanged);
    owedRouting_.setSingleShot(true);
    owedRouting_.setInterval(0);
    // With a zero interval this runs once control is back in the event loop; the exchange makes it
    // do nothing if onChanged already paid the owed routing.
    connect(&owedRouting_, &QTimer::timeout, this, [this] {
        if (std::exchange(routingOwed_, false))
            sendRouting({});
    });
}

VideohubServer::~VideohubServer()
{
    stop();
}

bool VideohubServer::start(QString& error)
{
    const VideohubSettings& settings = *config_.videohub;
    if (server_.listen(settings.listen.hostAddress(), quint16(settings.listen.port))) {
        log(QStringLiteral("listening on %1").arg(settings.listen.text()));
        return true;
    }
    // The listen line when there is one, else the section's line.
    const int line = settings.listenLine > 0 ? settings.listenLine : settings.sectionLine;
    // An address given with --videohub has no line, and then no place at all.
    const QString where = configLinePlace(config_.file, line);
    error = QStringLiteral("%1[videohub] cannot listen on %2: %3")
                .arg(where, settings.listen.text(), server_.errorString());
    return false;
}

void VideohubServer::stop()
{
    server_.close();
    // Iterates a copy, because closing a connection can remove it from connections_ through
    // finished().
    for (VideohubConnection* connection : QList(connections_))
        connection->close();
}

void VideohubServer::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        std::optional<VideohubRefusal> refused;
        QString why;
        // The allow list is checked first, so a disallowed peer is refused as such even when the
        // server is full.
        if (!allows(socket->peerAddress())) {
            refused = VideohubRefusal::NotAllowed;
            why = QStringLiteral("not in allow");
        } else if (connections_.size() >= config_.videohub->maxClients) {
            refused = VideohubRefusal::TooManyClients;
            why = QStringLiteral("%1 clients already (max_clients)")
                      .arg(config_.videohub->maxClients);
        }
        if (refused) {
            refusals_.refuse(socket->peerAddress(), *refused,
                             QStringLiteral("videohub: %1: refused: %2")
                                 .arg(VideohubConnection::peerOf(*socket), why));
            // A refused peer gets no greeting; its socket is dropped at once.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new VideohubConnection(socket, blocks_, state_, commands_, this);
        connections_.append(connection);
        // Deleted later, because finished() is emitted from within the connection's own socket
        // handler.
        connect(connection, &VideohubConnection::finished, this, [this, connection] {
            connections_.removeOne(connection);
            connection->deleteLater();
        });
        connection->start();
    }
}

void VideohubServer::onChanged(const SwitcherFacts& before)
{
    // A whole routing owed since the switcher returned covers any per-output difference.
    if (std::exchange(routingOwed_, false))
        return sendRouting({});
    QList<int> outputs;
    for (int output = 1; output <= kOutputCount; ++output) {
        // Only outputs whose input differs from before are sent: output 3 going from input 1 to 2
        // sends just its item.
        if (state_.input(output) != before.input(output))
            outputs << output;
    }
    // An EDID mode alone is nothing the protocol shows.
    if (!outputs.isEmpty())
        sendRouting(outputs);
}

void VideohubServer::onAnsweringChanged(bool answering)
{
    broadcast(blocks_.device(answering).encoded());
    // Losing the answer clears any owed routing that has not gone out yet.
    routingOwed_ = answering;
    // The reply that brought the switcher back is applied before this runs; a routing that
    // reply did not change is owed all the same.
    if (answering)
        owedRouting_.start();
}

void VideohubServer::sendRouting(const QList<int>& outputs)
{
    const VideohubBlock block = StatusBlocks::routing(state_.facts(), outputs);
    if (!block.items.isEmpty())
        broadcast(block.encoded());
}

void VideohubServer::broadcast(const QByteArray& bytes)
{
    // A client that does not read is closed while this runs, and leaves the list.
    for (VideohubConnection* connection : QList(connections_))
        connection->send(bytes);
}

bool VideohubServer::allows(const QHostAddress& peer) const
{
    const QList<AllowedNetwork>& allow = config_.videohub->allow;
    // An empty allow list lets every address in.
    if (allow.isEmpty())
        return true;
    const QHostAddress address = unmappedAddress(peer);
    return std::any_of(allow.begin(), allow.end(), [&address](const AllowedNetwork& network) {
        return address.isInSubnet(QHostAddress(network.address), network.bits);
    });
}

void VideohubServer::log(const QString& text) const
{
    qCInfo(lcVideohub).noquote() << QStringLiteral("videohub: ") + text;
}
