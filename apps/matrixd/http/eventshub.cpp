/*
 * Keeps the WebSocket clients of the events and pushes the compact JSON state to each, once when
 * added and again on every changed or answeringChanged signal. A periodic timer pings every
 * client, and a pong takes it out of the unanswered set. After each send, the TCP connection under
 * the WebSocket, found through the ConnectionOf callback, is checked for bytes still waiting. A
 * client's disconnected signal drops it from the list and the set and schedules its deletion.
 */
#include "http/eventshub.h"

#include "http/apijson.h"
#include "network/peeraddress.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

#include <algorithm>

namespace {

// Built once per broadcast in sendToAll and shared by all clients, so the state is serialized once
// rather than once per client.
QString eventText(const SwitcherConfig& config, const SwitcherState& state)
{
    return QString::fromUtf8(
        QJsonDocument(apijson::stateEvent(config, state)).toJson(QJsonDocument::Compact));
}

} // namespace

EventsHub::EventsHub(const SwitcherConfig& config, const SwitcherState& state,
                     const HttpLimits& limits, HttpRefusalLog& refusals, ConnectionOf connectionOf,
                     QObject* parent)
    : QObject(parent), config_(config), state_(state), limits_(limits), refusals_(refusals),
      connectionOf_(std::move(connectionOf))
{
    // Each signal resends the whole state rather than a difference, so a client never needs an
    // earlier event to read the current one.
    connect(&state_, &SwitcherState::changed, this, &EventsHub::sendToAll);
    connect(&state_, &SwitcherState::answeringChanged, this, &EventsHub::sendToAll);
    connect(&pings_, &QTimer::timeout, this, &EventsHub::pingAll);
    pings_.start(limits_.eventsPing);
}

EventsHub::~EventsHub()
{
    closeAll();
}

void EventsHub::add(std::unique_ptr<QWebSocket> owned)
{
    // From here the hub owns the client through Qt's parent and deletes it with deleteLater, on
    // disconnect or in closeAll.
    QWebSocket* client = owned.release();
    client->setParent(this);
    client->setMaxAllowedIncomingFrameSize(quint64(limits_.eventsIncoming));
    client->setMaxAllowedIncomingMessageSize(quint64(limits_.eventsIncoming));
    clients_.push_back(client);
    connect(client, &QWebSocket::disconnected, this, [this, client] {
        clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
        unanswered_.remove(client);
        client->deleteLater();
    });
    connect(client, &QWebSocket::pong, this, [this, client] { unanswered_.remove(client); });
    send(*client, eventText(config_, state_));
}

void EventsHub::closeAll()
{
    for (QWebSocket* client : std::exchange(clients_, {})) {
        // Cut first, so the close fires none of the hub's handlers for a client being deleted here
        // anyway.
        client->disconnect(this);
        client->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("matrixd stops"));
        client->deleteLater();
    }
}

void EventsHub::pingAll()
{
    const std::vector<QWebSocket*> clients = clients_;
    for (QWebSocket* client : clients) {
        // A client still here was pinged a whole period ago without a pong: with eventsPing at 30
        // s, one silent right after a pong at 1 s is pinged at 30 s and closed at 60 s.
        if (unanswered_.contains(client)) {
            refusals_.refuse(
                client->peerAddress(), HttpRefusal::EventsUnanswered,
                QStringLiteral("http: closed the events of %1: no answer to a ping in %2 s")
                    .arg(peerAddressText(client->peerAddress()))
                    .arg(limits_.eventsPing.count() / 1000));
            client->abort();
            continue;
        }
        unanswered_.insert(client);
        client->ping();
    }
}

void EventsHub::sendToAll()
{
    if (clients_.empty())
        return;
    const QString text = eventText(config_, state_);
    // A copy: a client closed for its backlog leaves the list meanwhile.
    const std::vector<QWebSocket*> clients = clients_;
    for (QWebSocket* client : clients)
        send(*client, text);
}

void EventsHub::send(QWebSocket& client, const QString& text)
{
    client.sendTextMessage(text);
    // What the operating system has not taken yet waits in the connection's buffer.
    const QTcpSocket* connection = connectionOf_ ? connectionOf_(client) : nullptr;
    // With no connection found, nothing counts as waiting, so such a client is never closed for
    // its backlog.
    const qint64 waiting = connection ? connection->bytesToWrite() : 0;
    // A backlog exactly at the bound still passes; only more is closed.
    if (waiting <= limits_.eventsBacklog)
        return;
    refusals_.refuse(
        client.peerAddress(), HttpRefusal::EventsUnread,
        QStringLiteral("http: closed the events of %1: it stopped reading (%2 KiB waiting)")
            .arg(peerAddressText(client.peerAddress()))
            .arg(waiting / 1024));
    client.abort();
}
