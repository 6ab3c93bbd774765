/*
 * Wraps one SwitcherLine and one SwitcherState. The constructor wires the line's signals so that
 * decoded replies update the state and the answering flag follows the line. Bytes and finish
 * notices that carry a client origin are passed on as the service's own signals. The service's own
 * commands (route, EDID mode, refresh, presets) are built into frames and submitted under
 * kServiceOrigin, but only after refusal() finds the switcher answering. Client frames from
 * submitClientFrame skip that check. start() and stop() pass straight to the line, and the
 * destructor stops it.
 */
#include "core/switcherservice.h"

#include "core/daemonlog.h"
#include "core/switcherline.h"
#include "switcher/presetrun.h"

SwitcherService::SwitcherService(const SwitcherConfig& config, SerialControl& serial, LineAim aim,
                                 LineDiagnose diagnose, Timing timing, QObject* parent)
    : QObject(parent), config_(config),
      line_(std::make_unique<SwitcherLine>(serial, std::move(aim), std::move(diagnose), timing))
{
    SwitcherLine* line = line_.get();
    connect(line, &SwitcherLine::opened, this,
            [this] { qCInfo(lcCore).noquote() << QStringLiteral("line open: %1").arg(config_.port); });
    connect(line, &SwitcherLine::closed, this, [](const QString& why) {
        qCInfo(lcCore).noquote() << QStringLiteral("line closed: %1").arg(why);
    });
    connect(line, &SwitcherLine::answeringChanged, &state_, &SwitcherState::setAnswering);
    connect(line, &SwitcherLine::replyDecoded, this,
            [this](Origin origin, const ReplyEffects& effects) {
                // The signal goes out before state_.apply, so a listener sees the reply while the
                // facts are still the old ones, before changed() fires.
                emit replyDecoded(origin, effects);
                state_.apply(effects);
            });
    connect(line, &SwitcherLine::bytesArrived, this, [this](Origin origin, const QByteArray& bytes) {
        // Only origins of 0 and up, as newClient() counts them from nextClient_ = 0, are passed on
        // as client traffic.
        if (origin >= 0)
            emit clientAnswer(origin, bytes);
    });
    connect(line, &SwitcherLine::commandFinished, this, [this](Origin origin, bool) {
        if (origin >= 0)
            emit clientCommandFinished(origin);
    });
}

SwitcherService::~SwitcherService()
{
    stop();
}

void SwitcherService::start()
{
    line_->start();
}

void SwitcherService::stop()
{
    line_->stop();
}

std::optional<CommandOutcome> SwitcherService::refusal() const
{
    if (state_.isAnswering())
        return std::nullopt;
    return CommandOutcome{CommandResult::NotAnswering, QStringLiteral("the switcher is not answering")};
}

void SwitcherService::send(const CommandFrame& frame, Done done)
{
    // While the state says the switcher is silent, the command never reaches the line; done, if
    // given, still gets the NotAnswering outcome at once.
    if (auto refused = refusal()) {
        if (done)
            done(*refused);
        return;
    }
    line_->submit(frame, kServiceOrigin, std::move(done));
}

void SwitcherService::route(int output, int input, Done done)
{
    // A route is sent as a press of the button that inputButtonIndex picks for that output and
    // input.
    send(buttonCommandFrame(inputButtonIndex(output, input)), std::move(done));
}

void SwitcherService::selectEdidMode(int mode, Done done)
{
    send(edidModeFrame(mode), std::move(done));
}

void SwitcherService::refresh(Done done)
{
    send(statusQueryFrame(), std::move(done));
}

void SwitcherService::submitClientFrame(Origin client, const CommandFrame& frame, Done done)
{
    // Unlike send(), this does not consult refusal(), so a client's frame goes on the line
    // whatever the answering state.
    line_->submit(frame, client, std::move(done));
}

int SwitcherService::pendingFrom(Origin client) const
{
    return line_->pendingFrom(client);
}

void SwitcherService::applyPreset(const QString& name, Done done)
{
    const Preset* preset = config_.presetNamed(name);
    // The name is looked up before the answering check, so an unknown preset gets NoSuchPreset
    // even while the switcher is silent.
    if (!preset) {
        if (done)
            done({CommandResult::NoSuchPreset, QStringLiteral("no preset \"%1\"").arg(name)});
        return;
    }
    if (auto refused = refusal()) {
        if (done)
            done(*refused);
        return;
    }
    const QString presetName = preset->name;
    // The steps share the outcome of the one that stops the preset.
    auto stopped = std::make_shared<CommandOutcome>();
    // The steps call line_->submit directly, not send(), so the answering check made once above is
    // not repeated between steps.
    presetrun::run(
        presetName, preset->inputOfOutput,
        [this, stopped](int output, int input, const presetrun::StepDone& stepDone) {
            // Once started, a preset runs to its end or its first failure, like one command.
            line_->submit(buttonCommandFrame(inputButtonIndex(output, input)), kServiceOrigin,
                          [stopped, stepDone](const CommandOutcome& outcome) {
                              *stopped = outcome;
                              // The preset as a whole was not replaced, only cut short.
                              if (outcome.replaced())
                                  stopped->result = CommandResult::Interrupted;
                              // Each step overwrites stopped, so when a step fails and the run
                              // stops, the last outcome written is the failing one and its result
                              // is what the caller gets.
                              stepDone(outcome.confirmed(), outcome.detail);
                          });
        },
        [presetName, stopped, done = std::move(done)](bool applied, const QString& stop) {
            if (applied)
                qCInfo(lcCore).noquote() << QStringLiteral("preset \"%1\" applied").arg(presetName);
            // On success the caller gets ok(); otherwise it gets the stopping step's result, with
            // the stop text from presetrun as the detail.
            if (done)
                done(applied ? CommandOutcome::ok() : CommandOutcome{stopped->result, stop});
        });
}
