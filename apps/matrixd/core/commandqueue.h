#pragma once

#include "core/origin.h"
#include "core/switchercommands.h"
#include "switcher/commandframe.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

struct QueuedCommand {
    CommandFrame frame;
    Origin origin = kNobody;
    SwitcherCommands::Done done;
};

// The commands waiting for the line and the one on it. Origins take turns: the next command is
// the oldest of the origin served longest ago, so one client's burst delays another's command by
// one exchange, not by the whole burst. The service's own commands set a state, so a newer one
// replaces a waiting one for the same output (or the EDID mode, or a status query).
class CommandQueue {
public:
    // A client that writes frames faster than the switcher answers cannot grow the queue
    // without end; what does not fit is refused.
    static constexpr std::size_t kMostQueuedPerOrigin = 64;

    // Puts `command` in the place of a waiting one of the service's that it makes needless,
    // and gives back the one it replaced; nothing, and `command` untouched, when none.
    std::optional<QueuedCommand> replaceWaiting(QueuedCommand& command);
    bool isFull(Origin origin) const { return pendingFrom(origin) >= kMostQueuedPerOrigin; }
    void push(QueuedCommand command) { queue_.push_back(std::move(command)); }

    // Commands of `origin` waiting or on the line.
    std::size_t pendingFrom(Origin origin) const;
    bool isEmpty() const { return queue_.empty(); }

    // The command on the line, if any.
    QueuedCommand* onLine() { return busy_ ? &queue_.front() : nullptr; }
    const QueuedCommand* onLine() const { return busy_ ? &queue_.front() : nullptr; }
    // Puts the command whose turn it is on the line; nothing when one is there or none waits.
    QueuedCommand* sendNext();
    // Takes the command off the line, done with.
    QueuedCommand finishOnLine();
    // Everything, on the line and waiting, for a line that is gone.
    std::deque<QueuedCommand> takeAll();

private:
    using Queue = std::deque<QueuedCommand>;

    Queue::iterator nextInTurn();

    Queue queue_; // the head is on the line while busy_
    bool busy_ = false;
    std::map<Origin, std::uint64_t> lastServed_; // turn counter of each origin's last command
    std::uint64_t turns_ = 0;
};
