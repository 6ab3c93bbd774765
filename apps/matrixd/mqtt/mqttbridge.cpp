/*
 * Ties the switcher's state and commands to MQTT through one MqttClient. On each connection it
 * subscribes, then publishes the discovery configs, availability and the full state, all retained.
 * Later state changes publish only what stateMessages derives from the facts before and after.
 * Incoming messages feed a sweep that collects stale preset configs and deletes them when it ends.
 * Parsed commands go to SwitcherCommands, with refusals and failures only logged.
 */
#include "mqtt/mqttbridge.h"

#include "config/regularfile.h"
#include "mqtt/mqttlog.h"
#include "mqtt/mqttmessages.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcMqtt, "matrixd.mqtt")

using namespace mqttmessages;

MqttBridge::MqttBridge(const SwitcherConfig& config, SwitcherState& state,
                       SwitcherCommands& commands, QObject* parent)
    : QObject(parent), config_(config), state_(state), commands_(commands), client_(*config.mqtt)
{
    connect(&client_, &MqttClient::reported, this, &MqttBridge::log);
    // Set before start() because the will takes effect at the next attempt: the broker then marks
    // the switcher offline, retained, if the connection breaks without a goodbye.
    client_.setWill(availabilityTopic(config_), availabilityPayload(false), true);
    connect(&client_, &MqttClient::connected, this, &MqttBridge::onConnected);
    // A sweep cannot finish on a lost connection. onConnected clears the collected topics and
    // decides again.
    connect(&client_, &MqttClient::disconnected, this, [this] { sweeping_ = false; });
    connect(&client_, &MqttClient::messageReceived, this, &MqttBridge::onMessage);
    connect(&state_, &SwitcherState::answeringChanged, this, &MqttBridge::publishAvailability);
    connect(&state_, &SwitcherState::changed, this, [this](const SwitcherFacts& before) {
        // Hands over the facts before the change, so stateMessages can compare. onConnected passes
        // none and gets the whole set.
        for (const Message& message : stateMessages(config_, state_.facts(), &before))
            client_.publish(message.topic, message.payload, true);
    });
}

MqttBridge::~MqttBridge()
{
    stop();
}

bool MqttBridge::start(QString& /*error*/)
{
    warnIfPasswordReadable();
    client_.start();
    return true;
}

void MqttBridge::stop()
{
    // Sent by hand because a clean disconnect does not fire the will.
    client_.publish(availabilityTopic(config_), availabilityPayload(false), true);
    client_.stop();
}

void MqttBridge::onConnected()
{
    // Subscribed before the configs go out, so the broker sends the old ones first.
    sweeping_ = !discoveryMessages(config_).isEmpty();
    staleConfigs_.clear();
    if (sweeping_)
        client_.subscribe(discoveryButtonPattern(config_));
    for (const QString& pattern : commandPatterns(config_))
        client_.subscribe(pattern);
    for (const Message& message : discoveryMessages(config_))
        client_.publish(message.topic, message.payload, true);
    publishAvailability();
    for (const Message& message : stateMessages(config_, state_.facts()))
        client_.publish(message.topic, message.payload, true);
}

void MqttBridge::publishAvailability()
{
    // Online only while both the broker link and the switcher answer. Either signal changing
    // republishes this.
    client_.publish(availabilityTopic(config_),
                    availabilityPayload(client_.isConnected() && state_.isAnswering()), true);
}

void MqttBridge::onMessage(const QString& topic, const QByteArray& payload, bool retained)
{
    if (sweeping_) {
        // Retained messages are the broker's older copies. Empty payloads are already deleted, so
        // they are skipped. A live message on the refresh button's config topic ends the sweep.
        if (retained && !payload.isEmpty() && isStalePresetConfig(config_, topic))
            staleConfigs_.append(topic);
        else if (!retained && topic == refreshButtonConfigTopic(config_))
            finishSweep();
    }

    const auto parsed = parseCommand(config_, topic, payload);
    if (!parsed)
        return;
    // A retained command would run again on every reconnection.
    if (retained) {
        log(QStringLiteral("%1: ignored a retained command %2 (publish commands without retain)")
                .arg(topic, quoted(payload)));
        return;
    }
    if (const auto* rejection = std::get_if<Rejection>(&*parsed)) {
        log(rejection->reason);
        return;
    }
    const Command command = std::get<Command>(*parsed);
    const QString what = describe(command, config_);
    // A refused command is logged and never sent.
    if (const auto refused = commands_.refusal()) {
        log(QStringLiteral("refused %1: %2").arg(what, refused->detail));
        return;
    }
    // The completion may run after the bridge is gone. The QPointer turns that case into a no-op.
    QPointer<MqttBridge> self(this);
    auto done = [self, what](const CommandOutcome& outcome) {
        // A newer set for the same output took its place: nothing went wrong.
        if (self && !outcome.confirmed() && !outcome.replaced())
            self->log(QStringLiteral("%1 failed: %2").arg(what, outcome.detail));
    };
    commands_.send(command, done);
}

void MqttBridge::finishSweep()
{
    sweeping_ = false;
    client_.unsubscribe(discoveryButtonPattern(config_));
    for (const QString& topic : std::as_const(staleConfigs_)) {
        // An empty retained payload makes the broker drop the retained config.
        client_.publish(topic, QByteArray(), true);
        log(QStringLiteral("removed %1: its preset is no longer configured").arg(topic));
    }
    staleConfigs_.clear();
}

void MqttBridge::warnIfPasswordReadable()
{
    const MqttSettings& mqtt = *config_.mqtt;
    // Checks the separate password file if there is one, otherwise the config file when the
    // password is written inline, otherwise an empty name.
    const QString file = !mqtt.passwordFile.isEmpty() ? mqtt.passwordFile
                         : !mqtt.password.isEmpty()   ? config_.file
                                                      : QString();
    if (const QString warning = othersMayReadWarning(file, QStringLiteral("broker password"));
        !warning.isEmpty())
        log(warning);
}

void MqttBridge::log(const QString& text) const
{
    qCInfo(lcMqtt).noquote() << QStringLiteral("mqtt: ") + text;
}
