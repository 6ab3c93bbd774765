/*
 * Reads the [mqtt] keys and --mqtt, fills in what the broker settings leave out, and prints the
 * section back. readMqttKey takes keys in file order, so the password pair and the TLS port depend
 * on which key came first. completeMqttSettings runs once after all keys: it checks that the TLS
 * files pair up and are not FIFOs or devices, derives the client id and topic from the switcher's
 * id, and reads the password file. describeMqttSettings writes the settled values, with the
 * password shown only as "(set)".
 */
#include "mqttsettings.h"

#include "config/configplace.h"
#include "config/regularfile.h"
#include "switcher/names.h"

#include <QRegularExpression>

#include <utility>

namespace {

const QString kBothPasswords = QStringLiteral("give password or password_file, not both");

} // namespace

std::optional<HostPort> parseMqttBroker(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s"));
    auto broker = splitHostPort(text, kDefaultMqttPort);
    // Bracketed or bare IPv6 and any whitespace in the host are refused; a name or IPv4 address
    // with an optional port passes, e.g. "broker:1884".
    if (!broker || broker->isIpv6 || broker->host.contains(space))
        return std::nullopt;
    return broker;
}

QString readMqttKey(MqttSettings& mqtt, const QString& key, const QString& value, int line)
{
    if (key == u"host") {
        mqtt.host = value;
    } else if (key == u"port") {
        const auto port = wholeNumberIn(value, 1, 65535);
        if (!port)
            return QStringLiteral("port is 1 to 65535, not \"%1\"").arg(value);
        mqtt.port = *port;
        mqtt.portGiven = true;
    } else if (key == u"username") {
        mqtt.username = value;
    } else if (key == u"password") {
        // Each key of the pair checks whether the other was already given, so the refusal comes at
        // whichever is second; an empty value does not count as given.
        if (!mqtt.passwordFile.isEmpty())
            return kBothPasswords;
        mqtt.password = value;
    } else if (key == u"password_file") {
        if (!mqtt.password.isEmpty())
            return kBothPasswords;
        mqtt.passwordFile = value;
        mqtt.passwordFileLine = line;
    } else if (key == u"cafile") {
        mqtt.caFile = value;
        // With TLS the default port moves to 8883 unless port was given earlier; a port given
        // after cafile sets the port itself, so an explicit port wins either way.
        if (!mqtt.caFile.isEmpty() && !mqtt.portGiven)
            mqtt.port = kDefaultMqttTlsPort;
    } else if (key == u"certfile") {
        mqtt.certFile = value;
    } else if (key == u"keyfile") {
        mqtt.keyFile = value;
    } else if (key == u"client_id") {
        mqtt.clientId = value;
    } else if (key == u"topic") {
        // "matrix/+", "matrix/#" and "matrix/" all fail here; an empty value is refused too rather
        // than standing for the default.
        if (value.isEmpty() || value.contains(u'+') || value.contains(u'#') || value.endsWith(u'/'))
            return QStringLiteral("topic is a topic name without + # or a final /");
        mqtt.topic = value;
    } else if (key == u"discovery") {
        mqtt.discoveryPrefix = value;
    } else {
        return QStringLiteral("unknown key %1 in [mqtt]").arg(key);
    }
    return {};
}

std::optional<QString> completeMqttSettings(MqttSettings& mqtt, const QString& file,
                                            const QString& id)
{
    // The section's place serves every error except the password file's.
    const QString at = configPlace(file, mqtt.sectionLine);
    if (mqtt.host.isEmpty())
        return at + QStringLiteral("[mqtt] needs a host");
    if (mqtt.certFile.isEmpty() != mqtt.keyFile.isEmpty())
        return at + QStringLiteral("[mqtt] certfile and keyfile go together");
    if (!mqtt.certFile.isEmpty() && mqtt.caFile.isEmpty())
        return at + QStringLiteral("[mqtt] certfile needs cafile");
    // The broker library opens these later, blocking: a FIFO would hang the start. A missing
    // file stays the broker connection's own fault, logged and retried.
    for (const auto& [key, path] : {std::pair{QStringLiteral("cafile"), mqtt.caFile},
                                    std::pair{QStringLiteral("certfile"), mqtt.certFile},
                                    std::pair{QStringLiteral("keyfile"), mqtt.keyFile}}) {
        if (path.isEmpty())
            continue;
        if (const QString why = nonRegularFileProblem(path); !why.isEmpty())
            return at + QStringLiteral("cannot read %1 %2: %3").arg(key, path, why);
    }
    // Defaults come from the final switcher id: id studio gives client id matrixd-studio and topic
    // matrix/studio.
    if (mqtt.clientId.isEmpty())
        mqtt.clientId = QStringLiteral("matrixd-") + id;
    if (mqtt.topic.isEmpty())
        mqtt.topic = QStringLiteral("matrix/") + id;
    if (!mqtt.passwordFile.isEmpty()) {
        QString why;
        const auto password = readPasswordFile(mqtt.passwordFile, why);
        if (!password)
            return configPlace(file,
                               mqtt.passwordFileLine ? mqtt.passwordFileLine : mqtt.sectionLine) +
                   QStringLiteral("cannot read password_file %1: %2").arg(mqtt.passwordFile, why);
        // A first line that is blank gives an empty password, without an error.
        mqtt.password = *password;
    }
    return std::nullopt;
}

QString describeMqttSettings(const MqttSettings& mqtt)
{
    QString text = QStringLiteral("[mqtt]\n");
    const auto line = [&text](const QString& key, const QString& value) {
        text += QStringLiteral("%1 = %2\n").arg(key, value);
    };
    line(QStringLiteral("host"), mqtt.host);
    line(QStringLiteral("port"), QString::number(mqtt.port));
    if (!mqtt.username.isEmpty())
        line(QStringLiteral("username"), mqtt.username);
    // A password from a file shows only its path; one written inline shows as "(set)".
    if (!mqtt.passwordFile.isEmpty())
        line(QStringLiteral("password_file"), mqtt.passwordFile);
    else if (!mqtt.password.isEmpty())
        line(QStringLiteral("password"), QStringLiteral("(set)"));
    for (const auto& [key, value] : {std::pair{QStringLiteral("cafile"), mqtt.caFile},
                                     std::pair{QStringLiteral("certfile"), mqtt.certFile},
                                     std::pair{QStringLiteral("keyfile"), mqtt.keyFile}}) {
        if (!value.isEmpty())
            line(key, value);
    }
    // These three are printed even when empty, so an empty discovery prefix appears as "discovery
    // = ".
    line(QStringLiteral("client_id"), mqtt.clientId);
    line(QStringLiteral("topic"), mqtt.topic);
    line(QStringLiteral("discovery"), mqtt.discoveryPrefix);
    return text;
}
