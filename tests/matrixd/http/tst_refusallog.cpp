// The bound on a listener's refusal lines, driven by hand: what is logged whole, what is
// counted, the summary, a quiet minute, and the cap on what is remembered.

#include "network/refusallog.h"

#include <QtTest>

namespace {

enum class Refused { Full, Password };

QString nameOf(Refused kind)
{
    return kind == Refused::Full ? QStringLiteral("too many clients")
                                 : QStringLiteral("wrong password");
}

const QHostAddress kFirst(QStringLiteral("192.0.2.7"));
const QHostAddress kSecond(QStringLiteral("192.0.2.9"));

struct Rig {
    QStringList lines;
    RefusalLog<Refused> log{QStringLiteral("web"), &nameOf,
                            [this](const QString& line) { lines << line; }};
};

} // namespace

class TestRefusalLog : public QObject {
    Q_OBJECT
private slots:
    void firstOfAKindWhole_repeatsInOneSummary()
    {
        Rig rig;
        rig.log.refuse(kFirst, Refused::Full, QStringLiteral("full 1"));
        // A dual-stack listener's form of the same address.
        rig.log.refuse(QHostAddress(QStringLiteral("::ffff:192.0.2.7")), Refused::Full,
                       QStringLiteral("full 2"));
        rig.log.refuse(kFirst, Refused::Full, QStringLiteral("full 3"));
        rig.log.refuse(kFirst, Refused::Password, QStringLiteral("password 1"));
        rig.log.refuse(kSecond, Refused::Password, QStringLiteral("password 2"));
        rig.log.refuse(kSecond, Refused::Password, QStringLiteral("password 3"));
        QCOMPARE(rig.lines, (QStringList{"full 1", "password 1", "password 2"}));

        rig.log.flush();
        QCOMPARE(rig.lines.mid(3),
                 QStringList{"web: 3 more refusals in the last minute: 2 \"too many clients\" "
                             "from 192.0.2.7, 1 \"wrong password\" from 192.0.2.9"});
        // Nothing counted since: no line.
        rig.log.flush();
        QCOMPARE(rig.lines.size(), 4);
    }

    void quietForAMinute_loggedWholeAgain()
    {
        Rig rig;
        rig.log.refuse(kFirst, Refused::Full, QStringLiteral("full 1"));
        rig.log.flush();
        // Heard in the minute before: still counted.
        rig.log.refuse(kFirst, Refused::Full, QStringLiteral("full 2"));
        rig.log.flush();
        QCOMPARE(rig.lines, (QStringList{"full 1", "web: 1 more refusal in the last minute: "
                                                   "1 \"too many clients\" from 192.0.2.7"}));
        rig.log.flush(); // a minute without a word from it
        rig.log.refuse(kFirst, Refused::Full, QStringLiteral("full 3"));
        QCOMPARE(rig.lines.last(), QStringLiteral("full 3"));
    }

    void capped_othersCountedUnlisted()
    {
        Rig rig;
        const int most = RefusalLog<Refused>::kMostCounted;
        for (int i = 0; i < most + 3; ++i) {
            const QHostAddress from(quint32(0x0A000000 + i)); // 10.0.0.0 onwards
            rig.log.refuse(from, Refused::Password, from.toString());
            rig.log.refuse(from, Refused::Password, from.toString());
        }
        QCOMPARE(rig.lines.size(), most);
        QCOMPARE(rig.lines.last(), QStringLiteral("10.0.0.255"));

        rig.log.flush();
        QCOMPARE(rig.lines.size(), most + 1);
        const QString summary = rig.lines.last();
        QVERIFY2(summary.startsWith(QStringLiteral(
                     "web: 262 more refusals in the last minute: 6 \"wrong password\" from other "
                     "addresses, 1 \"wrong password\" from 10.0.0.0, 1 \"wrong password\" from "
                     "10.0.0.1, ")),
                 qPrintable(summary));
        QVERIFY2(summary.endsWith(QStringLiteral(", and 247 more not listed")),
                 qPrintable(summary));
        QCOMPARE(summary.count(QStringLiteral(" from ")), RefusalLog<Refused>::kMostListed);
    }
};

QTEST_GUILESS_MAIN(TestRefusalLog)
#include "tst_refusallog.moc"
