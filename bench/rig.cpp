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

#include <cstdio>
#include <poll.h>
#include <thread>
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

void progress(const QString& what)
{
    std::fprintf(stderr, "matrix-bench: %s\n", qPrintable(what));
}

Clock::time_point writePaced(PseudoTerminal& line, const QByteArray& bytes)
{
    line.write(bytes, wire::kByteTime);
    return Clock::now();
}

std::optional<Clock::time_point> frameOnLine(PseudoTerminal& line, const QByteArray& frame,
                                             bool sent)
{
    using namespace std::chrono_literals;
    const QByteArray got = line.read(500ms, frame.size());
    const auto at = Clock::now();
    if (sent && got == frame)
        return at;
    runEventLoopFor(600ms);
    line.read(5ms, 4096);
    return std::nullopt;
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

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(u' ', 0, 2)
                                       : QStringLiteral("?");
}

std::optional<double> spawnUntilLine(QProcess& child, const QString& program,
                                     const QStringList& args, QProcess::ProcessChannel channel,
                                     const std::function<bool(const QByteArray&)>& isMark,
                                     const std::function<void()>& whileRunning,
                                     std::chrono::milliseconds timeout)
{
    if (channel == QProcess::StandardError)
        child.setStandardOutputFile(QProcess::nullDevice());
    else
        child.setStandardErrorFile(QProcess::nullDevice());
    child.setReadChannel(channel);
    const auto t0 = Clock::now();
    child.start(program, args);
    std::optional<double> ms;
    const auto deadline = t0 + timeout;
    while (!ms && Clock::now() < deadline && child.state() != QProcess::NotRunning) {
        if (!child.waitForReadyRead(100))
            continue;
        while (!ms && child.canReadLine()) {
            if (isMark(child.readLine()))
                ms = msBetween(t0, Clock::now());
        }
    }
    if (ms && whileRunning)
        whileRunning();
    child.terminate();
    if (!child.waitForFinished(3000)) {
        child.kill();
        child.waitForFinished(3000);
    }
    return ms;
}

LiveWindow::LiveWindow(const QString& dir) : previousDir_(QDir::currentPath())
{
    const QString where = dir.isEmpty() ? dir_.path() : dir;
    if ((dir.isEmpty() && !dir_.isValid()) || !QDir::setCurrent(where)) {
        error_ = QStringLiteral("cannot enter %1").arg(where);
        return;
    }
    if (dir.isEmpty() && (!pty_.open() || !pty_.linkAs(dir_.filePath(QStringLiteral("COM1"))))) {
        error_ = QStringLiteral("no pseudo-terminal");
        return;
    }
    form_ = std::make_unique<Form1>(serial_, boxes_);
    form_->load();
    form_->show();
    if (!waitExposed(*form_))
        error_ = QStringLiteral("window not exposed");
    else if (!connectedLamp(*form_)->isLit())
        error_ = QStringLiteral("COM1 in %1 did not open").arg(where);
}

LiveWindow::~LiveWindow()
{
    form_.reset();
    QDir::setCurrent(previousDir_);
}

DaemonOnLine::DaemonOnLine(const QString& matrixdPath, const QStringList& moreArguments, bool share)
    : daemon_(dir_.filePath(QStringLiteral("matrixd.log")))
{
    using namespace std::chrono_literals;
    const QString lineLink = dir_.filePath(QStringLiteral("line/COM1"));
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("line"))) {
        error_ = QStringLiteral("no temporary directory");
        return;
    }
    if (!line_.open() || !line_.linkAs(lineLink)) {
        error_ = QStringLiteral("no pseudo-terminal");
        return;
    }
    QStringList arguments = {QStringLiteral("--port"), lineLink};
    if (share)
        arguments << QStringLiteral("--share") << sharePath();
    if (!daemon_.start(matrixdPath, arguments +
                                        QStringList{QStringLiteral("--poll"), QStringLiteral("0")} +
                                        moreArguments)) {
        error_ = QStringLiteral("%1 did not start").arg(matrixdPath);
        return;
    }
    const QByteArray query = line_.read(5s, statusQueryFrame().size());
    if (query != statusQueryFrame()) {
        error_ = QStringLiteral("matrixd sent no status query at start-up: %1").arg(daemon_.tail());
        return;
    }
    line_.write(reply::status({1, 1, 1, 1}));
    if (!share)
        return;
    // Past matrixd's settle wait: its line is idle again.
    runEventLoopFor(wire::kSettleWait + 70ms);
    if (!daemon_.running() || !QFileInfo(sharePath()).isSymLink())
        error_ = QStringLiteral("matrixd made no share: %1").arg(daemon_.tail());
}

DaemonOnSimulator::DaemonOnSimulator(const QString& simPath, const QStringList& simArguments,
                                     bool keepSimStdout, const QString& matrixdPath,
                                     const QString& poll, const QStringList& moreArguments)
    : sim_(dir_.filePath(QStringLiteral("sim.log"))),
      daemon_(dir_.filePath(QStringLiteral("matrixd.log")))
{
    const QString lineLink = dir_.filePath(QStringLiteral("line/COM1"));
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("line"))) {
        error_ = QStringLiteral("no temporary directory");
        return;
    }
    if (!sim_.start(simPath,
                    QStringList{QStringLiteral("--dir"), dir_.filePath(QStringLiteral("line"))} +
                        simArguments,
                    keepSimStdout)) {
        error_ = QStringLiteral("%1 did not start").arg(simPath);
        return;
    }
    if (!waitUntil([&] { return QFileInfo(lineLink).isSymLink(); }, std::chrono::seconds{5})) {
        error_ = QStringLiteral("matrix-sim made no link: %1").arg(sim_.tail());
        return;
    }
    daemonStarted_ = Clock::now();
    if (!daemon_.start(matrixdPath,
                       QStringList{QStringLiteral("--port"), lineLink, QStringLiteral("--share"),
                                   dir_.filePath(QStringLiteral("COM1")), QStringLiteral("--poll"),
                                   poll} +
                           moreArguments))
        error_ = QStringLiteral("%1 did not start").arg(matrixdPath);
}
