/*
 * Serves one client socket. onReadable passes bounded chunks to reader_, and handle() answers each
 * whole block by its request kind. makeRoutes() hands routes to the commands and answers their
 * outcomes later, and send() writes at once and closes a client whose unsent bytes pass
 * kMostUnsent. Once closing_ is set, nothing more is sent or handled. The socket's disconnected
 * signal emits finished().
 */
#include "videohub/videohubconnection.h"

#include "network/peeraddress.h"
#include "switcher/names.h"
#include "videohub/videohublog.h"
#include "videohub/videohubprotocol.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

using namespace std::chrono_literals;

namespace {

// Taken from the socket at a time. What matrixd answers to this much (at most 13 times as
// much) fits in the kernel and kMostUnsent, so a client that reads is never taken for one
// that does not.
constexpr qint64 kReadChunk = qint64{4} * 1024;

QString describeRoutes(const QList<VideohubRequest::Route>& routes)
{
    QStringList texts;
    for (const auto& route : routes)
        texts << QStringLiteral("%1 <- %2").arg(outputLetter(route.output)).arg(route.input);
    return texts.join(QStringLiteral(", "));
}

QString readOnlyReason(const QString& header)
{
    if (header == videohub::kInputLabels || header == videohub::kOutputLabels)
        return QStringLiteral("the names come from the configuration file");
    if (header == videohub::kOutputLocks)
        return QStringLiteral("outputs have no locks");
    return QStringLiteral("it is fixed");
}

} // namespace

VideohubConnection::VideohubConnection(QTcpSocket* socket, const StatusBlocks& blocks,
                                       SwitcherState& state, SwitcherCommands& commands,
                                       QObject* parent)
    : QObject(parent), socket_(socket), blocks_(blocks), state_(state), commands_(commands),
      peer_(peerOf(*socket))
{
    socket_->setParent(this);
    // Updates are small and wanted at once; a client that does not read fills only a little
    // of the kernel before kMostUnsent shows it.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(kMostUnsent));
    // Qt keeps at most kReadChunk unread bytes; beyond that, data waits in the kernel, and TCP
    // holds back a client that sends faster than its blocks are handled.
    socket_->setReadBufferSize(kReadChunk);
    lingerLimit_.setSingleShot(true);
    lingerLimit_.setInterval(2s);
    // Started only by fail(): a client that does not close after the NAK is cut off 2 s later.
    connect(&lingerLimit_, &QTimer::timeout, socket_, &QTcpSocket::abort);
    connect(socket_, &QTcpSocket::readyRead, this, &VideohubConnection::onReadable);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        if (!std::exchange(endLogged_, true))
            this->log(QStringLiteral("disconnected"));
        // Set so that route outcomes arriving after the end send nothing.
        closing_ = true;
        lingerLimit_.stop();
        emit finished();
    });
}

QString VideohubConnection::peerOf(const QTcpSocket& socket)
{
    return peerEndpointText(socket.peerAddress(), socket.peerPort());
}

void VideohubConnection::start()
{
    log(QStringLiteral("connected"));
    send(blocks_.greeting(state_.facts(), state_.isAnswering()));
}

void VideohubConnection::send(const QByteArray& bytes)
{
    if (closing_)
        return;
    // Into the kernel now, so that only what it cannot take counts as unsent.
    socket_->write(bytes);
    socket_->flush();
    // Bytes still in Qt's buffer after the flush are what the kernel would not take; once more
    // than 65536 of them wait, the client is taken as not reading.
    if (socket_->bytesToWrite() > kMostUnsent) {
        // Marked first, so the disconnected handler does not log a second end.
        endLogged_ = true;
        log(QStringLiteral("closed: it does not read (%1 bytes unsent)").arg(socket_->bytesToWrite()));
        close();
    }
}

void VideohubConnection::close()
{
    closing_ = true;
    socket_->abort();
}

void VideohubConnection::onReadable()
{
    while (!closing_ && socket_->bytesAvailable() > 0) {
        // reader_ keeps an unfinished block between calls, so a block split across reads is
        // handled once, when whole.
        const BlockReader::Read read = reader_.feed(socket_->read(kReadChunk));
        for (const VideohubBlock& block : read.blocks) {
            handle(block);
            if (closing_)
                return;
        }
        // The blocks completed before the fault are answered first; then the client is told NAK
        // and let go.
        if (read.fault != BlockReader::Fault::None)
            return fail(BlockReader::describe(read.fault));
    }
    // What comes after a fault is not read, only taken away.
    if (closing_)
        socket_->readAll();
}

void VideohubConnection::handle(const VideohubBlock& block)
{
    const VideohubRequest request = VideohubRequest::parse(block);
    switch (request.kind) {
    case VideohubRequest::Kind::Ping:
        send(VideohubBlock::ack().encoded());
        break;
    case VideohubRequest::Kind::StatusDump:
        send(VideohubBlock::ack().encoded());
        // parse gives StatusDump only for a header in kStatusHeaders, which block() is relied on
        // to serve; the ACK goes out first, then the block.
        send(blocks_.block(request.header, state_.facts(), state_.isAnswering())->encoded());
        break;
    case VideohubRequest::Kind::Routes:
        makeRoutes(request);
        break;
    case VideohubRequest::Kind::InvalidRoutes:
        // Nothing of the block is routed, because parse clears the routes when any item is bad.
        refuse(QStringLiteral("%1 %2").arg(request.header, request.problem));
        break;
    case VideohubRequest::Kind::ReadOnlyChange:
        // The client learns at once that its copy is to stay as it was.
        refuse(QStringLiteral("a change of %1 %2").arg(request.header, readOnlyReason(request.header)));
        send(blocks_.block(request.header, state_.facts(), state_.isAnswering())->encoded());
        break;
    case VideohubRequest::Kind::Unknown:
        refuse(QStringLiteral("an unknown block \"%1\"").arg(request.header.left(40)));
        break;
    }
}

void VideohubConnection::makeRoutes(const VideohubRequest& request)
{
    const QString what = describeRoutes(request.routes);
    // One refusal turns away the whole block, before any ACK or command.
    if (const auto refused = commands_.refusal())
        return refuse(QStringLiteral("route %1: %2").arg(what, refused->detail));
    // The ACK means the routes were taken, not made: outcomes arrive later through the callbacks.
    send(VideohubBlock::ack().encoded());
    log(QStringLiteral("route %1").arg(what));
    // A callback may run after this connection is deleted; the guard makes it do nothing then.
    QPointer<VideohubConnection> self(this);
    for (const VideohubRequest::Route& route : request.routes) {
        commands_.route(route.output, route.input, [self, route](const CommandOutcome& outcome) {
            if (!self || outcome.confirmed())
                return;
            // A replaced outcome is not logged as a failure, but the real routing is sent all the
            // same.
            if (!outcome.replaced())
                self->log(QStringLiteral("route %1 failed: %2")
                              .arg(describeRoutes({route}), outcome.detail));
            // Its buttons show what the client asked for until told what is.
            const VideohubBlock real = StatusBlocks::routing(self->state_.facts(), {route.output});
            // The block is empty when the state does not know this output's input; then nothing is
            // sent rather than a guess.
            if (!real.items.isEmpty())
                self->send(real.encoded());
        });
    }
}

void VideohubConnection::refuse(const QString& why)
{
    send(VideohubBlock::nak().encoded());
    log(QStringLiteral("refused %1").arg(why));
}

void VideohubConnection::fail(const QString& why)
{
    send(VideohubBlock::nak().encoded());
    // send() may itself have closed a client that does not read; that end is then already logged.
    if (closing_)
        return;
    endLogged_ = true;
    log(QStringLiteral("closed: it sent %1").arg(why));
    closing_ = true;
    lingerLimit_.start();
    // Half-closes once the NAK is written; anything the client still sends is discarded, and
    // lingerLimit_ aborts the socket if the client has not closed within 2 s.
    socket_->disconnectFromHost();
    socket_->readAll();
}

void VideohubConnection::log(const QString& text) const
{
    qCInfo(lcVideohub).noquote() << QStringLiteral("videohub: %1: %2").arg(peer_, text);
}
