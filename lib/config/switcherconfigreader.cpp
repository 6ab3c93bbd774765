/*
 * Parses switcher configuration text into a SwitcherConfig or into the first error, placed at its
 * file and line. SwitcherConfigReader pulls entries from IniReader in order. A header switches
 * section_ and creates the optional section it opens; a key goes to the handler of the current
 * section; the first failure stops the loop. Preset keys are only queued, and resolveNames checks
 * them, and duplicated names, once everything is read. loadSwitcherConfig first reads the file
 * within a size bound.
 */
#include "switcherconfigreader.h"

#include "config/configplace.h"
#include "config/inireader.h"
#include "config/namerules.h"
#include "config/regularfile.h"
#include "config/valueparsers.h"
#include "serial/portnames.h"
#include "switcher/names.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace {

const QString kSwitcherSection = QStringLiteral("switcher");
const QString kInputsSection = QStringLiteral("inputs");
const QString kOutputsSection = QStringLiteral("outputs");
const QString kMqttSection = QStringLiteral("mqtt");
const QString kVideohubSection = QStringLiteral("videohub");
const QString kHttpSection = QStringLiteral("http");
// The trailing space makes "[preset Living]" match and leaves the rest as the name.
const QString kPresetPrefix = QStringLiteral("preset ");

// The upper bound for timeout, one minute.
constexpr int kMaxTimeoutMs = 60'000;

class SwitcherConfigReader {
public:
    // An empty file name gives errors no place and leaves the id at its default.
    explicit SwitcherConfigReader(QString fileName) : fileName_(std::move(fileName)) {}

    std::variant<SwitcherConfig, ConfigError> read(const QByteArray& text)
    {
        if (!fileName_.isEmpty()) {
            config_.file = fileName_;
            // matrixd@NAME reads NAME.conf: NAME is the switcher's id unless the file says else.
            const QString base = QFileInfo(fileName_).completeBaseName().toLower();
            static const QRegularExpression idChars(QStringLiteral("[^a-z0-9_-]"));
            QString id = base;
            // "Living Room.conf" gives id living_room; an id key in [switcher] read later
            // overrides it.
            id.replace(idChars, QStringLiteral("_"));
            // An empty base name, as for ".conf", keeps the default id "matrix".
            if (!id.isEmpty())
                config_.id = id;
        }
        IniReader ini(text);
        // The loop ends on the first error, whether it comes from the reader or from a handler.
        while (error_.isEmpty()) {
            const auto entry = ini.next();
            // No entry means the reader stopped; fail ignores an empty text, so a stop without an
            // error from the reader just ends the loop.
            if (!entry) {
                line_ = ini.line();
                fail(ini.error());
                break;
            }
            // line_ is set before dispatch so that every fail() below is placed at this entry.
            line_ = entry->line;
            if (entry->isHeader)
                openSection(entry->section);
            else
                readKey(entry->key, entry->value);
        }
        // Skipped after an error, so a half-read file is never resolved.
        if (error_.isEmpty())
            resolveNames();
        if (!error_.isEmpty())
            return ConfigError{error_};
        return config_;
    }

private:
    void fail(const QString& what)
    {
        // Only the first error is kept; later calls and empty texts are ignored, which lets
        // callers pass a handler's result straight in.
        if (error_.isEmpty() && !what.isEmpty())
            error_ = configPlace(fileName_, line_) + what;
    }

    void readKey(const QString& key, const QString& value)
    {
        // `share` may be given once per virtual port; every other key once.
        if (key != u"share" && !keysSeen_.insert(key.toLower()).second)
            return fail(QStringLiteral("%1 is given twice in [%2]").arg(key, section_));
        if (section_ == kSwitcherSection)
            readSwitcherKey(key, value);
        else if (section_ == kInputsSection)
            readInputName(key, value);
        else if (section_ == kOutputsSection)
            readOutputName(key, value);
        else if (section_ == kMqttSection)
            fail(readMqttKey(*config_.mqtt, key, value, line_));
        else if (section_ == kVideohubSection)
            fail(readVideohubKey(*config_.videohub, key, value, line_));
        else if (section_ == kHttpSection)
            fail(readHttpKey(*config_.http, key, value, line_));
        else
            readPresetKey(key, value);
    }

    void openSection(const QString& name)
    {
        // Keys are counted per section, so port in [switcher] and port in [mqtt] do not clash.
        keysSeen_.clear();
        const QString lower = name.toLower();
        // Sections are compared lowercased: [MQTT] after [mqtt] fails, and so does [preset Movie]
        // after [preset movie].
        if (!sectionsSeen_.insert(lower).second)
            return fail(QStringLiteral("section [%1] is given twice").arg(name));
        if (lower == kSwitcherSection)
            config_.switcherLine = line_;
        if (lower == kSwitcherSection || lower == kInputsSection || lower == kOutputsSection) {
            section_ = lower;
            return;
        }
        if (lower == kMqttSection) {
            section_ = lower;
            config_.mqtt = MqttSettings{};
            config_.mqtt->sectionLine = line_;
            return;
        }
        if (lower == kVideohubSection) {
            section_ = lower;
            config_.videohub = VideohubSettings{};
            config_.videohub->sectionLine = line_;
            return;
        }
        if (lower == kHttpSection) {
            section_ = lower;
            config_.http = HttpSettings{};
            config_.http->sectionLine = line_;
            return;
        }
        if (lower.startsWith(kPresetPrefix)) {
            // The name keeps its case and loses surrounding spaces: "[preset  Movie ]" names
            // Movie.
            const QString presetName = name.mid(kPresetPrefix.size()).trimmed();
            if (const QString problem = nameProblem(presetName); !problem.isEmpty())
                return fail(problem);
            // Every preset shares this one marker; which preset a key joins comes from the last
            // entry of presets.
            section_ = kPresetPrefix;
            config_.presets.append(Preset{presetName, {}});
            // presetLines_ runs parallel to presets, giving each preset's header line for the
            // routes-no-output error.
            presetLines_.append(line_);
            return;
        }
        fail(QStringLiteral("unknown section [%1]; known: [switcher], [inputs], [outputs], "
                            "[preset NAME], [mqtt], [videohub], [http]")
                 .arg(name));
    }

    void readSwitcherKey(const QString& key, const QString& value)
    {
        if (key == u"port") {
            if (!parsePortName(value))
                return fail(QStringLiteral("port is COM1 to COM10 or a device path, not \"%1\"")
                                .arg(value));
            config_.port = value;
        } else if (key == u"poll") {
            const auto poll = parsePollSeconds(value);
            if (!poll)
                return fail(QStringLiteral("poll is 0 to %1 seconds, not \"%2\"")
                                .arg(kMaxPollSeconds)
                                .arg(value));
            config_.poll = *poll;
        } else if (key == u"timeout") {
            const auto ms = wholeNumberIn(value, 1, kMaxTimeoutMs);
            if (!ms)
                return fail(QStringLiteral("timeout is 1 to %1 ms, not \"%2\"")
                                .arg(kMaxTimeoutMs)
                                .arg(value));
            config_.timeout = std::chrono::milliseconds{*ms};
        } else if (key == u"share") {
            if (value.isEmpty())
                return fail(QStringLiteral("share is a path"));
            // The same path twice is refused by exact text; share is the one key that keysSeen_
            // lets repeat.
            if (config_.shares.contains(value))
                return fail(QStringLiteral("share %1 is given twice").arg(value));
            config_.shares.append(value);
            config_.shareLines.append(line_);
        } else if (key == u"share_group") {
            config_.shareGroup = value;
            config_.shareGroupLine = line_;
        } else if (key == u"id") {
            // Unlike the id taken from the file name, a given id keeps its case and must match the
            // pattern exactly; anything else fails.
            static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
            if (!idPattern.match(value).hasMatch())
                return fail(QStringLiteral("id is 1 to 64 letters, digits, _ or -"));
            config_.id = value;
        } else if (key == u"name") {
            if (value.isEmpty())
                return fail(QStringLiteral("name must not be empty"));
            config_.name = value;
        } else {
            fail(QStringLiteral("unknown key %1 in [switcher]").arg(key));
        }
    }

    void readInputName(const QString& key, const QString& value)
    {
        const auto input = wholeNumberIn(key, 1, kInputCount);
        if (!input)
            return fail(QStringLiteral("inputs are named 1 to 4, not \"%1\"").arg(key));
        if (const QString problem = nameProblem(value); !problem.isEmpty())
            return fail(problem);
        // "Input 2" for input 1 would make "Input 2" name two inputs.
        for (int other = 1; other <= kInputCount; ++other) {
            // A name may equal its own default label: input 2 may be named "Input 2", but input 1
            // may not, in any case.
            if (other != *input &&
                value.compare(QStringLiteral("Input %1").arg(other), Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("\"%1\" already names input %2").arg(value).arg(other));
        }
        config_.inputNames[std::size_t(*input - 1)] = value;
        // Names are recorded lowercased with their lines, inputs and outputs in one map, so an
        // input and an output named alike also clash in resolveNames.
        nameLines_[value.toLower()].push_back(line_);
    }

    void readOutputName(const QString& key, const QString& value)
    {
        const auto output = outputForLetterOrNumber(key);
        if (!output)
            return fail(QStringLiteral("outputs are named A to D, not \"%1\"").arg(key));
        if (const QString problem = nameProblem(value); !problem.isEmpty())
            return fail(problem);
        for (int other = 1; other <= kOutputCount; ++other) {
            const QString label = QStringLiteral("Output %1").arg(outputLetter(other));
            if (other != *output && value.compare(label, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("\"%1\" already names output %2")
                                .arg(value, outputLetter(other)));
        }
        config_.outputNames[std::size_t(*output - 1)] = value;
        nameLines_[value.toLower()].push_back(line_);
    }

    // Preset keys are outputs (letter, digit or name) and values inputs (digit or name); names
    // may be defined after the preset, so they are looked up once the file is read.
    void readPresetKey(const QString& key, const QString& value)
    {
        // The preset index is that of the last preset opened; line_ keeps the key's line for
        // errors raised later.
        pendingPresetKeys_.push_back({line_, int(config_.presets.size() - 1), key, value});
    }

    void resolveNames()
    {
        // The map is sorted by lowercased name, so of several repeated names the alphabetically
        // first is reported; the error sits at its second line and cites the first.
        for (const auto& [name, lines] : nameLines_) {
            if (lines.size() > 1) {
                line_ = lines.at(1);
                return fail(QStringLiteral("the name \"%1\" is given twice (line %2)")
                                .arg(name)
                                .arg(lines.at(0)));
            }
        }
        for (const auto& pending : pendingPresetKeys_) {
            line_ = pending.line;
            Preset& preset = config_.presets[pending.preset];
            const auto output = config_.outputNamed(pending.key);
            if (!output)
                return fail(QStringLiteral("\"%1\" names no output").arg(pending.key));
            // A route already set means the same output came under two keys, such as A = 1 and 1 =
            // 2, which the per-section key check cannot see.
            if (preset.inputOfOutput[std::size_t(*output - 1)])
                return fail(QStringLiteral("output %1 is given twice in preset \"%2\"")
                                .arg(outputLetter(*output), preset.name));
            const auto input = config_.inputNamed(pending.value);
            if (!input)
                return fail(QStringLiteral("\"%1\" names no input").arg(pending.value));
            preset.inputOfOutput[std::size_t(*output - 1)] = *input;
        }
        // Every preset must route at least one output; an empty one is placed at its header line.
        for (qsizetype i = 0; i < config_.presets.size(); ++i) {
            const Preset& preset = config_.presets.at(i);
            const bool empty = std::none_of(preset.inputOfOutput.begin(),
                                            preset.inputOfOutput.end(),
                                            [](const auto& input) { return input.has_value(); });
            if (empty) {
                line_ = presetLines_.at(i);
                return fail(QStringLiteral("preset \"%1\" routes no output").arg(preset.name));
            }
        }
    }

    // A preset key waiting for names: where it was, which preset it joins by index, and its raw
    // key and value.
    struct PendingPresetKey {
        int line;
        int preset;
        QString key;
        QString value;
    };

    QString fileName_;
    SwitcherConfig config_;
    QString error_;
    // The current section: its lowercased name, or kPresetPrefix for any preset.
    QString section_;
    int line_ = 0;
    std::set<QString> sectionsSeen_;
    std::set<QString> keysSeen_;
    // Each lowercased input or output name, mapped to the lines that gave it; more than one line
    // is an error.
    std::map<QString, QList<int>> nameLines_;
    QList<PendingPresetKey> pendingPresetKeys_;
    QList<int> presetLines_;
};

} // namespace

std::variant<SwitcherConfig, ConfigError> parseSwitcherConfig(const QByteArray& text,
                                                              const QString& fileName)
{
    // A fresh reader per call, so no state carries over between texts.
    return SwitcherConfigReader(fileName).read(text);
}

std::variant<SwitcherConfig, ConfigError> loadSwitcherConfig(const QString& fileName)
{
    QString why;
    // The file is read whole, at most kMaxConfigFileBytes, and refused if it is not a regular
    // file.
    const auto text = readRegularFile(fileName, kMaxConfigFileBytes, why);
    if (!text)
        return ConfigError{configPlace(fileName, 0) + why};
    return parseSwitcherConfig(*text, fileName);
}
