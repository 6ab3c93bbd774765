#pragma once

#include "config/switcherconfig.h"
#include "core/switcherservice.h"
#include "shares/virtualport.h"

#include <map>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

// The virtual ports around the service. Frames from a share go on the line in turn and the
// switcher's answer goes back to that share as it arrives; what changed is told to every other
// share as the switcher's own reply texts. It observes the state as every other surface does.
class ShareHub : public QObject {
    Q_OBJECT
public:
    // Announcements to one client keep at least this far apart, and this far from the
    // client's own reply: longer than a client's settle wait, so each is read as its own text.
    static constexpr std::chrono::milliseconds kAnnouncementGap{60};

    // Tests widen the gap, so that a stall on a loaded machine cannot join two texts.
    explicit ShareHub(SwitcherService& service,
                      std::chrono::milliseconds announcementGap = kAnnouncementGap,
                      QObject* parent = nullptr);
    ~ShareHub() override;

    // Links every virtual port; on failure nothing stays linked and `error` names the share.
    bool open(QString& error);
    void close();

private:
    struct Client {
        std::unique_ptr<VirtualPort> port;
        SwitcherFacts known; // what this client has been told or read itself
        // Whose each command still queued or on the line is, oldest first: an answer goes
        // only to the clients that asked, never to whoever has opened the share since.
        struct Asked {
            quint64 id;
            VirtualPort::Session session;
        };
        std::deque<Asked> asked;
        // Frames refused for want of room since the share's queue last ran dry: a flood
        // gets one log line, and one more with the count when it is over.
        int refusedForRoom = 0;
        QString lastRefusal; // the words of the refusal the count is of
        std::chrono::steady_clock::time_point quietUntil{};
        QTimer announceLater;
    };

    Client& client(Origin origin) { return *clients_.at(origin); }
    bool isShare(Origin origin) const { return clients_.contains(origin); }
    void onFrame(Origin origin, const QByteArray& frame, VirtualPort::Session session);
    // The command on the line is the asking clients', and they are still there.
    bool askersPresent(Client& share) const;
    void onAnswerBytes(Origin origin, const QByteArray& bytes);
    void announce(Origin origin);
    void announceToAll();

    SwitcherService& service_;
    const std::chrono::milliseconds announcementGap_;
    std::map<Origin, std::unique_ptr<Client>> clients_;
    quint64 lastAskedId_ = 0;
};
