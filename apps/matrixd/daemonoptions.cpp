/*
 * Turns the daemon's command line into DaemonOptions, or into a DaemonExit to end with. Settings
 * are built in layers: a --config file is loaded first, then each command-line option overrides or
 * adds to it. completeSwitcherConfig then runs on the merged result, and the port and share paths
 * are checked last against the finished configuration. Every refusal exits with code 2 and a
 * message; --help exits with code 0 and the usage text.
 */
#include "daemonoptions.h"

#include "config/configplace.h"
#include "config/switcherconfigcompletion.h"
#include "config/switcherconfigreader.h"
#include "config/usageline.h"
#include "config/valueparsers.h"
#include "serial/portnames.h"
#include "shares/sharepaths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

DaemonExit refuse(const QString& text)
{
    // Code 2 for every usage or configuration error, leaving 0 for help.
    return {2, text};
}

} // namespace

std::variant<DaemonOptions, DaemonExit> parseDaemonArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Owns the serial line of a 4x4 HDMI matrix switcher, keeps its state, shares it through\n"
        "virtual ports, publishes it over MQTT, serves router control clients and a web page."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Read the configuration from FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The switcher's port: COM1-COM10 or a device "
                                                 "path."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption share(QStringLiteral("share"),
                                   QStringLiteral("Link a virtual port at PATH (repeatable)."),
                                   QStringLiteral("PATH"));
    const QCommandLineOption poll(QStringLiteral("poll"),
                                  QStringLiteral("Poll every S seconds, 0 never (default 5)."),
                                  QStringLiteral("S"));
    const QCommandLineOption mqtt(QStringLiteral("mqtt"),
                                  QStringLiteral("Publish to the MQTT broker at HOST[:PORT]."),
                                  QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption videohub(
        QStringLiteral("videohub"),
        QStringLiteral("Serve router control clients (Videohub protocol) at HOST[:PORT]."),
        QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption http(QStringLiteral("http"),
                                  QStringLiteral("Serve the web page and HTTP API at HOST[:PORT]."),
                                  QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Print the effective configuration and exit."));
    const QCommandLineOption trace(QStringLiteral("trace"),
                                   QStringLiteral("Log the traffic on the line too."));
    parser.addOptions({help, config, port, share, poll, mqtt, videohub, http, check, trace});
    // Unknown options and options missing their value stop here with the parser's own message.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // Help is checked before the configuration is loaded or validated, so --help prints the usage
    // even when the rest would be refused.
    if (parser.isSet(help)) {
        return DaemonExit{0, helpNamingProgram(parser, QStringLiteral("matrixd"))};
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    DaemonOptions options;
    // Without --config, options.config keeps its default values and only the options below fill
    // it.
    if (parser.isSet(config)) {
        auto loaded = loadSwitcherConfig(parser.value(config));
        if (auto* error = std::get_if<ConfigError>(&loaded))
            return refuse(error->text);
        options.config = std::get<SwitcherConfig>(std::move(loaded));
    }
    SwitcherConfig& c = options.config;
    if (parser.isSet(port))
        c.port = parser.value(port);
    // --share adds to the shares from the file rather than replacing them; a path already in the
    // list, from the file or an earlier --share, is refused.
    for (const QString& path : parser.values(share)) {
        if (c.shares.contains(path))
            return refuse(QStringLiteral("share %1 is given twice").arg(path));
        c.shares.append(path);
    }
    if (parser.isSet(poll)) {
        const auto every = parsePollSeconds(parser.value(poll));
        if (!every)
            return refuse(QStringLiteral("--poll takes seconds such as 5 or 0.5, not \"%1\"")
                              .arg(parser.value(poll)));
        c.poll = *every;
    }
    if (parser.isSet(mqtt)) {
        const auto broker = parseMqttBroker(parser.value(mqtt));
        if (!broker)
            return refuse(QStringLiteral("--mqtt takes HOST[:PORT], not \"%1\"").arg(parser.value(mqtt)));
        // Only host and port are overridden, so other MQTT settings from the file are kept;
        // default settings are created first when c.mqtt is empty.
        if (!c.mqtt)
            c.mqtt = MqttSettings{};
        c.mqtt->host = broker->host;
        c.mqtt->port = broker->port;
    }
    if (parser.isSet(videohub)) {
        const auto listen = parseListenAddress(parser.value(videohub), kDefaultVideohubPort);
        if (!listen)
            return refuse(QStringLiteral("--videohub takes HOST[:PORT], not \"%1\"")
                              .arg(parser.value(videohub)));
        if (!c.videohub)
            c.videohub = VideohubSettings{};
        c.videohub->listen = *listen;
        // listenLine is set to 0 whenever the listen address comes from the command line, here as
        // for --http.
        c.videohub->listenLine = 0;
    }
    if (parser.isSet(http)) {
        const auto listen = parseListenAddress(parser.value(http), kDefaultHttpPort);
        if (!listen)
            return refuse(QStringLiteral("--http takes HOST[:PORT], not \"%1\"").arg(parser.value(http)));
        // Same pattern as --mqtt: file settings are kept and defaults are created only when c.http
        // is empty.
        c.http = c.http.value_or(HttpSettings{});
        c.http->listen = *listen;
        c.http->listenLine = 0;
    }
    // Completion runs after every override, so it works on the merged values rather than the file
    // alone.
    if (auto error = completeSwitcherConfig(c))
        return refuse(error->text);
    const auto target = parsePortName(c.port);
    if (!target)
        return refuse(
            configPlace(c.file, 0) +
            QStringLiteral("port is COM1 to COM10 or a device path, not \"%1\"").arg(c.port));
    // Share paths are checked against the parsed port target, so a share is judged together with
    // the port it would serve.
    if (const QString problem = sharePathProblem(c, *target); !problem.isEmpty())
        return refuse(problem);
    // check and trace are read only after everything else has passed, so --check with a bad
    // configuration refuses with code 2 instead of printing.
    options.check = parser.isSet(check);
    options.trace = parser.isSet(trace);
    return options;
}
