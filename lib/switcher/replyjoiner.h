#pragma once

#include "commandframe.h"

#include <QString>
#include <QStringList>

#include <utility>

// Joins the pieces of a reply the line paused inside for longer than the settle wait, for
// whoever waits for the reply to one command: a text that begins a confirming reply is held
// until the next one shows whether it continues it.
class ReplyJoiner {
public:
    // The texts to read now, in order: none while a beginning waits for its rest; the beginning
    // alone, then what came, when what came does not continue it.
    QStringList add(const CommandFrame& frame, const QString& text);
    // The beginning still held, given up on: at the deadline, or when the line goes.
    QString takeBeginning() { return std::exchange(beginning_, {}); }

private:
    QString beginning_;
};
