#pragma once

#include "stats.h"

#include <QAnyStringView>
#include <QString>

#include <optional>

// One row of the table: a figure in its unit and the goal it is held to. Its kind, the value as
// printed and the verdict all follow from those.
struct Figure {
    enum class Unit { Ms, Ratio, Kb, Bytes, Count, CorePercent, Plain };
    // Without a test (a baseline, or no goal at all) the row has no verdict.
    struct Goal {
        enum class Test { None, Below, AtMost, AtLeast };
        QString text; // as printed
        Test test = Test::None;
        double limit = 0;
    };

    QString id;
    QString title;
    Unit unit = Unit::Ms;
    double value = 0; // a median, or the one value
    std::optional<double> p90;
    Goal goal;
    std::optional<double> tested; // what the goal is held to when not the value: a maximum
    QString fault;                // fails the row whatever its value: "3 timeouts"
    QString shown;                // the value as printed, where its unit cannot say it
    QString failed;               // why there is no figure

    QString kind() const;
    QString printed(double v) const;
    QString verdict() const;

    // The same row, missed when `count` (of `what`) is not 0.
    Figure missing(int count, const char* what) const;
    Figure heldTo(double v) const;
    Figure as(const QString& text) const;
};

// A sample in milliseconds, its median and p90; its title ends in how many it holds:
// "(50)", or with `counted` "(50 clicks)".
Figure spread(QAnyStringView id, QAnyStringView title, const Summary& ms, Figure::Goal goal = {},
              QAnyStringView counted = {});
Figure single(QAnyStringView id, QAnyStringView title, Figure::Unit unit, double value,
              Figure::Goal goal = {});
Figure failure(QAnyStringView id, QAnyStringView title, const QString& why);

Figure::Goal below(double limit, QAnyStringView text);
Figure::Goal atMost(double limit, QAnyStringView text);
Figure::Goal atLeast(double limit, QAnyStringView text);
Figure::Goal baseline();

// "0.412 ms", "31.4 ms", "1520 ms": three significant digits.
QString formatMs(double ms);
QString formatMb(double kb);
