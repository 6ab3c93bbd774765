/*
 * Stands in for the switcher's commands: each public command turns its arguments into a call text
 * and the reply effects a real switcher would send, and finish settles it. A refused command is
 * not recorded; otherwise the call is recorded, then it ends with `failure` or has its effects
 * applied and is confirmed, all before the command returns.
 */
#include "recordingcommands.h"

// Nothing while the state says the switcher answers; otherwise the same NotAnswering outcome the
// service gives.
std::optional<CommandOutcome> RecordingCommands::refusal() const
{
    if (state_.isAnswering())
        return std::nullopt;
    return CommandOutcome{CommandResult::NotAnswering, QStringLiteral("the switcher is not answering")};
}

void RecordingCommands::route(int output, int input, Done done)
{
    finish(QStringLiteral("route %1 %2").arg(output).arg(input), {ReplyEffect::lamp(output, input)},
           done);
}

void RecordingCommands::selectEdidMode(int mode, Done done)
{
    finish(QStringLiteral("edid %1").arg(mode), {ReplyEffect::edidSelection(mode)}, done);
}

void RecordingCommands::refresh(Done done)
{
    finish(QStringLiteral("refresh"), {}, done);
}

void RecordingCommands::applyPreset(const QString& name, Done done)
{
    finish(QStringLiteral("preset ") + name, {}, done);
}

// The refusal is checked before recording, so a refused command leaves `calls` untouched; a set
// `failure` is recorded but changes no state.
void RecordingCommands::finish(const QString& call, const ReplyEffects& effects, const Done& done)
{
    if (auto refused = refusal())
        return done(*refused);
    calls << call;
    if (failure)
        return done(*failure);
    // Effects are applied before `done`, so the callback already sees the state as the reply would
    // leave it.
    state_.apply(effects);
    done(CommandOutcome::ok());
}
