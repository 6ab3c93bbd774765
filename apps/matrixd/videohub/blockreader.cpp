/*
 * Splits a client's byte stream into header-and-items blocks. feed cuts the bytes at each LF,
 * checks every piece for control bytes and length, and keeps an unfinished line in partial_. It
 * passes each whole line to takeLine, which strips one trailing CR, decodes UTF-8 and either
 * starts block_, adds an item or, on an empty line, completes the block. Once any check fails,
 * fault_ stays set, partial_ and block_ are cleared, and every later feed returns that fault with
 * no blocks.
 */
#include "videohub/blockreader.h"

#include "videohub/videohubprotocol.h"

#include <QStringDecoder>

namespace {

// Text is printable characters and tabs; line ends are handled apart.
bool isControl(char byte)
{
    // Bytes from 0x80 up pass here; takeLine's UTF-8 decoding judges them.
    const auto code = static_cast<unsigned char>(byte);
    return (code < 0x20 && byte != videohub::kTab && byte != videohub::kLineEnd &&
            byte != videohub::kCarriageReturn) ||
           code == 0x7F;
}

} // namespace

BlockReader::Read BlockReader::feed(QByteArrayView bytes)
{
    Read read;
    qsizetype from = 0;
    while (fault_ == Fault::None && from < bytes.size()) {
        const qsizetype end = bytes.indexOf(videohub::kLineEnd, from);
        const QByteArrayView piece = bytes.sliced(from, (end < 0 ? bytes.size() : end) - from);
        for (const char byte : piece) {
            if (isControl(byte)) {
                fault_ = Fault::NotText;
                break;
            }
        }
        if (fault_ != Fault::None)
            break;
        // One CR more than the longest line may still be the start of its CR LF.
        if (partial_.size() + piece.size() > videohub::kMaxLineBytes + 1) {
            fault_ = Fault::LineTooLong;
            break;
        }
        if (end < 0) {
            partial_ += piece;
            break;
        }
        // A line wholly inside these bytes is taken without copying it into partial_.
        if (partial_.isEmpty()) {
            takeLine(piece, read);
        } else {
            partial_ += piece;
            takeLine(partial_, read);
            partial_.clear();
        }
        from = end + 1;
    }
    read.fault = fault_;
    if (fault_ != Fault::None) {
        partial_.clear();
        block_.reset();
    }
    return read;
}

void BlockReader::takeLine(QByteArrayView line, Read& read)
{
    if (line.endsWith(videohub::kCarriageReturn))
        line.chop(1);
    if (line.contains(videohub::kCarriageReturn)) {
        fault_ = Fault::NotText;
        return;
    }
    // A line of kMaxLineBytes + 1 bytes passes feed's check but faults here, unless that last byte
    // was the CR just removed.
    if (line.size() > videohub::kMaxLineBytes) {
        fault_ = Fault::LineTooLong;
        return;
    }
    // An empty line with no block open, as between blocks, adds nothing.
    if (line.isEmpty()) {
        if (block_)
            read.blocks.append(*std::exchange(block_, std::nullopt));
        return;
    }
    // A byte order mark stays a character: a line that holds one is not empty.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(line);
    if (utf8.hasError()) {
        fault_ = Fault::NotText;
        return;
    }
    // The first line of a block is its header; each later line is an item.
    if (!block_) {
        block_ = VideohubBlock{std::move(text), {}};
        return;
    }
    if (block_->items.size() >= videohub::kMaxItems) {
        fault_ = Fault::TooManyItems;
        return;
    }
    block_->items.append(std::move(text));
}

QString BlockReader::describe(Fault fault)
{
    switch (fault) {
    case Fault::None:
        break;
    case Fault::LineTooLong:
        return QStringLiteral("a line longer than %1 bytes").arg(videohub::kMaxLineBytes);
    case Fault::TooManyItems:
        return QStringLiteral("a block of more than %1 items").arg(videohub::kMaxItems);
    case Fault::NotText:
        return QStringLiteral("bytes that are not text");
    }
    return {};
}
