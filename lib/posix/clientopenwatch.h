#pragma once

#include <QObject>

#include <memory>

class PseudoTerminal;
class QSocketNotifier;

// Tells when programs open, write to and close the client side of a pseudo-terminal that this
// process holds open itself, in the order it happened. That hold would also keep a client's
// exclusive-use flag after the client closed, and every later open by a user other than root
// would fail: the flag is cleared at each close.
class ClientOpenWatch : public QObject {
    Q_OBJECT
public:
    // Watches the pseudo-terminal open now; it must outlive the watch.
    explicit ClientOpenWatch(const PseudoTerminal& pty, QObject* parent = nullptr);
    ~ClientOpenWatch() override;

    bool isWatching() const { return notifier_ != nullptr; }
    // Reports every event queued so far, now, without waiting for the event loop.
    void readEvents();

signals:
    void opened();
    // Some program wrote; writes in a row with nothing between may be told once.
    void wrote();
    void closed();

private:
    const PseudoTerminal& pty_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};
