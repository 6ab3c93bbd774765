#pragma once

#include <QString>

// How a command ended. Surfaces answer by the result (an HTTP status, a NAK, a log line); the
// detail is for people and may be reworded freely.
enum class CommandResult {
    Confirmed,
    Replaced,       // a newer command for the same output (or EDID mode) took its place unsent
    NoReply,        // nothing confirmed it in time
    NotAnswering,   // refused: the switcher does not answer
    LineClosed,     // the line is not open, was lost, or the service is stopping
    TooManyWaiting, // its client has too many commands queued
    NoSuchPreset,
    Interrupted, // a preset stopped where a newer command took its step's place
    WriteFailed,
};

struct CommandOutcome {
    CommandResult result = CommandResult::Confirmed;
    QString detail; // empty when confirmed: "no reply within 500 ms", "line lost: ...", ...

    bool confirmed() const { return result == CommandResult::Confirmed; }
    bool replaced() const { return result == CommandResult::Replaced; }

    static CommandOutcome ok() { return {}; }
};
