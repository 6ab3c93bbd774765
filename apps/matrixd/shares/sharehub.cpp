/*
 * Attaches every configured virtual port to the SwitcherService as a client Origin of its own. A
 * frame from a port is submitted with the sending session queued in the Client's asked deque, and
 * the service's answer bytes go back only to that session; replies the asking client read also
 * update its known facts. After each of a share's commands finishes, and whenever SwitcherState
 * changes, announce() sends the next Announcement text. It holds back while that share has a
 * command pending, and quietUntil and the single-shot timer keep announcementGap_ between texts.
 */
#include "shares/sharehub.h"

#include "config/configplace.h"
#include "core/daemonlog.h"
#include "shares/announcement.h"

namespace {

using Clock = std::chrono::steady_clock;

Q_LOGGING_CATEGORY(lcShares, "matrixd.shares")

} // namespace

ShareHub::ShareHub(SwitcherService& service, std::chrono::milliseconds announcementGap,
                   QObject* parent)
    : QObject(parent), service_(service), announcementGap_(announcementGap)
{
    connect(&service_, &SwitcherService::clientAnswer, this, &ShareHub::onAnswerBytes);
    // Updating known here keeps a later announcement from repeating what the client has just read
    // in its own answer.
    connect(&service_, &SwitcherService::replyDecoded, this,
            [this](Origin origin, const ReplyEffects& effects) {
                // The asking client read the same bytes and knows what they say.
                if (isShare(origin) && askersPresent(client(origin)))
                    client(origin).known.apply(effects);
            });
    connect(&service_, &SwitcherService::clientCommandFinished, this, [this](Origin origin) {
        if (!isShare(origin))
            return;
        Client& share = client(origin);
        // Once the share's queue is empty, a run of refusals ends. The first refusal was already
        // logged in the frame callback, so the summary counts the rest; for example, 5 refusals
        // log one line at first and "4 more frames refused" here.
        if (service_.pendingFrom(origin) == 0 && share.refusedForRoom > 0) {
            if (share.refusedForRoom > 1)
                qCInfo(lcShares).noquote() << (QStringLiteral("%1: %2 more frames refused: %3")
                                 .arg(share.port->linkPath())
                                 .arg(share.refusedForRoom - 1)
                                 .arg(share.lastRefusal));
            share.refusedForRoom = 0;
        }
        // announce() skips a share while its commands are pending, so it has to be retried here
        // once one finishes.
        announce(origin);
    });
    connect(&service_.state(), &SwitcherState::changed, this, &ShareHub::announceToAll);
}

ShareHub::~ShareHub()
{
    close();
}

bool ShareHub::open(QString& error)
{
    const SwitcherConfig& config = service_.config();
    for (qsizetype i = 0; i < config.shares.size(); ++i) {
        auto share = std::make_unique<Client>();
        share->port = std::make_unique<VirtualPort>(config.shares.at(i));
        QString why;
        if (!share->port->open(config.shareGroup, why)) {
            const int line = i < config.shareLines.size() ? config.shareLines.at(i) : 0;
            error = configLinePlace(config.file, line) + why;
            // Clearing the map drops the Client of each share opened before the failure, along
            // with its port.
            clients_.clear();
            return false;
        }
        // The service origin is created only after the port has opened, and each lambda captures
        // that origin.
        const Origin origin = service_.newClient();
        VirtualPort& port = *share->port;
        share->announceLater.setSingleShot(true);
        connect(&share->announceLater, &QTimer::timeout, this, [this, origin] { announce(origin); });
        connect(&port, &VirtualPort::frameReceived, this,
                [this, origin](const QByteArray& frame, VirtualPort::Session session) {
                    onFrame(origin, frame, session);
                });
        connect(&port, &VirtualPort::clientOpened, this, [this, origin] {
            // A client that opens asks for what it wants to know; nothing unasked lands in
            // the answer it waits for.
            Client& c = client(origin);
            // A fresh client starts out knowing the current facts, so it gets no announcements it
            // did not ask for.
            c.known = service_.state().facts();
            qCInfo(lcShares).noquote() << (QStringLiteral("%1: client opened").arg(c.port->linkPath()));
        });
        connect(&port, &VirtualPort::clientClosed, this, [this, origin] {
            qCInfo(lcShares).noquote() << (QStringLiteral("%1: client closed").arg(client(origin).port->linkPath()));
        });
        connect(&port, &VirtualPort::skipped, this, [this, origin](const QByteArray& bytes) {
            qCDebug(lcTraffic).noquote() << (QStringLiteral("?? %1  from %2, no frame, skipped")
                             .arg(QString::fromLatin1(bytes.toHex(' ')),
                                  client(origin).port->linkPath()));
        });
        qCInfo(lcShares).noquote() << (QStringLiteral("share %1 -> %2").arg(port.linkPath(), port.devicePath()));
        clients_.emplace(origin, std::move(share));
    }
    return true;
}

void ShareHub::close()
{
    for (auto& [origin, share] : clients_)
        share->port->close();
}

void ShareHub::onFrame(Origin origin, const QByteArray& frame, VirtualPort::Session session)
{
    // A share's commands finish in the order they came, each told before the next is sent.
    const quint64 id = ++lastAskedId_;
    client(origin).asked.push_back({id, session});
    service_.submitClientFrame(origin, frame, [this, origin, frame, id](const CommandOutcome& outcome) {
        Client& share = client(origin);
        // The entry is removed before the outcome is checked, so asked holds only commands that
        // are still outstanding.
        std::erase_if(share.asked, [id](const Client::Asked& asked) { return asked.id == id; });
        if (outcome.confirmed())
            return;
        if (outcome.result == CommandResult::TooManyWaiting) {
            share.lastRefusal = outcome.detail;
            // The post-increment lets the first TooManyWaiting refusal fall through to the log
            // line below; later ones are only counted until the queue runs dry.
            if (share.refusedForRoom++ > 0)
                return;
        }
        qCInfo(lcShares).noquote() << (QStringLiteral("%1: %2 failed: %3")
                         .arg(share.port->linkPath(), describeFrame(frame), outcome.detail));
    });
}

bool ShareHub::askersPresent(Client& share) const
{
    // The oldest outstanding command must belong to the session that is open now.
    return !share.asked.empty() && share.port->hasClient() &&
           share.asked.front().session == share.port->session();
}

void ShareHub::onAnswerBytes(Origin origin, const QByteArray& bytes)
{
    if (!isShare(origin))
        return;
    Client& share = client(origin);
    // An answer to a client that has gone is nobody's: the next client must not read it.
    if (share.asked.empty() || !share.port->writeTo(share.asked.front().session, bytes))
        return;
    // The quiet period stops an announcement from being appended to the answer the client is still
    // reading.
    share.quietUntil = Clock::now() + announcementGap_;
}

void ShareHub::announceToAll()
{
    for (auto& [origin, share] : clients_)
        announce(origin);
}

void ShareHub::announce(Origin origin)
{
    Client& share = client(origin);
    // With no client there is nobody to tell, so known simply catches up with the current facts.
    if (!share.port->hasClient()) {
        share.known = service_.state().facts();
        return;
    }
    // A client waiting for its own answer would take an announcement for it.
    if (service_.pendingFrom(origin) > 0)
        return;
    const auto now = Clock::now();
    if (now < share.quietUntil) {
        // An active timer is left running. Otherwise it is set for the rest of the quiet period,
        // rounded up to whole milliseconds; for example, 25.3 ms left gives 26 ms.
        if (!share.announceLater.isActive())
            share.announceLater.start(
                std::chrono::ceil<std::chrono::milliseconds>(share.quietUntil - now));
        return;
    }
    const Announcement next = nextAnnouncement(share.known, service_.state().facts());
    if (next.text.isEmpty())
        return;
    // If the write fails, known stays as it was, so the same text is worked out again next time.
    if (!share.port->writeTo(share.port->session(), next.text))
        return;
    share.known = next.known;
    share.quietUntil = now + announcementGap_;
    // When more remains to be told, for example routes first and then EDID, the next text is
    // scheduled one gap later.
    if (!nextAnnouncement(share.known, service_.state().facts()).text.isEmpty())
        share.announceLater.start(announcementGap_);
}
