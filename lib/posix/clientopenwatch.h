#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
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
    explicit ClientOpenWatch(PseudoTerminal& pty, QObject* parent = nullptr);
    ~ClientOpenWatch() override;

    bool isWatching() const { return notifier_ != nullptr; }
    // Reports every event queued so far, now, without waiting for the event loop.
    void readEvents();

    // Asked on a close: whether a program that opened before it still has the client side
    // open. Opens queued together are told once, and so are closes, so no count of them can
    // say. An open told after the close may be the one still there: false then, so that a
    // newcomer is never taken for one who stayed. The watch never tells of the look itself.
    bool openedBeforeStillThere();

signals:
    // Opens in a row with nothing between may be told once.
    void opened();
    // Some program wrote; writes in a row with nothing between may be told once.
    void wrote();
    // Closes in a row with nothing between may be told once.
    void closed();

private:
    // Moves what the kernel has queued to `queued_`.
    void takeQueued();

    PseudoTerminal& pty_;
    int inotify_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::deque<std::uint32_t> queued_; // event masks read and not yet told
};
