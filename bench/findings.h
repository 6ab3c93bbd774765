#pragma once

#include "figure.h"

#include <QStringList>

#include <vector>

// What a measure found: its rows and the notes under the table, or why it found nothing.
struct Findings {
    std::vector<Figure> rows;
    QStringList notes;
    QString error;

    static Findings failed(const QString& why) { return {{}, {}, why}; }
    void add(Figure row) { rows.push_back(std::move(row)); }
    void note(const QString& line) { notes << line; }
    void append(const Findings& more);
    // The table of every row, then the notes.
    QString render() const;
};
