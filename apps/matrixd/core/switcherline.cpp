/*
 * Drives the serial line to the switcher. The LineOpener opens the port and triggers onOpened,
 * which starts polling and queues a status query. submit() queues commands, and sendNext() writes
 * the one whose turn it is and starts the deadline. Reply text goes through the joiner for the
 * command on the line and is decoded once in takeReply. A confirming reply or the deadline then
 * ends that command in finishCurrent, which sends the next. lose() fails every queued command and
 * hands reopening back to the opener.
 */
#include "core/switcherline.h"

#include "core/daemonlog.h"

#include "serial/serialcontrol.h"
#include "switcher/confirmation.h"
#include "switcher/replytext.h"
#include "switcher/switchermodel.h"
#include "switcher/traffictext.h"

SwitcherLine::SwitcherLine(SerialControl& serial, LineAim aim, LineDiagnose diagnose,
                           LineTiming timing, QObject* parent)
    : QObject(parent), serial_(serial), timing_(timing),
      opener_(serial, std::move(aim), std::move(diagnose), timing),
      intake_(serial, timing.settle, nullptr, ReplyIntake::Reading::AsTheyArrive)
{
    // Raw bytes are tagged with the origin of the command on the line as they arrive, or kNobody
    // when the line is idle.
    connect(&intake_, &ReplyIntake::bytesArrived, this, [this](const QByteArray& bytes) {
        const QueuedCommand* onLine = queue_.onLine();
        emit bytesArrived(onLine ? onLine->origin : kNobody, bytes);
    });
    // The chunk is formatted only when traffic debugging is on.
    connect(&intake_, &ReplyIntake::chunkTaken, this, [](const QByteArray& chunk) {
        if (lcTraffic().isDebugEnabled())
            qCDebug(lcTraffic).noquote() << replyLine({ReplyChunk{chunk, {}}});
    });
    connect(&intake_, &ReplyIntake::replyText, this, &SwitcherLine::onReplyText);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &SwitcherLine::onDeadline);
    connect(&opener_, &LineOpener::opened, this, &SwitcherLine::onOpened);
    // A poll interval of zero or less connects no timer, so the line is never polled.
    if (timing_.poll.count() > 0) {
        pollTimer_.setInterval(timing_.poll);
        connect(&pollTimer_, &QTimer::timeout, this, &SwitcherLine::poll);
    }
    connect(&serial_, &SerialControl::deviceLost, this,
            [this] { lose(QStringLiteral("the device went away")); });
}

void SwitcherLine::start()
{
    opener_.start();
}

void SwitcherLine::stop()
{
    opener_.stop();
    pollTimer_.stop();
    // An empty reason fails commands as "the service is stopping", emits no closed and does not
    // ask the opener to retry.
    lose({});
}

bool SwitcherLine::isOpen() const
{
    return serial_.isOpen();
}

void SwitcherLine::onOpened()
{
    missedPolls_ = 0;
    emit opened();
    if (timing_.poll.count() > 0)
        pollTimer_.start();
    // What the switcher holds now, before anyone asks.
    submit(statusQueryFrame(), kPollOrigin, {});
}

void SwitcherLine::lose(const QString& why)
{
    // The port is closed and any partial reply discarded first, so that no leftover text can be
    // taken as a reply to a command after the line reopens.
    serial_.close();
    intake_.discard();
    joiner_.takeBeginning();
    deadline_.stop();
    pollTimer_.stop();
    pollDue_ = false;
    // Nothing waits for a line that is gone: every command is told now.
    const CommandOutcome lost{CommandResult::LineClosed,
                              why.isEmpty() ? QStringLiteral("the service is stopping")
                                            : QStringLiteral("line lost: %1").arg(why)};
    for (QueuedCommand& command : queue_.takeAll())
        finish(std::move(command), lost);
    setAnswering(false);
    if (!why.isEmpty()) {
        emit closed(why);
        opener_.lost();
    }
}

void SwitcherLine::submit(const CommandFrame& frame, Origin origin, SwitcherCommands::Done done)
{
    QueuedCommand command{frame, origin, std::move(done)};
    // A command submitted while the line is closed ends at once with LineClosed and never enters
    // the queue.
    if (!serial_.isOpen())
        return finish(std::move(command),
                      {CommandResult::LineClosed, QStringLiteral("the line is not open")});
    // Replacement is tried before the fullness check, so a service command that takes a waiting
    // one's place is accepted even when its origin is full; the displaced command hears Replaced.
    if (auto replaced = queue_.replaceWaiting(command))
        return finish(std::move(*replaced),
                      {CommandResult::Replaced, QStringLiteral("replaced by a newer request")});
    // The count includes the origin's command on the line.
    if (queue_.isFull(origin))
        return finish(std::move(command),
                      {CommandResult::TooManyWaiting, QStringLiteral("too many commands waiting")});
    queue_.push(std::move(command));
    sendNext();
}

void SwitcherLine::sendNext()
{
    // The next command waits until the last reply has been read whole.
    if (queue_.onLine() || intake_.isCollecting())
        return;
    // This returns nothing only when nothing waits, so the line is idle.
    const QueuedCommand* head = queue_.sendNext();
    if (!head) {
        becameIdle();
        return;
    }
    if (lcTraffic().isDebugEnabled())
        qCDebug(lcTraffic).noquote() << frameLine(head->frame, describeFrame(head->frame));
    // A failed write ends the command with WriteFailed, and finishCurrent moves on to the next.
    if (!serial_.write(head->frame)) {
        finishCurrent({CommandResult::WriteFailed, QStringLiteral("cannot write to the line")});
        return;
    }
    deadline_.start(timing_.timeout);
}

bool SwitcherLine::takeReply(Origin origin, const CommandFrame* frame, const QString& reply)
{
    const ReplyEffects effects = decodeReply(reply);
    emit replyDecoded(origin, effects);
    // Every reply is decoded and announced, even one nobody asked for; without a frame it never
    // confirms.
    return frame && replyConfirms(*frame, effects);
}

void SwitcherLine::onReplyText(const QString& text)
{
    // Any reply text, even unrequested, resets the missed-poll count and marks the switcher as
    // answering.
    missedPolls_ = 0;
    setAnswering(true);
    const QueuedCommand* onLine = queue_.onLine();
    if (!onLine) {
        // An unrequested reply is still decoded for its effects; sendNext then sends any command
        // that was held back while this reply was being collected.
        takeReply(kNobody, nullptr, text);
        sendNext();
        return;
    }
    // Copied: whoever hears of the reply may end the command.
    const CommandFrame frame = onLine->frame;
    const Origin origin = onLine->origin;
    // Read in pieces, a reply the line paused inside would lose its routes or give wrong ones.
    const QStringList texts = joiner_.add(frame, text);
    if (texts.isEmpty())
        return;
    bool confirmed = false;
    // Every text is decoded even after one confirms, since each may carry state; the call comes
    // before the || so it always runs.
    for (const QString& reply : texts)
        confirmed = takeReply(origin, &frame, reply) || confirmed;
    // Checked again because a listener of replyDecoded may already have ended the command on the
    // line.
    if (confirmed && queue_.onLine())
        finishCurrent(CommandOutcome::ok());
    sendNext();
}

void SwitcherLine::onDeadline()
{
    // The rest of a reply cut short never came: what came is read alone.
    if (const QString reply = joiner_.takeBeginning(); queue_.onLine() && !reply.isEmpty()) {
        const CommandFrame frame = queue_.onLine()->frame;
        if (takeReply(queue_.onLine()->origin, &frame, reply) && queue_.onLine()) {
            finishCurrent(CommandOutcome::ok());
            return;
        }
    }
    // For a timeout of 500 ms the detail reads "no reply within 500 ms".
    finishCurrent({CommandResult::NoReply,
                   QStringLiteral("no reply within %1 ms").arg(timing_.timeout.count())});
}

void SwitcherLine::finish(QueuedCommand command, const CommandOutcome& outcome)
{
    // Polls carry no callback.
    if (command.done)
        command.done(outcome);
    emit commandFinished(command.origin, outcome.confirmed());
}

void SwitcherLine::finishCurrent(const CommandOutcome& outcome)
{
    if (!queue_.onLine())
        return;
    deadline_.stop();
    QueuedCommand command = queue_.finishOnLine();
    // Only unconfirmed polls count; with missedPollsOffline 3, the third such poll with no reply
    // text in between marks the switcher not answering.
    if (!outcome.confirmed() && command.origin == kPollOrigin &&
        ++missedPolls_ >= timing_.missedPollsOffline)
        setAnswering(false);
    // A silent switcher shows in "not answering", not in a line every poll.
    if (!outcome.confirmed() && command.origin != kPollOrigin)
        qCInfo(lcCore).noquote()
            << QStringLiteral("%1 not confirmed: %2").arg(describeFrame(command.frame), outcome.detail);
    finish(std::move(command), outcome);
    sendNext();
}

void SwitcherLine::poll()
{
    if (!serial_.isOpen())
        return;
    // Only an idle line is polled. A busy one polls when it is done, and the timer rests
    // meanwhile rather than waking for nothing.
    if (queue_.onLine() || !queue_.isEmpty() || intake_.isCollecting()) {
        pollDue_ = true;
        pollTimer_.stop();
        return;
    }
    // The poll goes through submit, so it takes its turn among the origins and is finished like
    // any command.
    submit(statusQueryFrame(), kPollOrigin, {});
}

void SwitcherLine::becameIdle()
{
    if (timing_.poll.count() <= 0 || !serial_.isOpen())
        return;
    if (!pollTimer_.isActive())
        pollTimer_.start();
    if (std::exchange(pollDue_, false))
        poll();
}

void SwitcherLine::setAnswering(bool answering)
{
    // Only changes are logged and signalled, so a stream of replies gives one line.
    if (answering_ == answering)
        return;
    answering_ = answering;
    qCInfo(lcCore).noquote() << (answering ? QStringLiteral("switcher answering")
                                           : QStringLiteral("switcher not answering"));
    emit answeringChanged(answering);
}
