#pragma once

#include "config/switcherconfig.h"
#include "mqtt/mqttclient.h"
#include "core/switchercommands.h"
#include "core/switcherstate.h"
#include "core/surface.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The switcher on MQTT: publishes the state (retained) and Home Assistant's discovery configs,
// and turns messages on the command topics into commands. What is published is resent whole on
// every (re)connection, so a broker that lost everything catches up. Topics and payloads are
// made in mqttmessages.h.
class MqttBridge final : public QObject, public Surface {
    Q_OBJECT
public:
    // config.mqtt must be set and completed (completeSwitcherConfig()). The state and the
    // commands must outlive the bridge. It logs to matrixd.mqtt, the client's lines too.
    MqttBridge(const SwitcherConfig& config, SwitcherState& state, SwitcherCommands& commands,
               QObject* parent = nullptr);
    // Publishes offline and says goodbye when connected.
    ~MqttBridge() override;

    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    // Starts connecting in the background; returns at once, and true: a broker that is not
    // there yet is waited for.
    bool start(QString& error) override;
    // Publishes offline, disconnects, stops reconnecting.
    void stop() override;

    const MqttClient& client() const { return client_; }

private:
    void onConnected();
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    void publishAvailability();
    void finishSweep();
    void warnIfPasswordReadable();
    void log(const QString& text) const;

    SwitcherConfig config_;
    SwitcherState& state_;
    SwitcherCommands& commands_;
    MqttClient client_;
    // After connecting, the retained button configs of presets no longer configured: emptied
    // once the broker has sent the older configs.
    bool sweeping_ = false;
    QStringList staleConfigs_;
};
