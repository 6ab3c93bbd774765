#include "core/commandqueue.h"

#include "switcher/commandframe.h"

#include <algorithm>
#include <utility>

namespace {

// Whether a command for `wanted` makes a waiting one for `other` needless.
bool sameTarget(const FrameRequest& wanted, const FrameRequest& other)
{
    if (other.kind != wanted.kind)
        return false;
    switch (wanted.kind) {
    case FrameRequest::Kind::StatusQuery:
    case FrameRequest::Kind::EdidMode:
        return true;
    case FrameRequest::Kind::Button:
        // An arrow's effect depends on the input before it: only a route replaces a route.
        return wanted.button.role == ButtonRole::Input && other.button.role == ButtonRole::Input &&
               other.button.output == wanted.button.output;
    case FrameRequest::Kind::Unknown:
        return false;
    }
    return false;
}

} // namespace

std::optional<QueuedCommand> CommandQueue::replaceWaiting(QueuedCommand& command)
{
    if (command.origin != kServiceOrigin)
        return std::nullopt;
    const FrameRequest wanted = recognizeFrame(command.frame);
    // The command on the line has gone out already; only waiting ones are replaced.
    const auto first = busy_ ? std::next(queue_.begin()) : queue_.begin();
    const auto waiting = std::find_if(first, queue_.end(), [&](const QueuedCommand& queued) {
        return queued.origin == kServiceOrigin && sameTarget(wanted, recognizeFrame(queued.frame));
    });
    if (waiting == queue_.end())
        return std::nullopt;
    return std::exchange(*waiting, std::move(command));
}

std::size_t CommandQueue::pendingFrom(Origin origin) const
{
    return std::size_t(std::count_if(queue_.begin(), queue_.end(), [origin](const QueuedCommand& c) {
        return c.origin == origin;
    }));
}

CommandQueue::Queue::iterator CommandQueue::nextInTurn()
{
    auto next = queue_.end();
    std::uint64_t servedAt = 0;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        const auto served = lastServed_.find(it->origin);
        const std::uint64_t at = served == lastServed_.end() ? 0 : served->second;
        if (next == queue_.end() || at < servedAt) {
            next = it;
            servedAt = at;
        }
    }
    return next;
}

QueuedCommand* CommandQueue::sendNext()
{
    if (busy_ || queue_.empty())
        return nullptr;
    // The head is the command on the line; the one whose turn it is moves there.
    if (const auto next = nextInTurn(); next != queue_.begin()) {
        QueuedCommand chosen = std::move(*next);
        queue_.erase(next);
        queue_.push_front(std::move(chosen));
    }
    lastServed_[queue_.front().origin] = ++turns_;
    busy_ = true;
    return &queue_.front();
}

QueuedCommand CommandQueue::finishOnLine()
{
    QueuedCommand command = std::move(queue_.front());
    queue_.pop_front();
    busy_ = false;
    return command;
}

std::deque<QueuedCommand> CommandQueue::takeAll()
{
    busy_ = false;
    return std::exchange(queue_, {});
}
