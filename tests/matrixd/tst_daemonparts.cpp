// matrixd's pure pieces: its command line, what a client is told of changes made by others, and
// whose frames a share's bytes are.

#include "daemonoptions.h"
#include "shares/announcement.h"
#include "shares/shareinput.h"
#include "switcher/replydecoder.h"
#include "support/switcher.h"

#include <QtTest>

using namespace switcher;

namespace {

SwitcherFacts facts(const QString& routes, std::optional<int> edid = {})
{
    SwitcherFacts f;
    for (int output = 1; output <= 4; ++output) {
        const int input = routes.at(output - 1).digitValue();
        if (input > 0)
            f.inputOfOutput.at(std::size_t(output - 1)) = input;
    }
    f.edidMode = edid;
    return f;
}

// Notes share events as the kernel queues them: o opened, w wrote, c closed.
void note(ShareInput& input, const char* events)
{
    for (; *events; ++events) {
        if (*events == 'o')
            input.opened();
        else if (*events == 'w')
            input.wrote();
        else
            input.closed();
    }
}

QList<ShareInput::Session> sessionsOf(const QList<ShareInput::Frame>& frames)
{
    QList<ShareInput::Session> sessions;
    for (const ShareInput::Frame& frame : frames)
        sessions << frame.session;
    return sessions;
}

} // namespace

class TestDaemonParts : public QObject {
    Q_OBJECT

private slots:
    void announcements_tellEachChangeSoThatAClientReadsItWhole()
    {
        // The text, checked that a client reading it knows what the hub says it knows.
        const auto text = [](const SwitcherFacts& known, const SwitcherFacts& now) {
            const Announcement next = nextAnnouncement(known, now);
            SwitcherFacts read = known;
            read.apply(decodeReply(QString::fromLatin1(next.text)));
            if (read != next.known)
                qWarning("the hub would think the client knows other than it read: %s",
                         next.text.constData());
            return read == next.known ? next.text : QByteArray("(told other than read)");
        };
        const SwitcherFacts now = facts("1324", 5);
        QCOMPARE(text(now, now), QByteArray());
        QCOMPARE(text(facts("1314", 5), now), QByteArray("s31"));
        // Two changes as one status reply; an output nobody knows is not a digit.
        QCOMPARE(text(facts("2314", 5), now), QByteArray("\r\ns10s22s31s43"));
        QCOMPARE(text(facts("0000"), facts("1300")), QByteArray("\r\ns10s22s3?s4?"));
        QCOMPARE(text(facts("1300"), facts("0200")), QByteArray("s21"));
        // Routes first, then the EDID mode as a text of its own.
        SwitcherFacts known = facts("1314", 2);
        QCOMPARE(text(known, now), QByteArray("s31"));
        known = nextAnnouncement(known, now).known;
        QCOMPARE(text(known, now), QByteArray("EE5"));
        QCOMPARE(text(facts("1324", 2), facts("1324", 10)), QByteArray("EE:"));
    }

    // Read late, the bytes of clients that came and went are told apart by their write events.
    void shareInput_tellsWhoseFramesTheseAre()
    {
        using Sessions = QList<ShareInput::Session>;
        const QByteArray route = buttonFrame(inputIndex(3, 2));
        {
            // A hasty client wrote and left; the next one asked: one frame each.
            ShareInput input;
            note(input, "owcow");
            QCOMPARE(sessionsOf(input.take(route + kStatusQuery)), (Sessions{1, 2}));
            QVERIFY(input.hasClient());
            QCOMPARE(input.session(), ShareInput::Session(2));
        }
        {
            // Three frames for two write events: the ended client's, all of them. The next
            // client loses its answer but never gets the other's.
            ShareInput input;
            note(input, "owcow");
            QCOMPARE(sessionsOf(input.take(route + route + kStatusQuery)), (Sessions{1, 1, 1}));
        }
        {
            // Bytes read before their write event was queued are the open client's; that
            // event, seen later, claims nothing of the next client's bytes.
            ShareInput input;
            note(input, "o");
            QCOMPARE(sessionsOf(input.take(route)), Sessions{1});
            note(input, "wcow");
            QCOMPARE(sessionsOf(input.take(kStatusQuery)), Sessions{2});
        }
        {
            // A half frame of a client that left does not join the next one's bytes.
            ShareInput input;
            note(input, "ow");
            QVERIFY(input.take(route.left(3)).isEmpty());
            note(input, "cow");
            QCOMPARE(sessionsOf(input.take(kStatusQuery)), Sessions{2});
            QCOMPARE(input.takeSkipped(), QByteArray());
        }
        {
            // Clients open together are one session; it ends with the last close.
            ShareInput input;
            QVERIFY(input.opened());
            QVERIFY(!input.opened());
            QVERIFY(!input.closed());
            QVERIFY(input.closed());
            QVERIFY(!input.hasClient());
        }
    }

    // A broker is reached by name, so --mqtt takes names that --http and --videohub refuse.
    void commandLine_mqttTakesAHostNameAndAPort()
    {
        const auto broker = [](const QString& value) {
            return parseDaemonArguments({"matrixd", "--port", "COM2", "--mqtt", value});
        };
        const auto named = std::get<DaemonOptions>(broker("broker.lan"));
        QCOMPARE(named.config.mqtt->host, "broker.lan");
        QCOMPARE(named.config.mqtt->port, 1883);
        const auto numbered = std::get<DaemonOptions>(broker("localhost:1884"));
        QCOMPARE(numbered.config.mqtt->host, "localhost");
        QCOMPARE(numbered.config.mqtt->port, 1884);
        for (const char* bad : {"", "h:", ":1883", "h:0", "h:65536", "h:x", "a:b:c", "h h:1883",
                                "::1", "[::1]:1883"})
            QCOMPARE(std::get<DaemonExit>(broker(bad)).text,
                     QStringLiteral("--mqtt takes HOST[:PORT], not \"%1\"").arg(bad));
    }
};

QTEST_MAIN(TestDaemonParts)
#include "tst_daemonparts.moc"
