/*
 * Gathers rows and notes from several measures and lays them out as a pipe table whose columns are
 * as wide as their widest cell, the notes following after a blank line.
 */
#include "findings.h"

#include <QTextStream>

#include <algorithm>
#include <array>

void Findings::append(const Findings& more)
{
    // Only rows and notes are taken; the other's error is not carried over.
    rows.insert(rows.end(), more.rows.begin(), more.rows.end());
    notes << more.notes;
}

QString Findings::render() const
{
    using Cells = std::array<QString, 7>;
    // The header counts in the widths, so a column is never narrower than its name.
    std::vector<Cells> lines = {{QStringLiteral("#"), QStringLiteral("Measure"),
                                 QStringLiteral("Kind"), QStringLiteral("Median"),
                                 QStringLiteral("p90"), QStringLiteral("Goal"),
                                 QStringLiteral("Result")}};
    for (const Figure& f : rows) {
        if (!f.failed.isEmpty()) {
            // A failed row shows only id, title and its FAILED verdict.
            lines.push_back({f.id, f.title, {}, {}, {}, {}, f.verdict()});
            continue;
        }
        // A set shown text replaces the value printed from its unit.
        lines.push_back({f.id, f.title, f.kind(), f.shown.isEmpty() ? f.printed(f.value) : f.shown,
                         f.p90 ? f.printed(*f.p90) : QString(), f.goal.text, f.verdict()});
    }
    std::array<qsizetype, 7> width{};
    for (const Cells& c : lines) {
        // Widths are in QString units, as leftJustified pads.
        for (std::size_t i = 0; i < c.size(); ++i)
            width[i] = std::max(width[i], c[i].size());
    }
    QString out;
    QTextStream s(&out);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        s << '|';
        for (std::size_t i = 0; i < width.size(); ++i)
            s << ' ' << lines[n][i].leftJustified(width[i]) << " |";
        s << '\n';
        if (n == 0) {
            s << '|';
            for (const qsizetype w : width)
                s << QString(w + 2, u'-') << '|';
            s << '\n';
        }
    }
    if (!notes.isEmpty())
        s << '\n' << notes.join(u'\n') << '\n';
    return out;
}
