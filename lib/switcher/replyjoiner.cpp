/*
 * Holds a text that begins a confirming reply, and joins it to the next text when the two together
 * still begin or complete one.
 */
#include "replyjoiner.h"

#include "confirmation.h"

QStringList ReplyJoiner::add(const CommandFrame& frame, const QString& text)
{
    QStringList texts;
    QString reply = text;
    if (!beginning_.isEmpty()) {
        const QString joined = beginning_ + text;
        // When the joined text confirms nothing, the held beginning comes out alone and the new
        // text is judged on its own.
        if (replyPart(frame, joined) != ReplyPart::Neither)
            reply = joined;
        else
            texts << beginning_; // a text of its own after all
        beginning_.clear();
    }
    if (replyPart(frame, reply) == ReplyPart::Beginning)
        beginning_ = reply;
    else
        texts << reply;
    return texts;
}
