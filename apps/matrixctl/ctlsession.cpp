/*
 * Runs one matrixctl request on one serial port, and runs a status query on every port from
 * kFirstPortNumber to kLastPortNumber at once to find the switcher. A Session opens its port,
 * writes the request's frame and starts a single-shot deadline. It turns reply text from its
 * ReplyIntake into an Outcome through the ReplyJoiner and judgeReply. A deadline, a lost device or
 * stop() can also end it, and finish() records only the first outcome, closes the port and emits
 * finished. A Detector owns one serial control and one Session per port, and builds its own
 * outcome only after every probe has finished.
 */
#include "ctlsession.h"

#include "switcher/wire.h"

#include "ctlreply.h"
#include "serial/portnames.h"
#include "serial/serialcontrol.h"
#include "switcher/replyjoiner.h"

#include <QDateTime>

#include <algorithm>

namespace ctl {

Session::Session(SerialControl& serial, const Request& request, const QString& portName,
                 QObject* parent)
    : QObject(parent), serial_(serial), request_(request), portName_(portName), intake_(serial)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    // When the deadline fires, any partial reply the joiner holds is judged as if it were whole;
    // only when nothing arrived at all does the session end with kNoReply.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // The rest of a reply cut short never came: what came is judged alone.
        if (const QString reply = joiner_.takeBeginning(); !reply.isEmpty()) {
            judge({reply});
            return;
        }
        finish(kNoReply, {},
               QStringLiteral("no reply from %1 within %2 ms")
                   .arg(portName_)
                   .arg(request_.timeout.count()));
    });
    connect(&intake_, &ReplyIntake::replyText, this, &Session::onReply);
    // A lost device ends every kind of session with kPortFailed, a watch included.
    connect(&serial_, &SerialControl::deviceLost, this,
            [this] { finish(kPortFailed, {}, QStringLiteral("%1 went away").arg(portName_)); });
}

void Session::start()
{
    serial_.setSettings(wire::kLineSettings);
    serial_.setInputLength(0);
    serial_.setReceiveThreshold(1);
    if (!serial_.open()) {
        finish(kPortFailed, {},
               QStringLiteral("cannot open %1: missing, held by another program, or not permitted")
                   .arg(portName_));
        return;
    }
    // Without a frame no deadline is started, so a watch lasts until stop() or the device is lost.
    const auto frame = requestFrame(request_);
    if (!frame)
        return; // watch: only listens
    if (!serial_.write(*frame)) {
        finish(kPortFailed, {}, QStringLiteral("cannot write to %1").arg(portName_));
        return;
    }
    // The deadline starts only after a successful write, so the timeout is counted from when the
    // frame went out.
    deadline_.start(request_.timeout);
}

void Session::stop()
{
    // For a watch this ends with kOk and no output; once any outcome is set, finish() ignores it.
    finish(kOk, {});
}

void Session::onReply(const QString& text)
{
    // Text arriving after the outcome is set is dropped.
    if (isFinished())
        return;
    if (request_.command == Command::Watch) {
        const QString lines = watchLines(text, QDateTime::currentDateTime(), request_.json);
        if (!lines.isEmpty())
            emit printed(lines);
        return;
    }
    // A reply the line paused inside waits for its rest until the deadline.
    const auto frame = requestFrame(request_);
    // With a frame, the joiner may hold a partial reply and give back nothing until its rest
    // arrives; without one, the text is judged as it came.
    const QStringList texts = frame ? joiner_.add(*frame, text) : QStringList{text};
    if (!texts.isEmpty())
        judge(texts);
}

void Session::judge(const QStringList& texts)
{
    for (const QString& reply : texts) {
        // The first confirming text wins; if the joiner gives back two texts and only the second
        // confirms, that judgement's output is printed.
        if (const Judgement judgement = judgeReply(request_, reply); judgement.confirmed) {
            finish(kOk, judgement.output);
            return;
        }
    }
    // When no text confirms, the reported problem comes from judging all texts joined together, so
    // it describes everything received.
    finish(kWrongReply, {},
           QStringLiteral("%1 from %2")
               .arg(judgeReply(request_, texts.join(QString())).problem, portName_));
}

void Session::finish(int exitCode, const QString& output, const QString& error)
{
    if (isFinished())
        return;
    // The deadline is stopped and the port closed before the outcome is set, so a late timeout or
    // reply cannot act on a finished session.
    deadline_.stop();
    serial_.close();
    outcome_ = Outcome{exitCode, output, error};
    emit finished();
}

Detector::Detector(PortFactory factory, std::chrono::milliseconds timeout, bool json,
                   QObject* parent)
    : QObject(parent), factory_(std::move(factory)), timeout_(timeout), json_(json)
{
}

Detector::~Detector() = default;

void Detector::start()
{
    Request status;
    status.command = Command::Status;
    status.timeout = timeout_;
    // Each port number gets its own serial control from the factory and its own status Session,
    // labelled with that port's name.
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        Probe probe{n, factory_(n), nullptr};
        probe.session = std::make_unique<Session>(*probe.serial, status, portLabel(n));
        connect(probe.session.get(), &Session::finished, this, &Detector::probeFinished);
        probes_.push_back(std::move(probe));
    }
    // Every probe is waiting before the first can end the detection.
    for (auto& probe : probes_)
        probe.session->start();
}

void Detector::probeFinished()
{
    // Every probe's finished signal lands here; calls return early until all kLastPortNumber
    // probes exist and each session has finished.
    if (isFinished() || probes_.size() != std::size_t(kLastPortNumber) ||
        !std::all_of(probes_.begin(), probes_.end(),
                     [](const Probe& p) { return p.session->isFinished(); }))
        return;
    QStringList found;
    for (const auto& probe : probes_) {
        // A port is listed only when its status session ended with kOk; ports that failed to open
        // or gave a wrong reply are left out.
        if (probe.session->outcome().exitCode == kOk)
            found << portLabel(probe.portNumber);
    }
    // With no port found the exit code is kNoReply, but detectOutput still supplies standard
    // output for the empty list.
    outcome_ = found.isEmpty() ? Outcome{kNoReply, detectOutput(found, json_),
                                         QStringLiteral("no switcher answered on COM%1 to COM%2")
                                             .arg(kFirstPortNumber)
                                             .arg(kLastPortNumber)}
                               : Outcome{kOk, detectOutput(found, json_), {}};
    emit finished();
}

} // namespace ctl
