// The web surface in process: a real HttpSurface on loopback, a real HTTP client, and the
// service's commands recorded instead of sent, so that each outcome a command can have is
// answered and logged as the surface says.

#include "config/switcherconfigreader.h"
#include "http/httpsurface.h"
#include "support/fakes/recordingcommands.h"
#include "support/freeport.h"
#include "support/httpclient.h"
#include "support/logcapture.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kPassword = "correct horse battery";

QList<QPair<QByteArray, QByteArray>> bearer(const QByteArray& password)
{
    return {{"Authorization", "Bearer " + password}};
}

QJsonValue inputIn(const HttpAnswer& answer, int output)
{
    return answer.json()[QStringLiteral("outputs")].toArray().at(output -
                                                                 1)[QStringLiteral("input")];
}

// A surface listening on a free loopback port, over a switcher that answers.
struct SurfaceRig {
    explicit SurfaceRig(const QString& password = {})
    {
        const QByteArray text = "[switcher]\nport = COM1\n[inputs]\n3 = Laptop\n"
                                "[outputs]\nB = Projector\n[preset Movie night]\nA = 2\n"
                                "[http]\nlisten = 127.0.0.1:" +
                                QByteArray::number(port) + "\n";
        config = std::get<SwitcherConfig>(parseSwitcherConfig(text, QStringLiteral("hall.conf")));
        config.http->password = password;
        state.setAnswering(true);
        surface = std::make_unique<HttpSurface>(config, state, commands);
    }
    bool start()
    {
        QString error;
        return surface->start(error) && surface->port() == port;
    }
    bool logged(const QString& line) const { return capture.lines.contains(line); }

    LogCapture capture;
    int port = freeLoopbackPort();
    SwitcherConfig config;
    SwitcherState state;
    RecordingCommands commands{state};
    std::unique_ptr<HttpSurface> surface;
    HttpClient client{QStringLiteral("http://127.0.0.1:%1").arg(port)};
};

} // namespace

class TestHttpSurface : public QObject {
    Q_OBJECT
private slots:
    void routes_servePageStateAndCommands_elseSay404Or405()
    {
        SurfaceRig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.logged(QStringLiteral("http: serving on http://127.0.0.1:%1/").arg(rig.port)));

        const HttpAnswer page = rig.client.get(QStringLiteral("/"));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("content-type"), QByteArray("text/html; charset=utf-8"));
        QCOMPARE(page.header("cache-control"), QByteArray("no-cache"));
        QVERIFY(page.header("content-security-policy").contains("default-src 'none'"));

        const HttpAnswer routed = rig.client.send(
            "PUT", QStringLiteral("/api/v1/outputs/projector"), R"({"input":"laptop"})");
        QCOMPARE(routed.status, 200);
        QCOMPARE(rig.commands.calls, QStringList{QStringLiteral("route 2 3")});
        QCOMPARE(inputIn(routed, 2), QJsonValue(3));
        QCOMPARE(inputIn(rig.client.get(QStringLiteral("/api/v1/state")), 2), QJsonValue(3));
        QVERIFY(rig.logged(QStringLiteral("http 127.0.0.1: route B <- 3 (Projector <- Laptop)")));

        const HttpAnswer wrongMethod = rig.client.get(QStringLiteral("/api/v1/refresh"));
        QCOMPARE(wrongMethod.status, 405);
        QCOMPARE(wrongMethod.header("allow"), QByteArray("POST"));
        const HttpAnswer session = rig.client.get(QStringLiteral("/api/v1/session"));
        QCOMPARE(session.status, 405);
        QCOMPARE(session.header("allow"), QByteArray("POST, DELETE"));
        const HttpAnswer nothing = rig.client.get(QStringLiteral("/api/v1/nothing/here"));
        QCOMPARE(nothing.status, 404);
        QCOMPARE(nothing.detail(), QStringLiteral("nothing is served at /api/v1/nothing/here"));
        QCOMPARE(rig.commands.calls.size(), 1);
    }

    void outcomes_areAnsweredByTheirResult()
    {
        SurfaceRig rig;
        QVERIFY(rig.start());

        rig.state.setAnswering(false);
        const HttpAnswer refused = rig.client.send("POST", QStringLiteral("/api/v1/refresh"));
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.detail(), QStringLiteral("the switcher is not answering"));
        QVERIFY(rig.commands.calls.isEmpty());
        QVERIFY(rig.logged(
            QStringLiteral("http 127.0.0.1: refresh refused: the switcher is not answering")));
        rig.state.setAnswering(true);

        rig.commands.failure =
            CommandOutcome{CommandResult::NoReply, QStringLiteral("no reply within 500 ms")};
        QCOMPARE(rig.client.send("PUT", QStringLiteral("/api/v1/edid"), R"({"mode":6})").status,
                 504);
        QVERIFY(rig.logged(QStringLiteral(
            "http 127.0.0.1: EDID mode 6 (2D-5.1CH) failed: no reply within 500 ms")));
        rig.commands.failure = CommandOutcome{CommandResult::Replaced, QStringLiteral("replaced")};
        QCOMPARE(
            rig.client.send("PUT", QStringLiteral("/api/v1/outputs/A"), R"({"input":2})").status,
            409);
        rig.commands.failure =
            CommandOutcome{CommandResult::NoSuchPreset, QStringLiteral("no preset")};
        QCOMPARE(rig.client.send("POST", QStringLiteral("/api/v1/presets/Movie%20night")).status,
                 404);
        QCOMPARE(rig.commands.calls,
                 (QStringList{QStringLiteral("edid 6"), QStringLiteral("route 1 2"),
                              QStringLiteral("preset Movie night")}));

        // An unknown preset never reaches the switcher.
        const HttpAnswer unknown = rig.client.send("POST", QStringLiteral("/api/v1/presets/Nope"));
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.detail(), QStringLiteral("no preset \"Nope\""));
        QCOMPARE(rig.commands.calls.size(), 3);
    }

    void password_refusesWithoutIt_andChangesFromAnotherSite()
    {
        SurfaceRig rig(QString::fromUtf8(kPassword));
        QVERIFY(rig.start());

        const HttpAnswer anonymous = rig.client.send("POST", QStringLiteral("/api/v1/refresh"));
        QCOMPARE(anonymous.status, 401);
        QCOMPARE(anonymous.header("www-authenticate"), QByteArray("Bearer realm=\"matrixd\""));
        QCOMPARE(rig.client.get(QStringLiteral("/api/v1/state")).status, 401);
        // The wrong method is told before the password is asked for.
        QCOMPARE(rig.client.get(QStringLiteral("/api/v1/refresh")).status, 405);

        const auto foreign = bearer(kPassword) + QList<QPair<QByteArray, QByteArray>>{
                                                     {"Origin", "http://evil.example"}};
        QCOMPARE(rig.client.send("POST", QStringLiteral("/api/v1/refresh"), {}, foreign).status,
                 403);
        QVERIFY(rig.logged(QStringLiteral("http: refused a change from 127.0.0.1: it comes from "
                                          "http://evil.example, not the page")));
        QCOMPARE(rig.client.send("POST", QStringLiteral("/api/v1/refresh"), {}, bearer(kPassword))
                     .status,
                 200);
        QCOMPARE(rig.commands.calls, QStringList{QStringLiteral("refresh")});

        QCOMPARE(
            rig.client.send("POST", QStringLiteral("/api/v1/refresh"), {}, bearer("guess")).status,
            401);
        QVERIFY(rig.logged(
            QStringLiteral("http: refused 127.0.0.1: wrong password (the next try waits 1 s)")));
        QCOMPARE(rig.commands.calls.size(), 1);
    }

    // Another site posting in a loop: one line, then a count a minute.
    void burstOfRefusals_oneLineThenTheirCount()
    {
        SurfaceRig rig;
        QVERIFY(rig.start());
        const qsizetype before = rig.capture.lines.size();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rig.client
                         .send("PUT", QStringLiteral("/api/v1/outputs/B"), R"({"input":3})",
                               {{"Origin", "http://evil.example"}})
                         .status,
                     403);
        QCOMPARE(rig.capture.lines.mid(before),
                 QStringList{"http: refused a change from 127.0.0.1: it comes from "
                             "http://evil.example, not the page"});

        rig.surface->summarizeRefusals();
        QCOMPARE(rig.capture.lines.mid(before + 1),
                 QStringList{"http: 4 more refusals in the last minute: 4 \"change from another "
                             "site\" from 127.0.0.1"});
        QVERIFY(rig.commands.calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpSurface)
#include "tst_httpsurface.moc"
