#pragma once

#include "switcher/wire.h"

#include <chrono>
#include <functional>

class SerialControl;
class QString;

// How the line waits, retries and polls; tests make it quick.
struct LineTiming {
    std::chrono::milliseconds timeout = wire::kDefaultCommandTimeout;
    std::chrono::milliseconds poll = wire::kDefaultPoll; // 0: never
    std::chrono::milliseconds settle = wire::kSettleWait;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds lastRetry{10000};
    int missedPollsOffline = 3;
};

// Points the serial control at the device before each open (a link may now name another).
using LineAim = std::function<void(SerialControl&)>;
// Why an open failed, in words, for the one log line a failure gets.
using LineDiagnose = std::function<QString()>;
