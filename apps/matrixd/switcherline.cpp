/*
 * Keeps the switcher's serial line open and passes commands over it one at a time. tryOpen retries
 * a failed open with a growing delay. lose closes the line, fails every queued command and
 * schedules a retry unless the service is stopping. submit queues a command, and sendNext moves
 * the one whose turn it is to the queue head and writes it. onReplyText or onDeadline then
 * finishes that head through finishCurrent, which sends the next. Polls share the same queue under
 * kPollOrigin and drive the answering state.
 */
#include "switcherline.h"

#include "switcher/wire.h"

#include "switcher/confirmation.h"
#include "switcher/replyjoiner.h"
#include "serial/serialcontrol.h"
#include "switcher/replydecoder.h"
#include "switcher/replytext.h"
#include "switcher/switchermodel.h"
#include "switcher/traffictext.h"

#include <algorithm>

SwitcherLine::SwitcherLine(SerialControl& serial, Aim aim, Diagnose diagnose, Timing timing,
                           QObject* parent)
    : QObject(parent), serial_(serial), aim_(std::move(aim)), diagnose_(std::move(diagnose)),
      timing_(timing),
      intake_(serial, timing.settle, nullptr, ReplyIntake::Reading::AsTheyArrive)
{
    connect(&intake_, &ReplyIntake::bytesArrived, this, [this](const QByteArray& bytes) {
        // The queue head is on the line only while busy_ is set; otherwise bytes are tagged
        // kNobody, even when commands are waiting.
        emit bytesArrived(busy_ ? queue_.front().origin : kNobody, bytes);
    });
    connect(&intake_, &ReplyIntake::chunkTaken, this, [this](const QByteArray& chunk) {
        if (tracing_)
            emit traffic(replyLine({ReplyChunk{chunk, {}}}));
    });
    connect(&intake_, &ReplyIntake::replyText, this, &SwitcherLine::onReplyText);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &SwitcherLine::onDeadline);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SwitcherLine::tryOpen);
    if (timing_.poll.count() > 0) {
        pollTimer_.setInterval(timing_.poll);
        connect(&pollTimer_, &QTimer::timeout, this, &SwitcherLine::poll);
    }
    connect(&serial_, &SerialControl::deviceLost, this,
            [this] { lose(QStringLiteral("the device went away")); });
}

void SwitcherLine::start()
{
    stopped_ = false;
    // A restart begins again at firstRetry rather than at the backed-off delay of an earlier run.
    retryDelay_ = timing_.firstRetry;
    tryOpen();
}

void SwitcherLine::stop()
{
    stopped_ = true;
    retry_.stop();
    pollTimer_.stop();
    lose({});
}

bool SwitcherLine::isOpen() const
{
    return serial_.isOpen();
}

int SwitcherLine::pendingFrom(Origin origin) const
{
    return int(std::count_if(queue_.begin(), queue_.end(),
                             [origin](const Command& c) { return c.origin == origin; }));
}

void SwitcherLine::tryOpen()
{
    // A retry that fires after stop, or once the line is open again, does nothing.
    if (stopped_ || serial_.isOpen())
        return;
    aim_(serial_);
    serial_.setSettings(wire::kLineSettings);
    serial_.setInputLength(0);
    serial_.setReceiveThreshold(1);
    if (!serial_.open()) {
        // One line per kind of trouble, not one per attempt.
        const QString problem = diagnose_();
        if (problem != lastOpenProblem_)
            emit logLine(QStringLiteral("cannot open the line: %1; retrying").arg(problem));
        lastOpenProblem_ = problem;
        if (tracing_)
            emit traffic(QStringLiteral("-- cannot open, next try in %1 ms").arg(retryDelay_.count()));
        retry_.start(retryDelay_);
        // The retry just started uses the current delay, and the next one doubles. With firstRetry
        // 1000 and lastRetry 10000, the waits run 1000, 2000, 4000 and 8000, then stay at 10000.
        retryDelay_ = std::min(retryDelay_ * 2, timing_.lastRetry);
        return;
    }
    lastOpenProblem_.clear();
    retryDelay_ = timing_.firstRetry;
    missedPolls_ = 0;
    emit opened();
    // The status query is queued even when polling is off, so the first reply can set the
    // answering state.
    if (timing_.poll.count() > 0)
        pollTimer_.start();
    // What the switcher holds now, before anyone asks.
    submit(statusQueryFrame(), kPollOrigin, {});
}

void SwitcherLine::lose(const QString& why)
{
    serial_.close();
    intake_.discard();
    joiner_.takeBeginning();
    deadline_.stop();
    pollTimer_.stop();
    pollDue_ = false;
    // Nothing waits for a line that is gone: every command is told now.
    const QString problem = why.isEmpty() ? QStringLiteral("the service is stopping")
                                          : QStringLiteral("line lost: %1").arg(why);
    // The queue is taken out and busy_ cleared first, so a done callback that submits or counts
    // pending commands does not touch the list being walked; with the line closed, such a submit
    // is refused at once.
    auto pending = std::exchange(queue_, {});
    busy_ = false;
    for (Command& command : pending) {
        if (command.done)
            command.done({false, problem});
        emit commandFinished(command.origin, false);
    }
    setAnswering(false);
    // stop passes an empty reason, which gives no closed signal and no retry.
    if (!why.isEmpty())
        emit closed(why);
    if (!stopped_ && !why.isEmpty()) {
        retryDelay_ = timing_.firstRetry;
        retry_.start(retryDelay_);
    }
}

void SwitcherLine::submit(const CommandFrame& frame, Origin origin, SwitcherCommands::Done done)
{
    if (!serial_.isOpen()) {
        if (done)
            done({false, QStringLiteral("the line is not open")});
        emit commandFinished(origin, false);
        return;
    }
    if (origin == kServiceOrigin) {
        // The newer frame takes the waiting command's place, and so its turn. The replaced
        // command's done hears it was replaced, with the third field set, and commandFinished
        // tells of that replaced command.
        if (auto waiting = supersededBy(frame); waiting != queue_.end()) {
            Command replaced = std::exchange(*waiting, {frame, origin, std::move(done)});
            if (replaced.done)
                replaced.done({false, QStringLiteral("replaced by a newer request"), true});
            emit commandFinished(origin, false);
            return;
        }
    }
    // pendingFrom counts the command on the line too: with 64 of an origin's commands queued or in
    // flight, a 65th is refused.
    if (std::size_t(pendingFrom(origin)) >= kMostQueuedPerOrigin) {
        if (done)
            done({false, kTooManyWaiting});
        emit commandFinished(origin, false);
        return;
    }
    queue_.push_back({frame, origin, std::move(done)});
    sendNext();
}

SwitcherLine::Queue::iterator SwitcherLine::supersededBy(const CommandFrame& frame)
{
    const FrameRequest wanted = recognizeFrame(frame);
    const auto sameTarget = [&wanted](const FrameRequest& other) {
        if (other.kind != wanted.kind)
            return false;
        // Kinds already match here. One status query or EDID-mode request replaces another of the
        // same kind, and an Unknown frame never replaces anything.
        switch (wanted.kind) {
        case FrameRequest::Kind::StatusQuery:
        case FrameRequest::Kind::EdidMode:
            return true;
        case FrameRequest::Kind::Button:
            // An arrow's effect depends on the input before it: only a route replaces a route.
            return wanted.button.role == ButtonRole::Input &&
                   other.button.role == ButtonRole::Input &&
                   other.button.output == wanted.button.output;
        case FrameRequest::Kind::Unknown:
            return false;
        }
        return false;
    };
    // The command on the line has gone out already; only waiting ones are replaced.
    const auto first = busy_ ? std::next(queue_.begin()) : queue_.begin();
    return std::find_if(first, queue_.end(), [&](const Command& command) {
        return command.origin == kServiceOrigin && sameTarget(recognizeFrame(command.frame));
    });
}

SwitcherLine::Queue::iterator SwitcherLine::nextInTurn()
{
    // Origins never served count as turn 0. The strict < keeps the earliest entry on a tie, so one
    // origin's commands go in the order queued. For example, with lastServed A=5 and B=3, the
    // queue [A1, A2, B1] gives B1; B then holds turn 6, so A1 follows.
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

void SwitcherLine::sendNext()
{
    // The next command waits until the last reply has been read whole.
    if (busy_ || intake_.isCollecting())
        return;
    if (queue_.empty()) {
        becameIdle();
        return;
    }
    // The head is the command on the line; the one whose turn it is moves there.
    if (const auto next = nextInTurn(); next != queue_.begin()) {
        Command chosen = std::move(*next);
        queue_.erase(next);
        queue_.push_front(std::move(chosen));
    }
    const Command& head = queue_.front();
    lastServed_[head.origin] = ++turns_;
    busy_ = true;
    if (tracing_)
        emit traffic(frameLine(head.frame, describeFrame(head.frame)));
    // A failed write finishes the command unconfirmed at once, without starting a deadline.
    if (!serial_.write(head.frame)) {
        finishCurrent(false, QStringLiteral("cannot write to the line"));
        return;
    }
    deadline_.start(timing_.timeout);
}

void SwitcherLine::onReplyText(const QString& text)
{
    // Any reply text shows that the switcher answers and clears the missed-poll count, whether or
    // not it confirms anything.
    missedPolls_ = 0;
    setAnswering(true);
    // Text that arrives with nothing on the line goes out under kNobody. sendNext may then send a
    // command that waited for the intake to finish collecting.
    if (!busy_) {
        emit replyText(kNobody, text);
        sendNext();
        return;
    }
    const CommandFrame frame = queue_.front().frame;
    const Origin origin = queue_.front().origin;
    // Read in pieces, a reply the line paused inside would lose its routes or give wrong ones.
    const QStringList texts = joiner_.add(frame, text);
    // An incomplete reply gives no texts yet. The deadline keeps running, and onDeadline judges
    // whatever was gathered.
    if (texts.isEmpty())
        return;
    bool confirmed = false;
    for (const QString& reply : texts) {
        emit replyText(origin, reply);
        confirmed = confirmed || replyConfirms(frame, decodeReply(reply));
    }
    // busy_ is checked again because the emits above run connected slots, which may have ended the
    // command, for instance by losing the line.
    if (confirmed && busy_)
        finishCurrent(true, {});
    sendNext();
}

void SwitcherLine::onDeadline()
{
    // The rest of a reply cut short never came: what came is read alone.
    if (const QString reply = joiner_.takeBeginning(); busy_ && !reply.isEmpty()) {
        emit replyText(queue_.front().origin, reply);
        if (busy_ && replyConfirms(queue_.front().frame, decodeReply(reply))) {
            finishCurrent(true, {});
            return;
        }
    }
    finishCurrent(false, QStringLiteral("no reply within %1 ms").arg(timing_.timeout.count()));
}

void SwitcherLine::finishCurrent(bool confirmed, const QString& problem)
{
    if (!busy_ || queue_.empty())
        return;
    deadline_.stop();
    Command command = std::move(queue_.front());
    queue_.pop_front();
    busy_ = false;
    // Only polls count toward silence, and only in a row, since any reply text resets the count.
    // With missedPollsOffline 3, the third unanswered poll since the last reply turns answering
    // off.
    if (!confirmed && command.origin == kPollOrigin && ++missedPolls_ >= timing_.missedPollsOffline)
        setAnswering(false);
    // A silent switcher shows in "not answering", not in a line every poll.
    if (!confirmed && command.origin != kPollOrigin)
        emit logLine(QStringLiteral("%1 not confirmed: %2").arg(describeFrame(command.frame), problem));
    if (command.done)
        command.done({confirmed, problem});
    emit commandFinished(command.origin, confirmed);
    sendNext();
}

void SwitcherLine::poll()
{
    if (!serial_.isOpen())
        return;
    // Only an idle line is polled. A busy one polls when it is done, and the timer rests
    // meanwhile rather than waking for nothing.
    if (busy_ || !queue_.empty() || intake_.isCollecting()) {
        // becameIdle restarts the timer and sends the poll that is owed.
        pollDue_ = true;
        pollTimer_.stop();
        return;
    }
    submit(statusQueryFrame(), kPollOrigin, {});
}

void SwitcherLine::becameIdle()
{
    if (timing_.poll.count() <= 0 || !serial_.isOpen())
        return;
    if (!pollTimer_.isActive())
        pollTimer_.start();
    // Only one poll is owed, however many ticks were missed.
    if (std::exchange(pollDue_, false))
        poll();
}

void SwitcherLine::setAnswering(bool answering)
{
    // Logs and signals only on a change, so repeated results make no repeated lines.
    if (answering_ == answering)
        return;
    answering_ = answering;
    emit logLine(answering ? QStringLiteral("switcher answering")
                           : QStringLiteral("switcher not answering"));
    emit answeringChanged(answering);
}
