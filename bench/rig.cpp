#include "rig.h"

#include "serial/replyintake.h"
#include "switcher/commandframe.h"
#include "switcher/replies.h"
#include "switcher/wire.h"
#include "window/form1.h"
#include "window/lamp.h"
#include "window/messagelog.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>

#include <thread>
#include <poll.h>
#include <unistd.h>

JoinedPorts::JoinedPorts(const QString& dir)
{
    for (int i = 0; i < 2; ++i) {
        if (!ends_[i].open() || !ends_[i].linkAs(QStringLiteral("%1/COM%2").arg(dir).arg(i + 1)))
            return;
    }
    if (::pipe(stopPipe_) != 0)
        return;
    running_ = true;
    thread_ = std::thread([this] { relay(); });
}

JoinedPorts::~JoinedPorts()
{
    if (thread_.joinable()) {
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
        thread_.join();
    }
    for (const int fd : stopPipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void JoinedPorts::relay()
{
    pollfd fds[3] = {{ends_[0].masterFd(), POLLIN, 0},
                     {ends_[1].masterFd(), POLLIN, 0},
                     {stopPipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 3, -1) < 0)
            continue;
        if (fds[2].revents)
            return;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & POLLIN) {
                const QByteArray bytes = ends_[i].readAvailable();
                if (!bytes.isEmpty())
                    ends_[1 - i].write(bytes, std::chrono::microseconds{0});
            }
        }
    }
}

Clock::time_point writePaced(PseudoTerminal& line, const QByteArray& bytes)
{
    line.write(bytes, wire::kByteTime);
    return Clock::now();
}

long residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

long residentKbSelf()
{
    return residentKb(QCoreApplication::applicationPid());
}

LiveWindow::LiveWindow() : previousDir_(QDir::currentPath())
{
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path())) {
        error_ = QStringLiteral("no temporary directory");
        return;
    }
    if (!pty_.open() || !pty_.linkAs(dir_.filePath(QStringLiteral("COM1")))) {
        error_ = QStringLiteral("no pseudo-terminal");
        return;
    }
    form_ = std::make_unique<Form1>(serial_, boxes_);
    form_->load();
    form_->show();
    if (!waitExposed(*form_))
        error_ = QStringLiteral("window not exposed");
    else if (!connectedLamp(*form_)->isLit())
        error_ = QStringLiteral("COM1 did not open");
}

LiveWindow::~LiveWindow()
{
    form_.reset();
    QDir::setCurrent(previousDir_);
}

QString lineLink(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("line/COM1"));
}

QString shareLink(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("COM1"));
}

QStringList daemonArguments(const QTemporaryDir& dir, const QString& poll)
{
    return {QStringLiteral("--port"), lineLink(dir), QStringLiteral("--share"), shareLink(dir),
            QStringLiteral("--poll"), poll};
}

QString startSimulator(Tool& sim, const QString& simPath, const QTemporaryDir& dir,
                       const QStringList& extra, bool keepStdout)
{
    if (!QDir(dir.path()).mkpath(QStringLiteral("line")))
        return QStringLiteral("no temporary directory");
    if (!sim.start(simPath,
                   QStringList{QStringLiteral("--dir"), dir.filePath(QStringLiteral("line"))} +
                       extra,
                   keepStdout))
        return QStringLiteral("%1 did not start").arg(simPath);
    if (!waitUntil([&] { return QFileInfo(lineLink(dir)).isSymLink(); }, std::chrono::seconds{5}))
        return QStringLiteral("matrix-sim made no link: %1").arg(sim.tail());
    return {};
}

DaemonOnLine::DaemonOnLine(const QString& matrixdPath, const QStringList& moreArguments)
    : daemon_(dir_.filePath(QStringLiteral("matrixd.log")))
{
    using namespace std::chrono_literals;
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("line"))) {
        error_ = QStringLiteral("no temporary directory");
        return;
    }
    if (!line_.open() || !line_.linkAs(lineLink(dir_))) {
        error_ = QStringLiteral("no pseudo-terminal");
        return;
    }
    if (!daemon_.start(matrixdPath, daemonArguments(dir_, QStringLiteral("0")) + moreArguments)) {
        error_ = QStringLiteral("%1 did not start").arg(matrixdPath);
        return;
    }
    const QByteArray query = line_.read(5s, statusQueryFrame().size());
    if (query != statusQueryFrame()) {
        error_ = QStringLiteral("matrixd sent no status query at start-up: %1").arg(daemon_.tail());
        return;
    }
    line_.write(reply::status({1, 1, 1, 1}));
    // Past matrixd's settle wait: its line is idle again.
    runEventLoopFor(wire::kSettleWait + 70ms);
    if (!daemon_.running() || !QFileInfo(shareLink(dir_)).isSymLink())
        error_ = QStringLiteral("matrixd made no share: %1").arg(daemon_.tail());
}
