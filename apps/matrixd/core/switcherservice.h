#pragma once

#include "config/switcherconfig.h"
#include "core/linetiming.h"
#include "core/origin.h"
#include "core/switchercommands.h"
#include "core/switcherstate.h"
#include "switcher/commandframe.h"
#include "switcher/replydecoder.h"

#include <QObject>

#include <memory>

class SerialControl;
class SwitcherLine;

// The service's core: one line, one state. Surfaces send through its commands and learn of
// changes from its state. Clients that speak the switcher's protocol themselves (the shares)
// put their own frames on the line and read their own answers as the switcher sent them.
class SwitcherService : public QObject, public SwitcherCommands {
    Q_OBJECT
public:
    using Timing = LineTiming;

    SwitcherService(const SwitcherConfig& config, SerialControl& serial, LineAim aim,
                    LineDiagnose diagnose, Timing timing, QObject* parent = nullptr);
    ~SwitcherService() override;

    void start();
    void stop();

    const SwitcherConfig& config() const { return config_; }
    SwitcherState& state() { return state_; }
    const SwitcherState& state() const { return state_; }

    std::optional<CommandOutcome> refusal() const override;
    void route(int output, int input, Done done) override;
    void selectEdidMode(int mode, Done done) override;
    void refresh(Done done) override;
    void applyPreset(const QString& name, Done done) override;

    // An origin of its own for a client that writes frames itself.
    Origin newClient() { return nextClient_++; }
    // A client's own frame; its answer comes as clientAnswer() while it is on the line.
    void submitClientFrame(Origin client, const CommandFrame& frame, Done done);
    // The client's commands waiting or on the line.
    int pendingFrom(Origin client) const;

signals:
    // Bytes off the line while a client's command is on it, as they arrive.
    void clientAnswer(Origin client, const QByteArray& bytes);
    // A client's command is finished (confirmed or not); it may hear of others' changes now.
    void clientCommandFinished(Origin client);
    // A reply, decoded, with the origin of the command then on the line; the state has not
    // taken it yet, so whoever asked may note what it read before others hear of the change.
    void replyDecoded(Origin origin, const ReplyEffects& effects);

private:
    // A command of the service's own, refused while the switcher does not answer.
    void send(const CommandFrame& frame, Done done);

    const SwitcherConfig& config_;
    SwitcherState state_;
    std::unique_ptr<SwitcherLine> line_;
    Origin nextClient_ = 0;
};
