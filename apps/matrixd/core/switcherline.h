#pragma once

#include "core/commandqueue.h"
#include "core/lineopener.h"
#include "core/linetiming.h"
#include "serial/replyintake.h"
#include "switcher/replydecoder.h"
#include "switcher/replyjoiner.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class SerialControl;

// The real serial line to the switcher: opens it and keeps it open, sends one command at a time
// and waits for the reply that confirms it, polls while idle, and tells whether the switcher
// answers. Never exits or gives up because of the line. Each reply is decoded here, once.
class SwitcherLine : public QObject {
    Q_OBJECT
public:
    SwitcherLine(SerialControl& serial, LineAim aim, LineDiagnose diagnose, LineTiming timing,
                 QObject* parent = nullptr);

    void start();
    void stop();
    bool isOpen() const;

    // Queues a frame; `done` runs once it is confirmed, times out, or cannot be sent.
    void submit(const CommandFrame& frame, Origin origin, SwitcherCommands::Done done);
    // Commands of `origin` queued or on the line.
    int pendingFrom(Origin origin) const { return int(queue_.pendingFrom(origin)); }

signals:
    void opened();
    void closed(const QString& why);
    // Whether the switcher answers changed.
    void answeringChanged(bool answering);
    // Bytes as they come off the line, with the origin of the command then on the line.
    void bytesArrived(Origin origin, const QByteArray& bytes);
    // One reply per settle window, decoded, with the origin of the command then on the line.
    void replyDecoded(Origin origin, const ReplyEffects& effects);
    // A command of `origin` is finished (confirmed or not); its origin may hear of others now.
    void commandFinished(Origin origin, bool confirmed);

private:
    void onOpened();
    void lose(const QString& why);
    void onReplyText(const QString& text);
    // Tells who waits what `reply` says; true when it confirms the command on the line.
    bool takeReply(Origin origin, const CommandFrame* frame, const QString& reply);
    void onDeadline();
    void sendNext();
    void finish(QueuedCommand command, const CommandOutcome& outcome);
    void finishCurrent(const CommandOutcome& outcome);
    void poll();
    // Nothing queued, on the line or being read: a poll that fell due meanwhile goes now.
    void becameIdle();
    void setAnswering(bool answering);

    SerialControl& serial_;
    LineTiming timing_;
    LineOpener opener_;
    CommandQueue queue_;
    bool answering_ = false;
    bool pollDue_ = false;
    int missedPolls_ = 0;
    ReplyJoiner joiner_; // for the command on the line
    ReplyIntake intake_;
    QTimer deadline_;
    QTimer pollTimer_;
};
