#pragma once

#include "core/switchercommands.h"
#include "core/switcherstate.h"

#include <QStringList>

#include <optional>

// The service's commands without a line: each is recorded, then confirmed at once and applied
// to the state as the switcher's reply would be, or failed on demand. Refuses while the state
// says the switcher does not answer, as the service does.
class RecordingCommands : public SwitcherCommands {
public:
    explicit RecordingCommands(SwitcherState& state) : state_(state) {}

    QStringList calls; // "route 2 3", "edid 5", "refresh", "preset Movie night"
    // When set, every command sent ends with it instead of being confirmed.
    std::optional<CommandOutcome> failure;

    std::optional<CommandOutcome> refusal() const override;
    void route(int output, int input, Done done) override;
    void selectEdidMode(int mode, Done done) override;
    void refresh(Done done) override;
    void applyPreset(const QString& name, Done done) override;

private:
    void finish(const QString& call, const ReplyEffects& effects, const Done& done);

    SwitcherState& state_;
};
