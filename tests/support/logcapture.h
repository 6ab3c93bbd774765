#pragma once

#include <QLoggingCategory>
#include <QStringList>

#include <cstring>

// What matrixd's parts log, kept for a test: the lines of every matrixd.* category but the
// traffic in `lines`, the traffic in `traffic`. Messages still reach QtTest's own handler, so a
// failing test shows them. One capture at a time.
class LogCapture {
public:
    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::take)) { current() = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines;
    QStringList traffic;

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        LogCapture* capture = current();
        const char* category = context.category ? context.category : "";
        if (capture && std::strncmp(category, "matrixd.", 8) == 0) {
            if (std::strcmp(category, "matrixd.traffic") == 0)
                capture->traffic << message;
            else
                capture->lines << message;
        }
        if (capture && capture->previous_)
            capture->previous_(type, context, message);
    }

    QtMessageHandler previous_;
};
