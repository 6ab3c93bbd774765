#pragma once

#include "core/linetiming.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class SerialControl;

// Opens the line and, while it cannot, tries again with a growing wait (one log line per kind
// of trouble, not one per try); once it is lost, the first try comes soon again.
class LineOpener : public QObject {
    Q_OBJECT
public:
    LineOpener(SerialControl& serial, LineAim aim, LineDiagnose diagnose, const LineTiming& timing,
               QObject* parent = nullptr);

    // Tries now, and goes on trying until the line is open or stop().
    void start();
    void stop();
    // The open line was lost: try again after the first wait.
    void lost();

signals:
    void opened();

private:
    void tryOpen();

    SerialControl& serial_;
    LineAim aim_;
    LineDiagnose diagnose_;
    std::chrono::milliseconds firstRetry_;
    std::chrono::milliseconds lastRetry_;
    std::chrono::milliseconds retryDelay_{0};
    bool stopped_ = true;
    QString lastProblem_;
    QTimer retry_;
};
