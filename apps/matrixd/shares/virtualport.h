#pragma once

#include "posix/clientopenwatch.h"
#include "posix/pseudoterminal.h"
#include "posix/sharelock.h"
#include "shares/shareinput.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// A virtual port: a pseudo-terminal linked at a path, which any program that speaks the
// switcher's protocol opens as if it were the switcher. The service keeps its own hold on the
// client side, so a client may open and close it as often as it likes.
class VirtualPort : public QObject {
    Q_OBJECT
public:
    explicit VirtualPort(QString linkPath, QObject* parent = nullptr);
    ~VirtualPort() override;

    // Creates the pseudo-terminal and links it; false with the reason when it cannot. Replaces
    // nothing but a stale link into /dev/pts, and never one a live matrixd holds (its lock is
    // taken first). An empty group leaves the device 0600.
    bool open(const QString& group, QString& error);
    void close();

    QString linkPath() const { return linkPath_; }
    QString devicePath() const { return pty_.slavePath(); }
    using Session = ShareInput::Session;
    // Some program has the port open.
    bool hasClient() const { return input_.hasClient(); }
    // The clients open now, or the last ones.
    Session session() const { return input_.session(); }

    // Writes for `session` alone: false, and nothing written, when its clients have gone,
    // including those whose close is only now seen. Whatever fits; the rest is dropped, as on a
    // line nobody reads. Bytes nobody has read when a client opens or the last one closes are
    // dropped too.
    bool writeTo(Session session, const QByteArray& bytes);

signals:
    void frameReceived(const QByteArray& frame, VirtualPort::Session session);
    void clientOpened();
    void clientClosed();
    void skipped(const QByteArray& bytes);

private:
    void readClient();
    void dropUnread();
    void onOpened();
    void onClosed();

    QString linkPath_;
    ShareLock lock_;
    PseudoTerminal pty_;
    ShareInput input_;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<ClientOpenWatch> openWatch_;
};
