#pragma once

#include "switcher/routingtype.h"

#include <QString>

#include <functional>

// A preset's routes, one confirmed route after another in output order, stopping at the first
// that fails. matrixd and matrixctl run presets through this, so both stop and say so alike.
namespace presetrun {

// Routes output to input; `confirmed(false, why)` when it fails (`why` may be empty).
using StepDone = std::function<void(bool confirmed, const QString& why)>;
using RouteStep = std::function<void(int output, int input, StepDone done)>;
// Once: all routes confirmed, or the words of the stop ("preset "x" stopped at B <- 3: why").
using Finished = std::function<void(bool applied, const QString& stop)>;

void run(const QString& name, const Routing& routes, RouteStep step, Finished finished);

// `preset "x" stopped at B <- 3`, with ": why" when there is a why.
QString stoppedAt(const QString& name, int output, int input, const QString& why = {});

} // namespace presetrun
