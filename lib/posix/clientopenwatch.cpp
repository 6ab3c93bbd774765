#include "clientopenwatch.h"

#include "pseudoterminal.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstring>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

ClientOpenWatch::ClientOpenWatch(PseudoTerminal& pty, QObject* parent) : QObject(parent), pty_(pty)
{
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, pty.slavePath().toLocal8Bit().constData(),
                                            IN_OPEN | IN_MODIFY | IN_CLOSE) < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(inotify_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ClientOpenWatch::readEvents);
}

ClientOpenWatch::~ClientOpenWatch()
{
    notifier_.reset();
    if (inotify_ >= 0)
        ::close(inotify_);
}

void ClientOpenWatch::takeQueued()
{
    if (inotify_ < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            queued_.push_back(event.mask);
        }
    }
}

void ClientOpenWatch::readEvents()
{
    takeQueued();
    // A receiver may look again while this runs: each event is taken off before it is told.
    while (!queued_.empty()) {
        const std::uint32_t mask = queued_.front();
        queued_.pop_front();
        if (mask & IN_OPEN) {
            emit opened();
        } else if (mask & IN_MODIFY) {
            emit wrote();
        } else if (mask & IN_CLOSE) {
            if (pty_.slaveFd() >= 0)
                ::ioctl(pty_.slaveFd(), TIOCNXCL);
            emit closed();
        }
    }
}

bool ClientOpenWatch::openedBeforeStillThere()
{
    const auto isOpen = [](std::uint32_t mask) { return (mask & IN_OPEN) != 0; };
    const auto isOwnClose = [](std::uint32_t mask) { return (mask & IN_CLOSE_WRITE) != 0; };
    takeQueued();
    if (std::any_of(queued_.cbegin(), queued_.cend(), isOpen))
        return false;
    const auto ownFrom = static_cast<std::ptrdiff_t>(queued_.size());
    const bool stillThere = pty_.slaveOpenElsewhere();
    // The look's own close and reopen are not told. A client's close merged into the look's
    // own is no loss: the look came after it.
    takeQueued();
    if (const auto at = std::find_if(queued_.begin() + ownFrom, queued_.end(), isOwnClose);
        at != queued_.end())
        queued_.erase(at);
    if (const auto at = std::find_if(queued_.begin() + ownFrom, queued_.end(), isOpen);
        at != queued_.end())
        queued_.erase(at);
    return stillThere && std::none_of(queued_.cbegin(), queued_.cend(), isOpen);
}
