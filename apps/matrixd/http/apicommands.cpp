/*
 * Turns an HTTP request under /api/v1/ into a SwitcherRequest with a log description, or into an
 * HttpProblem. parse checks the path shape first, then the method, and then hands the body and
 * path tail to one builder per command. route and edidMode read a single JSON key through valueIn
 * and resolve it via apijson, preset looks the name up in the configuration, and refresh takes
 * nothing. Client text echoed in a problem is cut to 64 characters.
 */
#include "http/apicommands.h"

#include "http/apijson.h"
#include "switcher/names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace apicommands {

namespace {

using Method = QHttpServerRequest::Method;

// The body as a JSON object, or nothing when it is not one.
std::optional<QJsonObject> objectIn(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse error and a valid document whose top level is an array or scalar both give nothing.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A value as the client wrote it, short enough for an answer.
QString shown(const QJsonValue& value)
{
    if (value.isString())
        return QStringLiteral("\"%1\"").arg(value.toString().left(64));
    // Wrapping the value in a one-element array lets QJsonDocument write a bare number, bool or
    // null; mid(1).chopped(1) strips the brackets, so 3.5 shows as 3.5 and true as true.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1)
        .left(64);
}

// The value under `key` when it is a string or a number; a 400 showing `example` otherwise.
std::variant<QJsonValue, HttpProblem> valueIn(const QByteArray& body, const QString& key,
                                              const QString& example)
{
    const auto object = objectIn(body);
    // A body that is not an object and an object missing the key both yield Undefined, so they get
    // the same 400 as a value of the wrong type.
    const QJsonValue value = object ? object->value(key) : QJsonValue(QJsonValue::Undefined);
    // Strings and numbers pass; booleans, null, arrays and objects get a 400. A string or number
    // that names nothing becomes a 404 in the caller.
    if (value.isString() || value.isDouble())
        return value;
    return HttpProblem{
        400,
        QStringLiteral("the body is a JSON object such as {\"%1\": %2}").arg(key, example),
        {}};
}

std::variant<Command, HttpProblem> route(const QString& outputName, const QByteArray& body,
                                         const SwitcherConfig& config)
{
    const auto value = valueIn(body, QStringLiteral("input"), QStringLiteral("3 or \"Blu-ray\""));
    if (const auto* problem = std::get_if<HttpProblem>(&value))
        return *problem;
    // The body is checked before the output name, so a bad body sent to an unknown output gets a
    // 400, not a 404.
    const auto output = config.outputNamed(outputName);
    if (!output)
        return HttpProblem{404,
                           QStringLiteral("no output \"%1\": give A-D, 1-4 or an output's name")
                               .arg(outputName.left(64)),
                           {}};
    const QJsonValue& given = std::get<QJsonValue>(value);
    const auto input = apijson::inputOf(config, given);
    if (!input)
        return HttpProblem{
            404, QStringLiteral("no input %1: give 1-4 or an input's name").arg(shown(given)), {}};
    Command command{SwitcherRequest::route(*output, *input), {}};
    // Both labels go in one multi-argument arg() call, so a label containing text like %1 is not
    // substituted a second time.
    command.description = QStringLiteral("route %1 <- %2 (%3 <- %4)")
                              .arg(outputLetter(*output))
                              .arg(*input)
                              .arg(config.outputLabel(*output), config.inputLabel(*input));
    return command;
}

std::variant<Command, HttpProblem> edidMode(const QByteArray& body)
{
    const auto value = valueIn(body, QStringLiteral("mode"), QStringLiteral("5 or \"2D-2.0CH\""));
    if (const auto* problem = std::get_if<HttpProblem>(&value))
        return *problem;
    const QJsonValue& given = std::get<QJsonValue>(value);
    const auto mode = apijson::edidModeOf(given);
    if (!mode)
        return HttpProblem{
            404, QStringLiteral("no EDID mode %1: give 0-10 or a caption").arg(shown(given)), {}};
    return Command{SwitcherRequest::edidMode(*mode),
                   QStringLiteral("EDID mode %1 (%2)").arg(*mode).arg(edidCaption(*mode))};
}

std::variant<Command, HttpProblem> preset(const QString& name, const SwitcherConfig& config)
{
    const Preset* preset = config.presetNamed(name);
    if (!preset)
        return HttpProblem{404, QStringLiteral("no preset \"%1\"").arg(name.left(64)), {}};
    // The request carries the preset's name as configured, whatever form of the name presetNamed
    // accepted.
    return Command{SwitcherRequest::presetNamed(preset->name),
                   QStringLiteral("preset \"%1\"").arg(preset->name)};
}

} // namespace

std::variant<Command, HttpProblem> parse(Method method, const QStringList& path,
                                         const QByteArray& body, const SwitcherConfig& config)
{
    const QString what = path.value(0);
    // Each path shape is checked with its length, so /api/v1/outputs alone or /api/v1/edid/x get a
    // 404 rather than a command.
    const bool outputs = what == u"outputs" && path.size() == 2;
    const bool edid = what == u"edid" && path.size() == 1;
    const bool presets = what == u"presets" && path.size() == 2;
    const bool refresh = what == u"refresh" && path.size() == 1;
    if (!outputs && !edid && !presets && !refresh)
        return HttpProblem::nothingAt(QStringLiteral("/api/v1/") + path.join(u'/'));
    // Setting a state is idempotent; the others act.
    const bool wantsPut = outputs || edid;
    // A known path used with the other method gets a 405 naming the one method it takes, before
    // its body is looked at.
    if (method != (wantsPut ? Method::Put : Method::Post))
        return HttpProblem::notAllowed(wantsPut ? "PUT" : "POST");
    if (outputs)
        return route(path.at(1), body, config);
    if (edid)
        return edidMode(body);
    if (presets)
        return preset(path.at(1), config);
    // Refresh is the only case left here, and it ignores the body.
    return Command{SwitcherRequest::refresh(), QStringLiteral("refresh")};
}

} // namespace apicommands
