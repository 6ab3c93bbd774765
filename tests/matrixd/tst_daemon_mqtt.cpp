// matrixd on a real broker with the simulator as the switcher: what is set over MQTT reaches the
// line and the shares, and what happens on the line and the switcher reaches the broker.

#include "support/brokerprocess.h"
#include "support/matrixdrig.h"
#include "support/mqttrecorder.h"
#include "support/switcher.h"

#include <QtTest>

using namespace switcher;

namespace {

QByteArray mqttSection(int brokerPort)
{
    return "[mqtt]\nhost = 127.0.0.1\nport = " + QByteArray::number(brokerPort) + "\n";
}

// matrixd sharing the switcher as <dir>/COM2, with names, on a broker of its own; ready when
// the test's own client sees it online there.
struct MqttRig : MatrixdRig {
    ~MqttRig() { daemon.reset(); } // before its broker goes

    BrokerProcess broker;
    QString share = path(QStringLiteral("COM2"));
    std::optional<MqttRecorder> mqtt;

    bool start(const QByteArray& poll)
    {
        if (!broker.start() ||
            !startConfigured("share = " + share.toUtf8() + "\npoll = " + poll +
                                 "\n[inputs]\n3 = Laptop\n[outputs]\nB = Projector\n" +
                                 mqttSection(broker.port()),
                             {}))
            return false;
        mqtt.emplace(broker.port());
        return mqtt->waitConnected() && mqtt->waitFor("matrix/hall/availability", "online");
    }
};

// Availability changes among the recorded messages.
qsizetype flipsOf(const MqttRecorder& recorder, const QString& topic)
{
    qsizetype flips = 0;
    std::optional<QByteArray> previous;
    for (const RecordedMessage& message : recorder.messages()) {
        if (message.topic != topic)
            continue;
        flips += previous && *previous != message.payload;
        previous = message.payload;
    }
    return flips;
}

} // namespace

class TestDaemonMqtt : public QObject {
    Q_OBJECT

private slots:
    void setsReachTheLineAndTheShares_badOnesNothing_andAClientsChangeIsPublished()
    {
        MqttRig rig;
        QVERIFY(rig.start("0"));
        MqttRecorder& mqtt = *rig.mqtt;
        QVERIFY(mqtt.last("homeassistant/select/hall/output_b/config"));
        ShareClient panel(rig.share);
        QVERIFY(panel.open());

        const qsizetype before = rig.sim.framesReceived().size();
        for (const QByteArray& bad : {QByteArray("Input 9"), QByteArray("0"), QByteArray(300, '3')})
            QVERIFY(mqtt.publish("matrix/hall/output/B/set", bad));
        QVERIFY(mqtt.publish("matrix/hall/edid/set", "EDID MAX"));
        QVERIFY(mqtt.publish("matrix/hall/output/B/set", "laptop"));
        QVERIFY(mqtt.waitFor("matrix/hall/output/B", "Laptop"));
        QCOMPARE(rig.sim.framesReceived().mid(before), QList<QByteArray>{buttonFrame(inputIndex(2, 3))});
        QVERIFY(mqtt.waitFor("matrix/hall/routes", R"({"A":1,"B":3,"C":1,"D":1})"));
        QVERIFY(panel.waitForTexts(1));
        QCOMPARE(panel.texts, QStringList{"s22"});

        QVERIFY(panel.send(edidFrame(7)));
        QVERIFY(mqtt.waitFor("matrix/hall/edid", "2D-7.1CH"));
    }

    void burstOfSets_endsInTheStateLastAskedFor_andAShareClientIsServedMeanwhile()
    {
        MqttRig rig;
        QVERIFY(rig.start("0"));
        MqttRecorder& mqtt = *rig.mqtt;
        ShareClient panel(rig.share);
        QVERIFY(panel.open());

        const qsizetype before = rig.sim.framesReceived().size();
        constexpr int kRounds = 250;
        for (int round = 0; round < kRounds; ++round) {
            for (int output = 1; output <= 4; ++output) {
                const int input = round == kRounds - 1 ? 2 : (round + output) % 4 + 1;
                QVERIFY(mqtt.publish(QStringLiteral("matrix/hall/output/%1/set").arg(QChar(u'@' + output)),
                                     QByteArray::number(input)));
            }
            if (round == 10)
                QVERIFY(panel.send(kStatusQuery));
        }
        // The client on the share is answered amid the burst, not after it.
        // Its reply may come in pieces if the loaded simulator paused inside it.
        QVERIFY(panel.waitFor([&panel] { return panel.texts.join(QString()).size() >= 4; }));
        QVERIFY2(panel.texts.join(QString()).startsWith("\r\ns1"), qPrintable(panel.texts.join('|')));
        QVERIFY(mqtt.waitFor("matrix/hall/routes", R"({"A":2,"B":2,"C":2,"D":2})", 20'000));
        // One waiting route per output at most: far fewer frames than sets.
        QCOMPARE(rig.daemon->count("not confirmed"), 0);
        QVERIFY2(rig.sim.framesReceived().size() - before < 200,
                 qPrintable(QString::number(rig.sim.framesReceived().size() - before)));
        QCOMPARE(rig.daemon->count("failed"), 0);
        qInfo("%lld frames for %d sets", qlonglong(rig.sim.framesReceived().size() - before), kRounds * 4);
    }

    void switcherEventsReachTheBroker_frontPanelUnplugAndReplug()
    {
        MqttRig rig;
        QVERIFY(rig.start("1"));
        MqttRecorder& mqtt = *rig.mqtt;

        QVERIFY(rig.sim.control("front D 3 silent", "front panel"));
        QVERIFY(mqtt.waitFor("matrix/hall/output/D", "Laptop", 2500));

        QVERIFY(rig.sim.control("unplug", "unplugged"));
        QVERIFY(mqtt.waitFor("matrix/hall/availability", "offline", 2000));
        QVERIFY(rig.sim.control("front A 2 silent", "front panel"));
        QVERIFY(rig.sim.control("replug", "replugged"));
        QVERIFY(mqtt.waitFor("matrix/hall/availability", "online", 4000));
        QVERIFY(mqtt.waitFor("matrix/hall/output/A", "Input 2"));

        // A broker that lost everything gets discovery and state again.
        rig.broker.stop();
        QVERIFY(rig.broker.start());
        mqtt.clear();
        QVERIFY(mqtt.waitFor("matrix/hall/output/A", "Input 2", 8000));
        QVERIFY(mqtt.waitFor("matrix/hall/availability", "online"));
        QVERIFY(mqtt.last("homeassistant/binary_sensor/hall/answering/config"));
    }

    // The broker gives the id to the newest connection and closes the other. Each says so once,
    // and neither starts its wait over at a connection the other takes back, so the flips come
    // ever more slowly.
    void twoDaemonsWithOneClientId_sayItOnceAndBackOff()
    {
        BrokerProcess broker;
        QVERIFY(broker.start());
        // A switcher each, both configured by a hall.conf: the id is "hall" for both.
        MatrixdRig east, west;
        const QByteArray hall = "poll = 0\n" + mqttSection(broker.port());
        QVERIFY(east.simReady() && west.simReady());
        const QString availability = QStringLiteral("matrix/hall/availability");
        MqttRecorder mqtt(broker.port(), availability);
        QVERIFY(east.startConfigured(hall, {}));
        DaemonProcess& first = *east.daemon;
        QVERIFY(mqtt.waitFor(availability, "online"));

        QVERIFY(west.startConfigured(hall, {}));
        DaemonProcess& second = *west.daemon;
        // With 1 s doubling, the connections that take the id back come at about 0, 1, 2, 4, 6
        // and 10 s, each an offline (the will) and an online: 12 or 13 flips. Starting over at
        // 1 s each time, they come twice a second.
        constexpr int kWindowMs = 12000;
        constexpr qsizetype kMostFlips = 16;
        const bool flapped =
            QTest::qWaitFor([&] { return flipsOf(mqtt, availability) > kMostFlips; }, kWindowMs);
        QVERIFY2(!flapped, qPrintable(QStringLiteral("%1 flips; first:\n%2second:\n%3")
                                          .arg(flipsOf(mqtt, availability))
                                          .arg(first.output(), second.output())));
        QVERIFY(flipsOf(mqtt, availability) >= 2); // they did fight
        const QString takeover =
            QStringLiteral("mqtt: the broker at 127.0.0.1:%1 keeps dropping the connection soon "
                           "after accepting it: another client may have taken client id "
                           "\"matrixd-hall\"; retrying")
                .arg(broker.port());
        for (DaemonProcess* daemon : {&first, &second}) {
            QVERIFY2(daemon->count(takeover) == 1, qPrintable(daemon->output()));
            // Connected, lost, connected again, then that line: nothing per reconnection.
            QVERIFY2(daemon->count("mqtt: ") <= 4, qPrintable(daemon->output()));
        }
        QVERIFY(mqtt.waitFor(availability, "online"));
    }
};

QTEST_MAIN(TestDaemonMqtt)
#include "tst_daemon_mqtt.moc"
