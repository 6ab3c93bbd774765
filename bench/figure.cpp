/*
 * Builds the table's rows and goals and turns a row into the text of its cells: its kind, its
 * value in its unit and its verdict. Rows come from single, spread or failure, and goals from
 * below, atMost, atLeast or baseline. missing, heldTo and as each return a changed copy and leave
 * the row they are called on as it was. verdict checks in a fixed order: a failure, then no test,
 * then a fault, then the goal's test against the held value.
 */
#include "figure.h"

#include <cmath>

namespace {

Figure::Goal goal(Figure::Goal::Test test, double limit, QAnyStringView text)
{
    return {text.toString(), test, limit};
}

} // namespace

QString formatMs(double ms)
{
    // Past each power of ten one decimal fewer, so 5.678 gives "5.68 ms".
    const int decimals = ms < 1 ? 3 : ms < 10 ? 2 : ms < 100 ? 1 : 0;
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', decimals);
}

QString formatMb(double kb)
{
    // Kilobytes over 1024: 30720 gives "30.0 MB".
    return QStringLiteral("%1 MB").arg(kb / 1024, 0, 'f', 1);
}

QString Figure::kind() const
{
    if (unit == Unit::Ratio)
        return QStringLiteral("ratio");
    // Bytes rows count like Count rows; every unit other than these and Ratio is "absolute".
    return unit == Unit::Count || unit == Unit::Bytes ? QStringLiteral("count")
                                                      : QStringLiteral("absolute");
}

QString Figure::printed(double v) const
{
    switch (unit) {
    case Unit::Ms:
        return formatMs(v);
    case Unit::Ratio:
        // The same narrowing as formatMs: 0.634 gives "0.63x" and 152.4 gives "152x".
        return QStringLiteral("%1x").arg(v, 0, 'f', v < 10 ? 2 : v < 100 ? 1 : 0);
    case Unit::Kb:
        return formatMb(v);
    case Unit::Bytes:
        // Over 1000, not 1024: 60000 bytes gives "60.0 KB".
        return QStringLiteral("%1 KB").arg(v / 1000, 0, 'f', 1);
    case Unit::CorePercent:
        return QStringLiteral("%1 % of a core").arg(v, 0, 'f', 2);
    case Unit::Count:
    case Unit::Plain:
        break;
    }
    // Count and Plain get QString::number's default shortest form.
    return QString::number(v);
}

QString Figure::verdict() const
{
    // Checked before the test, since a row made by failure keeps the default goal with no test.
    if (!failed.isEmpty())
        return QStringLiteral("FAILED: ") + failed;
    using Test = Goal::Test;
    if (goal.test == Test::None)
        return {};
    // Only reached with a test, so a fault on a row without a goal is never printed.
    if (!fault.isEmpty())
        return QStringLiteral("MISSED: ") + fault;
    const double v = tested.value_or(value);
    const bool met = goal.test == Test::Below    ? v < goal.limit
                     : goal.test == Test::AtMost ? v <= goal.limit
                                                 : v >= goal.limit;
    // The gap is printed in the row's unit: below 5 ms with 7.25 gives "MISSED by 2.25 ms". A
    // Below goal with the value exactly at its limit misses by 0.
    return met ? QStringLiteral("met")
               : QStringLiteral("MISSED by %1").arg(printed(std::abs(v - goal.limit)));
}

Figure Figure::missing(int count, const char* what) const
{
    Figure f = *this;
    // With 0 the fault stays as it was; 3 and "timeouts" give "3 timeouts".
    if (count != 0)
        f.fault = QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(what));
    return f;
}

Figure Figure::heldTo(double v) const
{
    Figure f = *this;
    f.tested = v;
    return f;
}

Figure Figure::as(const QString& text) const
{
    Figure f = *this;
    f.shown = text;
    return f;
}

Figure spread(QAnyStringView id, QAnyStringView title, const Summary& ms, Figure::Goal goal,
              QAnyStringView counted)
{
    // Title plus count: "Clicks" with 50 gives "Clicks (50)", with counted "clicks" "Clicks (50
    // clicks)".
    const QString count = QString::number(ms.count);
    Figure f =
        single(id,
               QStringLiteral("%1 (%2)").arg(
                   title.toString(), counted.isEmpty() ? count : count + u' ' + counted.toString()),
               Figure::Unit::Ms, ms.median, std::move(goal));
    // Only spread sets a p90, so only its rows fill that column.
    f.p90 = ms.p90;
    return f;
}

Figure single(QAnyStringView id, QAnyStringView title, Figure::Unit unit, double value,
              Figure::Goal goal)
{
    Figure f;
    f.id = id.toString();
    f.title = title.toString();
    f.unit = unit;
    f.value = value;
    f.goal = std::move(goal);
    return f;
}

Figure failure(QAnyStringView id, QAnyStringView title, const QString& why)
{
    Figure f;
    f.id = id.toString();
    f.title = title.toString();
    // Unit and goal keep their defaults; the row prints only id, title and the failure.
    f.failed = why;
    return f;
}

Figure::Goal below(double limit, QAnyStringView text)
{
    return goal(Figure::Goal::Test::Below, limit, text);
}

Figure::Goal atMost(double limit, QAnyStringView text)
{
    return goal(Figure::Goal::Test::AtMost, limit, text);
}

Figure::Goal atLeast(double limit, QAnyStringView text)
{
    return goal(Figure::Goal::Test::AtLeast, limit, text);
}

Figure::Goal baseline()
{
    // Text "baseline" with no test: the goal column says so, the verdict stays empty.
    return {QStringLiteral("baseline")};
}
