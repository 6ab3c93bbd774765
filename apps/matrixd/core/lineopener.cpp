/*
 * Opens the serial line and, while it fails, retries on a single-shot timer whose wait doubles
 * from firstRetry up to lastRetry. A successful open resets the wait and emits opened. lost()
 * restarts the cycle at the first wait unless stop() was called.
 */
#include "core/lineopener.h"

#include "core/daemonlog.h"
#include "serial/serialcontrol.h"
#include "switcher/wire.h"

#include <algorithm>

LineOpener::LineOpener(SerialControl& serial, LineAim aim, LineDiagnose diagnose,
                       const LineTiming& timing, QObject* parent)
    : QObject(parent), serial_(serial), aim_(std::move(aim)), diagnose_(std::move(diagnose)),
      firstRetry_(timing.firstRetry), lastRetry_(timing.lastRetry)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &LineOpener::tryOpen);
}

void LineOpener::start()
{
    stopped_ = false;
    retryDelay_ = firstRetry_;
    tryOpen();
}

void LineOpener::stop()
{
    stopped_ = true;
    retry_.stop();
}

void LineOpener::lost()
{
    if (stopped_)
        return;
    retryDelay_ = firstRetry_;
    retry_.start(retryDelay_);
}

void LineOpener::tryOpen()
{
    // A retry that fires after stop(), or while the line is already open, does nothing.
    if (stopped_ || serial_.isOpen())
        return;
    // The aim callback runs before every try, so each try may open a different device.
    aim_(serial_);
    serial_.setSettings(wire::kLineSettings);
    serial_.setInputLength(0);
    serial_.setReceiveThreshold(1);
    if (!serial_.open()) {
        const QString problem = diagnose_();
        // A failure is logged only when its reason differs from the previous one.
        if (problem != lastProblem_)
            qCInfo(lcCore).noquote() << QStringLiteral("cannot open the line: %1; retrying").arg(problem);
        lastProblem_ = problem;
        qCDebug(lcTraffic).noquote()
            << QStringLiteral("-- cannot open, next try in %1 ms").arg(retryDelay_.count());
        retry_.start(retryDelay_);
        // With the defaults, the waits run 1, 2, 4 and 8 s, then 10 s: the doubling to 16 s is
        // capped at lastRetry.
        retryDelay_ = std::min(retryDelay_ * 2, lastRetry_);
        return;
    }
    // Cleared so that the first failure after a later loss is logged even when its reason is the
    // same.
    lastProblem_.clear();
    retryDelay_ = firstRetry_;
    emit opened();
}
