/*
 * Encodes a block as its header line, one line per item and a closing empty line, each ended by
 * kLineEnd; ack() and nak() are blocks with no items.
 */
#include "videohub/videohubblock.h"

#include "videohub/videohubprotocol.h"

QByteArray VideohubBlock::encoded() const
{
    QByteArray bytes = header.toUtf8() + videohub::kLineEnd;
    for (const QString& item : items)
        bytes += item.toUtf8() + videohub::kLineEnd;
    return bytes + videohub::kLineEnd;
}

VideohubBlock VideohubBlock::ack()
{
    return {videohub::kAck, {}};
}

VideohubBlock VideohubBlock::nak()
{
    return {videohub::kNak, {}};
}
