#pragma once

#include "config/hostport.h"

#include <QString>

#include <optional>

// matrixd's broker as configured in [mqtt] or by --mqtt. Off unless given.

inline constexpr int kDefaultMqttPort = 1883;
inline constexpr int kDefaultMqttTlsPort = 8883;

struct MqttSettings {
    QString host;
    int port = kDefaultMqttPort;
    bool portGiven = false; // else TLS moves the port to kDefaultMqttTlsPort
    QString username;
    QString password;     // from `password`, or read from `password_file`
    QString passwordFile; // where the password came from, for the readable-by-others warning
    QString caFile;       // TLS when set
    QString certFile;
    QString keyFile;
    QString clientId; // default matrixd-<id>
    QString topic;    // default matrix/<id>
    QString discoveryPrefix = QStringLiteral("homeassistant"); // empty: no discovery
    int sectionLine = 0; // where [mqtt] and its password_file are, for errors; 0: not in a file
    int passwordFileLine = 0;
};

// --mqtt HOST[:PORT], kDefaultMqttPort when the port is left out: HOST a name or an IPv4
// address. An IPv6 broker is given as [mqtt] host; the command line has never taken one.
std::optional<HostPort> parseMqttBroker(const QString& text);

// Takes one key of [mqtt]; what is wrong with it, or empty.
QString readMqttKey(MqttSettings& mqtt, const QString& key, const QString& value, int line);

// Checks what depends on several keys, gives the client id and topic their defaults from the
// switcher's `id` and reads the password file. `file` names the configuration file for the
// error's place, empty when there is none.
std::optional<QString> completeMqttSettings(MqttSettings& mqtt, const QString& file,
                                            const QString& id);

// The section as INI text, the password never shown.
QString describeMqttSettings(const MqttSettings& mqtt);
