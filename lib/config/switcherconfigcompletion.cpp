/*
 * Settles a freshly read SwitcherConfig in one pass and returns the first problem found. It checks
 * the port, then the videohub, http and mqtt sections in that order, each only when present. It
 * also changes config: http gets its password and mqtt its defaults.
 */
#include "switcherconfigcompletion.h"

#include "config/configplace.h"

std::optional<ConfigError> completeSwitcherConfig(SwitcherConfig& config)
{
    const auto at = [&config](int line) { return configPlace(config.file, line); };
    if (config.port.isEmpty())
        return ConfigError{at(config.switcherLine) +
                           QStringLiteral("no port: give [switcher] port or --port")};
    if (config.videohub) {
        const VideohubSettings& videohub = *config.videohub;
        // A videohub problem is placed at its listen line when one was read, else at [videohub].
        const int line = videohub.listenLine > 0 ? videohub.listenLine : videohub.sectionLine;
        if (const QString problem = videohubSettingsProblem(videohub); !problem.isEmpty())
            return ConfigError{at(line) + problem};
    }
    if (config.http) {
        if (auto error = completeHttpSettings(*config.http, config.file))
            return ConfigError{*error};
    }
    if (config.mqtt) {
        if (auto error = completeMqttSettings(*config.mqtt, config.file, config.id))
            return ConfigError{*error};
    }
    return std::nullopt;
}
