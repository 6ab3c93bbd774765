/*
 * Prints a SwitcherConfig back as INI text in a fixed section order: [switcher], [inputs],
 * [outputs], the presets, then [mqtt], [videohub] and [http] when present, each of the last three
 * written by its own describe function.
 */
#include "switcherconfigdescription.h"

#include "config/valueparsers.h"

QString describeSwitcherConfig(const SwitcherConfig& config)
{
    QString text;
    auto line = [&text](const QString& key, const QString& value) {
        text += QStringLiteral("%1 = %2\n").arg(key, value);
    };
    if (!config.file.isEmpty())
        text += QStringLiteral("# from %1\n").arg(config.file);
    text += QStringLiteral("[switcher]\n");
    line(QStringLiteral("id"), config.id);
    line(QStringLiteral("name"), config.name);
    line(QStringLiteral("port"), config.port);
    line(QStringLiteral("poll"), pollSecondsText(config.poll));
    // timeout is written as its millisecond count, the unit the reader takes.
    line(QStringLiteral("timeout"), QString::number(config.timeout.count()));
    for (const QString& share : config.shares)
        line(QStringLiteral("share"), share);
    if (!config.shareGroup.isEmpty())
        line(QStringLiteral("share_group"), config.shareGroup);
    text += QStringLiteral("[inputs]\n");
    // Each number from 1 to kInputCount gets a line through its label, whether it was named or
    // not; outputs likewise.
    for (int input = 1; input <= kInputCount; ++input)
        line(QString::number(input), config.inputLabel(input));
    text += QStringLiteral("[outputs]\n");
    for (int output = 1; output <= kOutputCount; ++output)
        line(outputLetter(output), config.outputLabel(output));
    for (const Preset& preset : config.presets) {
        text += QStringLiteral("[preset %1]\n").arg(preset.name);
        for (int output = 1; output <= kOutputCount; ++output) {
            // Only the outputs a preset routes are written, always by letter and input number,
            // never by the names the file may have used.
            if (const auto input = preset.inputOfOutput.at(std::size_t(output - 1)))
                line(outputLetter(output), QString::number(*input));
        }
    }
    if (config.mqtt)
        text += describeMqttSettings(*config.mqtt);
    if (config.videohub)
        text += describeVideohubSettings(*config.videohub);
    if (config.http)
        text += describeHttpSettings(*config.http);
    return text;
}
