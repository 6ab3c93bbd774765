/*
 * Runs a preset's routes one at a time in output order through a step the caller supplies, and
 * calls finished exactly once. It reports true after the last routed output is confirmed, or false
 * with stoppedAt's words at the first failure. The run's state sits in a shared_ptr that each
 * pending callback holds, so it outlives run() when a step finishes later.
 */
#include "presetrun.h"

#include "switcher/names.h"

#include <memory>

namespace presetrun {
namespace {

struct Run {
    QString name;
    Routing routes;
    RouteStep step;
    Finished finished;
};

// A step may finish before it returns (matrixctl's do) or later (matrixd's): both recurse
// at most once per output.
void stepFrom(const std::shared_ptr<Run>& run, int output)
{
    // Outputs the preset leaves unset are skipped; output counts from 1.
    while (output <= kOutputCount && !run->routes.at(std::size_t(output - 1)))
        ++output;
    if (output > kOutputCount) {
        run->finished(true, {});
        return;
    }
    const int input = *run->routes.at(std::size_t(output - 1));
    // Only a confirmed step moves on to the next output, so a failure leaves the later outputs
    // untouched.
    run->step(output, input, [run, output, input](bool confirmed, const QString& why) {
        if (!confirmed)
            run->finished(false, stoppedAt(run->name, output, input, why));
        else
            stepFrom(run, output + 1);
    });
}

} // namespace

void run(const QString& name, const Routing& routes, RouteStep step, Finished finished)
{
    stepFrom(std::make_shared<Run>(Run{name, routes, std::move(step), std::move(finished)}), 1);
}

QString stoppedAt(const QString& name, int output, int input, const QString& why)
{
    // The two-argument arg fills %1 and %2 together and the next fills %3, giving the form preset
    // "x" stopped at B <- 3.
    QString text = QStringLiteral("preset \"%1\" stopped at %2 <- %3")
                       .arg(name, outputLetter(output))
                       .arg(input);
    if (!why.isEmpty())
        text += QStringLiteral(": ") + why;
    return text;
}

} // namespace presetrun
