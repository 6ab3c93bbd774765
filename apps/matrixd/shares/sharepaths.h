#pragma once

#include "config/switcherconfig.h"
#include "serial/portnames.h"

#include <QString>

// What a start finds wrong with the shares before it links any (so that --check finds it too),
// and a share that would stand in for the switcher's own port; empty when nothing is.
QString sharePathProblem(const SwitcherConfig& config, const PortName& port);
