#include "shares/virtualport.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

VirtualPort::VirtualPort(QString linkPath, QObject* parent)
    : QObject(parent), linkPath_(std::move(linkPath))
{
}

VirtualPort::~VirtualPort()
{
    close();
}

bool VirtualPort::open(const QString& group, QString& error)
{
    // Who may drive the switcher: devpts may leave a fresh device writable by the tty group.
    const auto restrictAccess = [this, &group]() -> QString {
        const QByteArray device = pty_.slavePath().toLocal8Bit();
        gid_t gid = ::getegid();
        if (!group.isEmpty()) {
            const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
            if (!entry)
                return QStringLiteral("no group %1").arg(group);
            gid = entry->gr_gid;
        }
        if (::chown(device.constData(), ::geteuid(), gid) != 0 && !group.isEmpty())
            return QStringLiteral("cannot give %1 to group %2: %3")
                .arg(pty_.slavePath(), group, qt_error_string(errno));
        if (::chmod(device.constData(), group.isEmpty() ? 0600 : 0660) != 0)
            return QStringLiteral("cannot restrict %1: %2")
                .arg(pty_.slavePath(), qt_error_string(errno));
        return {};
    };
    if (!lock_.acquire(linkPath_, error))
        return false;
    if (!pty_.openLinkedAt(linkPath_, error, restrictAccess)) {
        lock_.release();
        return false;
    }
    readable_ = std::make_unique<QSocketNotifier>(pty_.masterFd(), QSocketNotifier::Read);
    connect(readable_.get(), &QSocketNotifier::activated, this, &VirtualPort::readClient);
    openWatch_ = std::make_unique<ClientOpenWatch>(pty_);
    connect(openWatch_.get(), &ClientOpenWatch::opened, this, &VirtualPort::onOpened);
    connect(openWatch_.get(), &ClientOpenWatch::closed, this, &VirtualPort::onClosed);
    connect(openWatch_.get(), &ClientOpenWatch::wrote, this, [this] { input_.wrote(); });
    return true;
}

void VirtualPort::onOpened()
{
    if (input_.opened()) {
        dropUnread();
        emit clientOpened();
    }
}

void VirtualPort::onClosed()
{
    if (input_.closed(openWatch_->openedBeforeStillThere())) {
        dropUnread();
        emit clientClosed();
    }
}

void VirtualPort::close()
{
    readable_.reset();
    openWatch_.reset();
    pty_.unlink();
    lock_.release();
    pty_.closeMaster();
    pty_.closeSlave();
    input_ = ShareInput{};
}

void VirtualPort::dropUnread()
{
    // This process's own hold on the client side keeps what nobody read; a new client reads
    // only what is said after it opened.
    if (pty_.slaveFd() >= 0)
        ::tcflush(pty_.slaveFd(), TCIFLUSH);
}

bool VirtualPort::writeTo(Session session, const QByteArray& bytes)
{
    // A close and a next client's open may be queued already: they are seen first.
    if (openWatch_)
        openWatch_->readEvents();
    if (!pty_.isOpen() || !hasClient() || session != input_.session())
        return false;
    if (bytes.isEmpty())
        return true;
    // Never blocks: the master is non-blocking, and what does not fit is gone.
    [[maybe_unused]] const ssize_t n =
        ::write(pty_.masterFd(), bytes.constData(), std::size_t(bytes.size()));
    return true;
}

void VirtualPort::readClient()
{
    if (!openWatch_)
        return;
    // The events first: every write they tell of is in the bytes read after them. A write told
    // of only after a read may be in it or not, so the bytes are read again until no further
    // write is told of (a client that never stops writing is taken in a few rounds).
    constexpr int kMostRounds = 8;
    openWatch_->readEvents();
    QByteArray bytes;
    for (int round = 0; round < kMostRounds; ++round) {
        const quint64 writesBefore = input_.writesNoted();
        bytes += pty_.readAvailable();
        openWatch_->readEvents();
        if (input_.writesNoted() == writesBefore)
            break;
    }
    const QList<ShareInput::Frame> frames = input_.take(bytes);
    if (const QByteArray skippedBytes = input_.takeSkipped(); !skippedBytes.isEmpty())
        emit skipped(skippedBytes);
    for (const ShareInput::Frame& frame : frames)
        emit frameReceived(frame.frame, frame.session);
}
