/*
 * Builds the MQTT topics and payloads matrixd publishes and turns the messages it receives into
 * switcher commands, using only the SwitcherConfig and SwitcherFacts it is given and keeping no
 * state of its own. Small helpers join fixed suffixes onto baseTopic. stateMessages compares the
 * facts with an earlier snapshot so that only changed retained topics are sent. discoveryMessages
 * builds Home Assistant configs from one shared entity() skeleton. presetObjectIds gives each
 * preset an object id that isStalePresetConfig reuses to recognise button configs of presets that
 * are gone. parseCommand accepts only the topic shapes that commandPatterns subscribes to.
 */
#include "mqtt/mqttmessages.h"

#include "switcher/routing.h"

#include "switcher/commandframe.h"
#include "switcher/names.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>

namespace mqttmessages {

namespace {

// Every preset object id begins with this, which is how isStalePresetConfig tells preset buttons
// apart from the refresh button.
const QString kPresetPrefix = QStringLiteral("preset_");

QString outputTopic(const SwitcherConfig& config, int output)
{
    return baseTopic(config) + QStringLiteral("/output/") + outputLetter(output);
}

QString edidTopic(const SwitcherConfig& config)
{
    return baseTopic(config) + QStringLiteral("/edid");
}

QString routesTopic(const SwitcherConfig& config)
{
    return baseTopic(config) + QStringLiteral("/routes");
}

QString presetSetTopic(const SwitcherConfig& config)
{
    return baseTopic(config) + QStringLiteral("/preset/set");
}

QString refreshTopic(const SwitcherConfig& config)
{
    return baseTopic(config) + QStringLiteral("/refresh");
}

QByteArray outputPayload(const SwitcherConfig& config, std::optional<int> input)
{
    // An unknown input gives an empty payload, and an empty retained message clears the output's
    // state on the broker.
    return input ? config.inputLabel(*input).toUtf8() : QByteArray();
}

QByteArray edidPayload(std::optional<int> mode)
{
    // As with outputs, an unknown EDID mode publishes an empty payload and clears the retained
    // caption.
    return mode ? edidCaption(*mode).toUtf8() : QByteArray();
}

QString discoveryTopic(const SwitcherConfig& config, const QString& component,
                       const QString& object)
{
    // The layout is prefix/component/switcher id/object/config; for example, prefix "ha",
    // component "select", id "m1" and object "edid" give "ha/select/m1/edid/config".
    return QStringLiteral("%1/%2/%3/%4/config")
        .arg(config.mqtt->discoveryPrefix, component, config.id, object);
}

// Lower-case letters, digits and single underscores: what an object id may hold.
QString slug(const QString& name)
{
    // Each run of characters outside a-z and 0-9 becomes one underscore, so the result never holds
    // "__"; leading and trailing underscores are then stripped. For example, "Movie night!"
    // becomes "movie_night", "!!!" becomes empty, and a non-ASCII letter turns into an underscore.
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    QString text = name.toLower();
    text.replace(others, QStringLiteral("_"));
    while (text.startsWith(u'_'))
        text.remove(0, 1);
    while (text.endsWith(u'_'))
        text.chop(1);
    return text;
}

// Derived from the name alone, so a preset keeps its entity across restarts. Names that give
// the same slug ("Movie night", "movie-night") or none at all get a hash of the name added.
std::map<QString, QString> presetObjectIds(const SwitcherConfig& config)
{
    // The first pass counts how many presets share each slug, so the second pass knows which ids
    // would collide.
    std::map<QString, int> uses;
    for (const Preset& preset : config.presets)
        ++uses[slug(preset.name)];
    std::map<QString, QString> ids;
    for (const Preset& preset : config.presets) {
        QString id = slug(preset.name);
        // Colliding or empty slugs get the first 8 hex digits of the SHA-1 of the full name. For
        // example, "Movie night" and "movie-night" both give "movie_night_" followed by different
        // digits, because their names differ, and "!!!" gives only the 8 digits. The prefix is
        // added in every case.
        if (id.isEmpty() || uses[id] > 1) {
            const QByteArray hash =
                QCryptographicHash::hash(preset.name.toUtf8(), QCryptographicHash::Sha1).toHex();
            id += (id.isEmpty() ? QString() : QStringLiteral("_")) +
                  QString::fromLatin1(hash.left(8));
        }
        ids[preset.name] = kPresetPrefix + id;
    }
    return ids;
}

// The fields every discovery entity shares: one device, identified by "matrixd_" and the switcher
// id, so Home Assistant groups all entities under it; a unique_id built from the switcher id and
// the object; and availability read from the same topic and payloads that availabilityPayload
// publishes.
QJsonObject entity(const SwitcherConfig& config, const QString& object, const QString& name)
{
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("matrixd_") + config.id}},
        {QStringLiteral("name"), config.name},
        {QStringLiteral("model"), QStringLiteral("4x4 HDMI matrix switcher")},
    };
    return QJsonObject{
        {QStringLiteral("name"), name},
        {QStringLiteral("unique_id"), QStringLiteral("matrixd_%1_%2").arg(config.id, object)},
        {QStringLiteral("device"), device},
        {QStringLiteral("availability_topic"), availabilityTopic(config)},
        {QStringLiteral("payload_available"), QString::fromLatin1(availabilityPayload(true))},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(availabilityPayload(false))},
    };
}

QByteArray json(const QJsonObject& object)
{
    // Compact output, so the payload carries no newlines or indentation.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool oneOf(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text == QLatin1String(word))
            return true;
    }
    return false;
}

} // namespace

QString baseTopic(const SwitcherConfig& config)
{
    return config.mqtt->topic;
}

QString availabilityTopic(const SwitcherConfig& config)
{
    return baseTopic(config) + QStringLiteral("/availability");
}

QByteArray availabilityPayload(bool online)
{
    return online ? QByteArrayLiteral("online") : QByteArrayLiteral("offline");
}

QByteArray routesPayload(const SwitcherFacts& facts)
{
    return json(routingJson(facts.inputOfOutput));
}

QList<Message> stateMessages(const SwitcherConfig& config, const SwitcherFacts& facts,
                             const SwitcherFacts* before)
{
    QList<Message> messages;
    // With no earlier snapshot every topic is published, so the routes topic counts as changed
    // from the start.
    bool routesChanged = before == nullptr;
    for (int output = 1; output <= kOutputCount; ++output) {
        // Unchanged outputs are skipped. Any changed output marks the routes as changed, so the
        // routes JSON is sent once, after every per-output message; for example, if only B moved,
        // the result is B's topic and then routes.
        if (before && before->input(output) == facts.input(output))
            continue;
        routesChanged = true;
        messages.append({outputTopic(config, output), outputPayload(config, facts.input(output))});
    }
    if (!before || before->edidMode != facts.edidMode)
        messages.append({edidTopic(config), edidPayload(facts.edidMode)});
    if (routesChanged)
        messages.append({routesTopic(config), routesPayload(facts)});
    return messages;
}

QList<Message> discoveryMessages(const SwitcherConfig& config)
{
    // An empty discovery prefix turns discovery off, so no config is published.
    if (config.mqtt->discoveryPrefix.isEmpty())
        return {};
    QList<Message> messages;

    // The options are the same input labels that outputPayload publishes, so every state the
    // select reads matches one of its options.
    QJsonArray inputs;
    for (int input = 1; input <= kInputCount; ++input)
        inputs.append(config.inputLabel(input));
    for (int output = 1; output <= kOutputCount; ++output) {
        const QString object = QStringLiteral("output_") + outputLetter(output).toLower();
        QJsonObject select = entity(config, object, config.outputLabel(output));
        select.insert(QStringLiteral("state_topic"), outputTopic(config, output));
        // The command topic is the state topic plus "/set", which the "/output/+/set" subscription
        // catches and parseCommand decodes.
        select.insert(QStringLiteral("command_topic"),
                      outputTopic(config, output) + QStringLiteral("/set"));
        select.insert(QStringLiteral("options"), inputs);
        messages.append({discoveryTopic(config, QStringLiteral("select"), object), json(select)});
    }

    QJsonArray captions;
    // The captions for modes 0 up to kEdidModeCount-1, the same strings edidPayload publishes.
    for (int mode = 0; mode < kEdidModeCount; ++mode)
        captions.append(edidCaption(mode));
    QJsonObject edid = entity(config, QStringLiteral("edid"), QStringLiteral("EDID"));
    edid.insert(QStringLiteral("state_topic"), edidTopic(config));
    edid.insert(QStringLiteral("command_topic"), edidTopic(config) + QStringLiteral("/set"));
    edid.insert(QStringLiteral("options"), captions);
    edid.insert(QStringLiteral("entity_category"), QStringLiteral("config"));
    messages.append(
        {discoveryTopic(config, QStringLiteral("select"), QStringLiteral("edid")), json(edid)});

    // The ids are computed once. at() finds each name because presetObjectIds built its keys from
    // this same preset list.
    const std::map<QString, QString> presetIds = presetObjectIds(config);
    for (const Preset& preset : config.presets) {
        const QString& object = presetIds.at(preset.name);
        QJsonObject button = entity(config, object, preset.name);
        button.insert(QStringLiteral("command_topic"), presetSetTopic(config));
        // The press sends the preset's name to preset/set, where parseCommand looks it up again
        // with presetNamed.
        button.insert(QStringLiteral("payload_press"), preset.name);
        messages.append({discoveryTopic(config, QStringLiteral("button"), object), json(button)});
    }
    // Last of the buttons: its echo tells that the broker has sent every older button config.
    QJsonObject refresh = entity(config, QStringLiteral("refresh"), QStringLiteral("Refresh"));
    refresh.insert(QStringLiteral("command_topic"), refreshTopic(config));
    // parseCommand checks only the size of a refresh payload and never its text, so "PRESS" is
    // just a marker.
    refresh.insert(QStringLiteral("payload_press"), QStringLiteral("PRESS"));
    messages.append({refreshButtonConfigTopic(config), json(refresh)});

    // The switcher answering or not: its own state, so it needs no availability.
    QJsonObject answering =
        entity(config, QStringLiteral("answering"), QStringLiteral("Answering"));
    // The availability fields from the entity skeleton are removed: this sensor reports the
    // availability topic itself.
    for (const char* key : {"availability_topic", "payload_available", "payload_not_available"})
        answering.remove(QLatin1String(key));
    answering.insert(QStringLiteral("state_topic"), availabilityTopic(config));
    answering.insert(QStringLiteral("payload_on"), QString::fromLatin1(availabilityPayload(true)));
    answering.insert(QStringLiteral("payload_off"),
                     QString::fromLatin1(availabilityPayload(false)));
    answering.insert(QStringLiteral("device_class"), QStringLiteral("connectivity"));
    answering.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
    messages.append(
        {discoveryTopic(config, QStringLiteral("binary_sensor"), QStringLiteral("answering")),
         json(answering)});
    return messages;
}

QString discoveryButtonPattern(const SwitcherConfig& config)
{
    // "+" is MQTT's single-level wildcard and stands in the object position, so the pattern
    // matches every button config of this switcher.
    return discoveryTopic(config, QStringLiteral("button"), QStringLiteral("+"));
}

QString refreshButtonConfigTopic(const SwitcherConfig& config)
{
    return discoveryTopic(config, QStringLiteral("button"), QStringLiteral("refresh"));
}

bool isStalePresetConfig(const SwitcherConfig& config, const QString& topic)
{
    // The pattern is split at its "+" into a head and a tail, and the object is whatever lies
    // between them in the topic. For example, head "ha/button/m1/" and tail "/config" take
    // "preset_x" out of "ha/button/m1/preset_x/config".
    const QString pattern = discoveryButtonPattern(config);
    const qsizetype wildcard = pattern.indexOf(u'+');
    const QString head = pattern.left(wildcard);
    const QString tail = pattern.mid(wildcard + 1);
    if (!topic.startsWith(head) || !topic.endsWith(tail))
        return false;
    const QString object = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    // Objects without the preset prefix (such as refresh), or that span more than one level, are
    // never treated as stale.
    if (!object.startsWith(kPresetPrefix) || object.contains(u'/'))
        return false;
    // The object is stale only when no configured preset currently has that id.
    for (const auto& [name, id] : presetObjectIds(config)) {
        if (id == object)
            return false;
    }
    return true;
}

QStringList commandPatterns(const SwitcherConfig& config)
{
    const QString base = baseTopic(config);
    // The subscriptions are output sets through the wildcard, EDID set, preset set, and the bare
    // refresh topic, which has no "/set".
    return {base + QStringLiteral("/output/+/set"), edidTopic(config) + QStringLiteral("/set"),
            presetSetTopic(config), refreshTopic(config)};
}

QString describe(const Command& command, const SwitcherConfig& config)
{
    switch (command.kind) {
    case Command::Kind::Route:
        return QStringLiteral("route %1 (%2) to %3")
            .arg(outputLetter(command.output), config.outputLabel(command.output),
                 config.inputLabel(command.input));
    case Command::Kind::EdidMode:
        return QStringLiteral("EDID mode %1 (%2)").arg(command.mode).arg(edidCaption(command.mode));
    case Command::Kind::Preset:
        return QStringLiteral("preset %1").arg(command.preset);
    // Refresh leaves the switch and takes the return below, so every kind of command ends in a
    // return.
    case Command::Kind::Refresh:
        break;
    }
    return QStringLiteral("refresh");
}

QString quoted(const QByteArray& payload)
{
    constexpr qsizetype kShown = 64;
    // The cut is made at 64 bytes of the payload, before decoding. For example, a 100-byte payload
    // shows its first 64 bytes followed by "...".
    QString text = QString::fromUtf8(payload.left(kShown));
    for (QChar& c : text) {
        if (!c.isPrint())
            c = u'?';
    }
    return u'"' + text + (payload.size() > kShown ? QStringLiteral("...\"") : QStringLiteral("\""));
}

std::optional<std::variant<Command, Rejection>>
parseCommand(const SwitcherConfig& config, const QString& topic, const QByteArray& payload)
{
    const QString prefix = baseTopic(config) + u'/';
    // A topic outside the base topic is not a command topic, so it yields nothing rather than a
    // rejection.
    if (!topic.startsWith(prefix))
        return std::nullopt;
    // Accepted shapes are output/<letter>/set, edid/set, preset/set and refresh; every other shape
    // yields nothing.
    const QStringList parts = topic.mid(prefix.size()).split(u'/');

    std::optional<int> output;
    if (parts.size() == 3 && parts[0] == u"output" && parts[2] == u"set") {
        // A command-shaped topic with an unknown letter is rejected with a reason rather than
        // ignored, so the failure is logged.
        output = outputForLetter(parts[1]);
        if (!output)
            return Rejection{QStringLiteral("%1: no output %2 (A to D)").arg(topic, parts[1])};
    } else if (!(parts.size() == 2 && oneOf(parts.join(u'/'), {"edid/set", "preset/set"})) &&
               !(parts.size() == 1 && parts[0] == u"refresh")) {
        return std::nullopt;
    }

    // The size limit is checked before decoding and applies to all four kinds, including refresh;
    // a 300-byte payload, for example, is rejected as over 256.
    if (payload.size() > kMaxCommandPayload) {
        return Rejection{QStringLiteral("%1: ignored a payload of %2 bytes (at most %3)")
                             .arg(topic)
                             .arg(payload.size())
                             .arg(kMaxCommandPayload)};
    }
    // Surrounding whitespace is trimmed, so "Blu-ray\n" still matches a label. Rejections quote
    // the raw payload instead.
    const QString text = QString::fromUtf8(payload).trimmed();

    Command command;
    if (output) {
        const std::optional<int> input = config.inputNamed(text);
        if (!input)
            return Rejection{QStringLiteral("%1: no input named %2").arg(topic, quoted(payload))};
        command.kind = Command::Kind::Route;
        command.output = *output;
        command.input = *input;
    } else if (parts[0] == u"edid") {
        const std::optional<int> mode = edidModeNamed(text);
        if (!mode)
            return Rejection{
                QStringLiteral("%1: no EDID mode named %2").arg(topic, quoted(payload))};
        command.kind = Command::Kind::EdidMode;
        command.mode = *mode;
    } else if (parts[0] == u"preset") {
        const Preset* preset = config.presetNamed(text);
        if (!preset)
            return Rejection{QStringLiteral("%1: no preset named %2").arg(topic, quoted(payload))};
        command.kind = Command::Kind::Preset;
        command.preset = preset->name;
    } else {
        command.kind = Command::Kind::Refresh;
    }
    return command;
}

} // namespace mqttmessages
