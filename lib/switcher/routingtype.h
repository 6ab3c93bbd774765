#pragma once

#include "matrixsize.h"

#include <array>
#include <optional>

// The input (1..4) each output (1..4) shows, or a preset has it take; nothing where it is not
// known or left alone. Apart from routing.h so that headers holding one take no JSON or replies.
using Routing = std::array<std::optional<int>, kOutputCount>;
