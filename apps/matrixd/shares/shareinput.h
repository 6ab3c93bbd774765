#pragma once

#include "switcher/frameparser.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

// What comes in on a share, and from whom. Every client of a share writes into one stream, so
// when this process reads late the bytes alone cannot say who wrote them; the kernel's queue of
// the client side's open, write and close events, read before the bytes, can. A session is a
// stretch of time with at least one client open: clients open together share one.
class ShareInput {
public:
    using Session = quint64; // counted from 1; 0 before the first client
    struct Frame {
        CommandFrame frame;
        Session session;
    };

    // The events, in the order they were queued. True when a session began or ended.
    bool opened();
    // `othersStay`, when known, says whether a client open before the close is still there:
    // closes queued together are told once, and a count alone would never reach zero.
    bool closed(std::optional<bool> othersStay = std::nullopt);
    void wrote();

    // The bytes read since the last call, read after the events noted so far: the complete
    // frames in them, each with the session that wrote it.
    QList<Frame> take(const QByteArray& bytes);
    // Bytes that could not begin a frame, since the last call.
    QByteArray takeSkipped() { return std::exchange(skipped_, {}); }

    // Write events noted so far, all told.
    quint64 writesNoted() const { return writesNoted_; }
    bool hasClient() const { return clientOpens_ > 0; }
    // The newest session, open or ended.
    Session session() const { return session_; }

private:
    QList<Frame> parse(Session session, const QByteArray& bytes);

    int clientOpens_ = 0;
    Session session_ = 0;
    QList<Session> writes_; // one a write event whose bytes have not been taken
    quint64 writesNoted_ = 0;
    // Bytes read before their write event was queued: that event is already accounted for.
    std::optional<Session> owedWrite_;
    FrameParser parser_;
    Session parsing_ = 0; // whose half frame the parser may hold
    QByteArray skipped_;
};
