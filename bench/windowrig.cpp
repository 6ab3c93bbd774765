#include "windowrig.h"

#include "serial/replyintake.h"
#include "window/lamp.h"
#include "window/messagelog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <thread>

namespace {

template <typename T> T* control(const QWidget& form, const QString& name = {})
{
    T* found = form.findChild<T*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

} // namespace

LampGrid routingLamps(const QWidget& form)
{
    LampGrid lamps{};
    for (int output = 1; output <= 4; ++output) {
        for (int input = 1; input <= 4; ++input)
            lamps[std::size_t(output - 1)][std::size_t(input - 1)] = control<Lamp>(
                form, QStringLiteral("Shape%1_%2").arg(16 + output).arg(input - 1));
    }
    return lamps;
}

bool showsRouting(const LampGrid& lamps, const std::array<int, 4>& inputOfOutput)
{
    for (std::size_t o = 0; o < 4; ++o) {
        const int input = inputOfOutput[o];
        if (input < 1 || input > 4 || !lamps[o][std::size_t(input - 1)]->isLit())
            return false;
    }
    return true;
}

Lamp* connectedLamp(const QWidget& form)
{
    return control<Lamp>(form, QStringLiteral("Shape15"));
}

ReplyIntake* replyIntakeOf(const QWidget& form)
{
    return control<ReplyIntake>(form);
}

MessageLog* messageLogOf(const QWidget& form)
{
    return control<MessageLog>(form);
}

void runEventLoopFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        runEventLoopFor(std::chrono::milliseconds{5});
    }
    return true;
}

bool waitExposed(QWidget& widget, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!widget.windowHandle() || !widget.windowHandle()->isExposed()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        // Short, so the moment of exposure is not blurred by the wait.
        std::this_thread::sleep_for(std::chrono::microseconds{100});
    }
    return true;
}

std::array<int, 4> routingFor(int iteration)
{
    std::array<int, 4> inputs{};
    for (int o = 0; o < 4; ++o)
        inputs[std::size_t(o)] = (iteration + o) % 4 + 1;
    return inputs;
}
