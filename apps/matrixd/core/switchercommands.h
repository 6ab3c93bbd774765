#pragma once

#include "core/commandoutcome.h"
#include "core/switcherrequest.h"

#include <QString>

#include <functional>
#include <optional>

// What a surface may ask of the switcher. Each command goes on the line in turn and is confirmed
// by the switcher's reply; `done` reports the outcome to whoever asked, once. Nothing is
// retried. A command still waiting for the line gives way to a newer one for the same output,
// so that a burst ends in the state last asked for.
class SwitcherCommands {
public:
    using Done = std::function<void(const CommandOutcome&)>;

    virtual ~SwitcherCommands() = default;

    // Why a command asked now would be refused before it is sent (the switcher does not
    // answer), for a surface that must say so before it asks; nothing when it would be sent.
    virtual std::optional<CommandOutcome> refusal() const = 0;

    // Output 1..4 takes input 1..4.
    virtual void route(int output, int input, Done done) = 0;
    // EDID mode 0..10.
    virtual void selectEdidMode(int mode, Done done) = 0;
    // A status query now.
    virtual void refresh(Done done) = 0;
    // The routes of a configured preset, one confirmed command after another; stops at the
    // first that fails and says which.
    virtual void applyPreset(const QString& name, Done done) = 0;

    // Whichever of the above `request` names.
    void send(const SwitcherRequest& request, Done done);
};
