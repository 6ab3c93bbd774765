/*
 * Maps each command result to an HTTP status. A replaced command gets 409, and a value outside the
 * listed results falls through to 503.
 */
#include "http/outcomestatus.h"

int statusForOutcome(const CommandOutcome& outcome)
{
    switch (outcome.result) {
    case CommandResult::Confirmed:
        return 200;
    case CommandResult::Replaced:
        return 409;
    case CommandResult::NoReply:
        return 504;
    case CommandResult::NoSuchPreset:
        return 404;
    case CommandResult::NotAnswering:
    case CommandResult::LineClosed:
    case CommandResult::TooManyWaiting:
    case CommandResult::Interrupted:
    case CommandResult::WriteFailed:
        return 503;
    }
    return 503;
}
