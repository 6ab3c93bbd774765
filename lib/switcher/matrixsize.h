#pragma once

// The switcher's size: inputs and outputs, each numbered from 1.
inline constexpr int kOutputCount = 4;
inline constexpr int kInputCount = 4;
