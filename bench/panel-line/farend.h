#pragma once

#include "windowrig.h"

#include <QByteArray>
#include <QString>

// The switcher's end of the line, on a second serial port that the bench joins to the panel's:
// plain blocking calls, so a thread of its own paces the bytes as a UART sends them.
class FarEnd {
public:
    FarEnd() = default;
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    // COM<n> as the platform names it; false when it cannot be opened at 9600 8N1.
    bool open(int portNumber);
    // Up to `count` bytes, waiting at most `timeout` for them.
    QByteArray read(qsizetype count, std::chrono::milliseconds timeout);
    // Each byte at its own moment of a 9600-baud clock; when the first and the last went out.
    bool writePaced(const QByteArray& bytes, Clock::time_point& first, Clock::time_point& last);

private:
    // Writes one byte; false when the port refused it.
    bool writeByte(char byte);
    // Whatever has come, without waiting.
    QByteArray readNow();

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};
