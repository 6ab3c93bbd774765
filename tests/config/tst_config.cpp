// The configuration as matrixd and matrixctl read it: the file, what its keys settle together,
// and what --check prints.

#include "config/configplace.h"
#include "config/regularfile.h"
#include "config/switcherconfigcompletion.h"
#include "config/switcherconfigdescription.h"
#include "config/switcherconfigreader.h"
#include "config/valueparsers.h"

#include <QtTest>

namespace {

// Parses the text under the name t.conf and stops the whole test run with the parser's error text
// on failure, so callers may assume a valid configuration.
SwitcherConfig parsed(const QByteArray& text)
{
    auto result = parseSwitcherConfig(text, QStringLiteral("t.conf"));
    if (auto* error = std::get_if<ConfigError>(&result))
        qFatal("%s", qPrintable(error->text));
    return std::get<SwitcherConfig>(result);
}

std::variant<SwitcherConfig, ConfigError> loaded(const QByteArray& videohub)
{
    auto result = parseSwitcherConfig("[switcher]\nport = COM3\n[videohub]\n" + videohub,
                                      QStringLiteral("t.conf"));
    if (auto* config = std::get_if<SwitcherConfig>(&result)) {
        if (auto error = completeSwitcherConfig(*config))
            return *error;
    }
    return result;
}

} // namespace

class TestConfig : public QObject {
    Q_OBJECT

private slots:
    void configuration_namesPresetsAndDefaults()
    {
        const SwitcherConfig c = parsed("[switcher]\nport = com3\n[inputs]\n1 = Blu-ray\n"
                                        "[outputs]\nB = Projector\n[preset Movie night]\n"
                                        "projector = blu-ray\nD = 4\n[mqtt]\nhost = h\ncafile = ca\n");
        // From a file named t.conf the id comes out as t.
        QCOMPARE(c.id, "t");
        // With no poll key the interval is 5000 ms. Fractional seconds are read: 0.25 gives 250
        // ms, while 1.2345 (1234.5 ms) is refused.
        QCOMPARE(c.poll, std::chrono::milliseconds{5000});
        QCOMPARE(parsePollSeconds("0.25"), std::chrono::milliseconds{250});
        QCOMPARE(parsePollSeconds("1.2345"), std::nullopt);
        // Names match regardless of case, and "Input 4" reaches input 4 though it has no label; 5
        // lies beyond the four inputs.
        QCOMPARE(c.inputNamed("BLU-RAY"), 1);
        QCOMPARE(c.inputNamed("Input 4"), 4);
        QCOMPARE(c.inputNamed("5"), std::nullopt);
        // The preset names its output by label (projector is B, index 1) and its input by label
        // (blu-ray is 1); D = 4 uses the letter. A and C stay unset.
        QCOMPARE(c.outputNamed("projector"), 2);
        QCOMPARE(c.outputNamed("c"), 3);
        QVERIFY(c.presetNamed("movie NIGHT"));
        QCOMPARE(c.presetNamed("Movie night")->inputOfOutput,
                 (std::array<std::optional<int>, 4>{std::nullopt, 1, std::nullopt, 4}));
        // A cafile with no port given moves the broker port to 8883.
        QCOMPARE(c.mqtt->port, 8883); // TLS without a port given
    }

    void configuration_checkOutputMasksThePassword()
    {
        SwitcherConfig c = parsed("[switcher]\nport = /dev/ttyUSB0\n[mqtt]\nhost = h\n"
                                  "username = av\npassword = s3cret\n");
        // An empty result means completion passed.
        QVERIFY(!completeSwitcherConfig(c));
        const QString text = describeSwitcherConfig(c);
        // client_id and topic are both derived from the id t.
        QVERIFY(text.contains("client_id = matrixd-t\n") && text.contains("topic = matrix/t\n"));
        QVERIFY(text.contains("password = (set)"));
        QVERIFY(!text.contains("s3cret"));
    }

    // Both sections name the same file, and each password comes out as its first line, trimmed: "
    // s3cret \nnext\n" gives s3cret.
    void configuration_passwordFiles_oneReadForMqttAndHttp_firstLineOrRefusedWhole()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("secret"));
        const QByteArray text =
            "[switcher]\nport = COM3\n[mqtt]\nhost = h\npassword_file = " + file.toUtf8() +
            "\n[http]\nlisten = 0.0.0.0:8080\npassword_file = " + file.toUtf8() + "\n";
        const auto write = [&file](const QByteArray& content) {
            QFile out(file);
            return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                   out.write(content) == content.size();
        };
        // Without a final newline the one line is still the password.
        for (const QByteArray& content : {QByteArray("s3cret"), QByteArray(" s3cret \nnext\n")}) {
            QVERIFY(write(content));
            SwitcherConfig c = parsed(text);
            const auto error = completeSwitcherConfig(c);
            QVERIFY2(!error, error ? qPrintable(error->text) : "");
            QCOMPARE(c.mqtt->password, "s3cret");
            QCOMPARE(c.http->password, "s3cret");
        }
        // Too large is refused, never cut; [http] is checked first, at its key's line.
        QVERIFY(write(QByteArray(5000, 'x')));
        SwitcherConfig c = parsed(text);
        const auto error = completeSwitcherConfig(c);
        QVERIFY(error);
        QCOMPARE(error->text,
                 "t.conf:8: cannot read password_file " + file + ": more than 4 KiB, too large");
    }

    void configuration_faultsNameTheirLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("key twice") << QByteArray("[switcher]\npoll = 1\npoll = 2\n") << "t.conf:3: poll is given twice";
        QTest::newRow("section twice") << QByteArray("[inputs]\n[inputs]\n") << "t.conf:2: section [inputs] is given twice";
        QTest::newRow("name is a number") << QByteArray("[inputs]\n1 = 2\n") << "t.conf:2: \"2\" is a number";
        QTest::newRow("another's label") << QByteArray("[inputs]\n1 = input 2\n") << "t.conf:2: \"input 2\" already names input 2";
        QTest::newRow("bad port") << QByteArray("[switcher]\nport = COM11\n") << "t.conf:2: port is COM1 to COM10";
        QTest::newRow("empty preset") << QByteArray("[preset X]\n") << "t.conf:1: preset \"X\" routes no output";
        QTest::newRow("no equals") << QByteArray("[switcher]\nport\n") << "t.conf:2: expected KEY = VALUE";
        QTest::newRow("both passwords") << QByteArray("[mqtt]\npassword = a\npassword_file = b\n") << "t.conf:3: give password or";
    }
    void configuration_faultsNameTheirLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        auto result = parseSwitcherConfig(text, QStringLiteral("t.conf"));
        QVERIFY(std::holds_alternative<ConfigError>(result));
        QVERIFY2(std::get<ConfigError>(result).text.startsWith(error),
                 qPrintable(std::get<ConfigError>(result).text));
    }

    void videohub_listenAndAllow()
    {
        auto plain = std::get<SwitcherConfig>(loaded(""));
        QCOMPARE(plain.videohub->listen.text(), "127.0.0.1:9990");
        QCOMPARE(plain.videohub->maxClients, 32);
        QCOMPARE(parseListenAddress("192.168.1.5", kDefaultVideohubPort)->text(), "192.168.1.5:9990");
        QCOMPARE(parseListenAddress("localhost:9991", kDefaultVideohubPort)->text(), "127.0.0.1:9991");
        QCOMPARE(parseListenAddress("::1", kDefaultVideohubPort)->text(), "[::1]:9990");
        QCOMPARE(parseListenAddress("[::]:9992", kDefaultVideohubPort)->text(), "[::]:9992");
        // The web surface reads the same form, with its own default port, and * for every address.
        QCOMPARE(parseListenAddress("*", 8080)->text(), "*:8080");
        QVERIFY(parseListenAddress("*:80", 8080)->hostAddress() == QHostAddress(QHostAddress::Any));
        QVERIFY(!parseListenAddress("*:80", 8080)->isLoopback());
        QCOMPARE(parseListenAddress("LOCALHOST", 8080)->text(), "127.0.0.1:8080");
        // Refused: a host name other than localhost, a partial IPv4 address, a missing or zero
        // port, a port above 65535, a leading-zero octet, and IPv4 in brackets.
        for (const char* bad : {"", "host.example", "1.2.3", "1.2.3.4:", "1.2.3.4:0", "[::1",
                                "1.2.3.4:99999", "01.2.3.4", "[1.2.3.4]"})
            QVERIFY2(!parseListenAddress(bad, kDefaultVideohubPort), bad);

        // Spaces around commas are dropped in the description, and the whole description ends with
        // the [videohub] part.
        auto open = std::get<SwitcherConfig>(
            loaded("listen = 0.0.0.0\nallow = 192.168.1.0/24 , 10.0.0.7, fd00::/8\nmax_clients = 4\n"));
        QCOMPARE(describeVideohubSettings(*open.videohub),
                 "[videohub]\nlisten = 0.0.0.0:9990\nallow = 192.168.1.0/24, 10.0.0.7, fd00::/8\n"
                 "max_clients = 4\n");
        QVERIFY(describeSwitcherConfig(open).endsWith(describeVideohubSettings(*open.videohub)));
    }

    // Peers are compared unmapped, so a mapped entry is read, and shown, as IPv4; a list with
    // one entry the listen address can serve is taken.
    void videohub_allowWrittenMappedIsIpv4_andMeetsTheListenAddress()
    {
        auto mapped = std::get<SwitcherConfig>(loaded(
            "listen = *\nallow = ::ffff:127.0.0.1, ::FFFF:192.168.1.0/120, ::ffff:0:0/96\n"));
        QCOMPARE(describeVideohubSettings(*mapped.videohub),
                 "[videohub]\nlisten = *:9990\nallow = 127.0.0.1, 192.168.1.0/24, 0.0.0.0/0\n"
                 "max_clients = 32\n");
        for (const QByteArray& taken :
             {QByteArray("listen = [::]\nallow = 10.0.0.7, fd00::/8\n"),
              QByteArray("listen = 0.0.0.0\nallow = 10.0.0.7, fd00::/8\n"),
              QByteArray("listen = *\nallow = fd00::/8\n")}) {
            const auto result = loaded(taken);
            const auto* error = std::get_if<ConfigError>(&result);
            QVERIFY2(!error, error ? qPrintable(error->text) : "");
        }
    }

    // Every connection the listeners may hold at once fits under the unit's descriptor limit:
    // [videohub]'s with what Qt has accepted and not handed over yet, [http]'s with as many
    // again being told 503, and matrixd's own.
    void unit_descriptorLimitCoversEveryListenersMost()
    {
        // The pattern needs LimitNOFILE on a line of its own with a line break before it, and the
        // limit must exceed the sum strictly.
        constexpr int kQtPending = 30; // QTcpServer::maxPendingConnections()
        constexpr int kOwnDescriptors = 100;
        QFile unit(QStringLiteral(MATRIXD_UNIT_PATH));
        QVERIFY(unit.open(QIODevice::ReadOnly));
        static const QRegularExpression limitKey(QStringLiteral("\nLimitNOFILE=([0-9]+)\n"));
        const auto limit = limitKey.match(QString::fromUtf8(unit.readAll()));
        QVERIFY(limit.hasMatch());
        QCOMPARE_GT(limit.captured(1).toInt(),
                    kMostVideohubClients + kQtPending + 2 * kMostHttpClients + kOwnDescriptors);
    }

    void videohub_faultsNameTheirLine_data()
    {
        QTest::addColumn<QByteArray>("videohub");
        QTest::addColumn<QString>("error");
        // 300 is no octet. In the rows below, a mismatch between listen and allow is reported at
        // the listen line, whichever key comes first.
        QTest::newRow("listen") << QByteArray("listen = 10.0.0.300\n") << "t.conf:4: listen is HOST:PORT";
        QTest::newRow("allow") << QByteArray("allow = 10.0.0.0/33\n") << "t.conf:4: allow is a list";
        QTest::newRow("allow, empty entry") << QByteArray("allow = 10.0.0.1,\n") << "t.conf:4: allow is a list";
        QTest::newRow("max_clients") << QByteArray("max_clients = 0\n") << "t.conf:4: max_clients is 1 to";
        QTest::newRow("unknown key") << QByteArray("port = 9990\n") << "t.conf:4: unknown key port in [videohub]";
        QTest::newRow("beyond loopback, no allow")
            << QByteArray("max_clients = 3\nlisten = [::]:9990\n")
            << "t.conf:5: [videohub] listens on [::]:9990, beyond this machine";
        // Qt listens on [::] for IPv6 alone; a mapped entry is an IPv4 one.
        QTest::newRow("IPv4 allow, IPv6 listen")
            << QByteArray("allow = 192.168.1.0/24, ::ffff:10.0.0.7\nlisten = [::]\n")
            << "t.conf:5: [videohub] listens on [::]:9990, which only IPv6 clients reach, and "
               "allow names IPv4 clients only, so nobody could connect: listen on * for both";
        QTest::newRow("IPv6 allow, IPv4 listen")
            << QByteArray("listen = 0.0.0.0\nallow = fd00::/8\n")
            << "t.conf:4: [videohub] listens on 0.0.0.0:9990, which only IPv4 clients reach";
    }
    void videohub_faultsNameTheirLine()
    {
        QFETCH(QByteArray, videohub);
        QFETCH(QString, error);
        const auto result = loaded(videohub);
        QVERIFY(std::holds_alternative<ConfigError>(result));
        QVERIFY2(std::get<ConfigError>(result).text.startsWith(error),
                 qPrintable(std::get<ConfigError>(result).text));
    }

    // TLS moves the broker's default port, never one the file gives, before or after cafile.
    void mqtt_tlsTakesItsPortUnlessOneIsGiven_onePasswordOnly()
    {
        using Keys = QList<std::pair<QString, QString>>;
        // Keys are read in order and stop at the first error, which is returned.
        const auto read = [](const Keys& keys, MqttSettings& mqtt) {
            QString error;
            for (const auto& [key, value] : keys) {
                if (error.isEmpty())
                    error = readMqttKey(mqtt, key, value, 2);
            }
            return error;
        };
        // -1 when any key was refused.
        const auto portAfter = [&read](const Keys& keys) {
            MqttSettings mqtt;
            return read(keys, mqtt).isEmpty() ? mqtt.port : -1;
        };
        // 1883 is the plain default, and a cafile moves it to 8883. A port given keeps its value
        // on either side of cafile, and an empty cafile moves nothing.
        QCOMPARE(portAfter({}), 1883);
        QCOMPARE(portAfter({{"cafile", "ca"}}), 8883);
        QCOMPARE(portAfter({{"cafile", "ca"}, {"port", "1884"}}), 1884);
        QCOMPARE(portAfter({{"port", "1883"}, {"cafile", "ca"}}), 1883);
        QCOMPARE(portAfter({{"cafile", ""}}), 1883);
        // Both orders are refused with the same text.
        for (const Keys& both : {Keys{{"password", "a"}, {"password_file", "b"}},
                                 Keys{{"password_file", "b"}, {"password", "a"}}}) {
            MqttSettings mqtt;
            QCOMPARE(read(both, mqtt), "give password or password_file, not both");
        }
    }

    // Group access is how the service's user may be let in; only others make the warning.
    void passwordFile_warnedOfOnlyWhenOthersMayReadIt()
    {
#ifdef Q_OS_WIN
        // Windows files have no mode bits to check.
        QSKIP("no mode bits");
#endif
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("secret")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("s3cret\n") == 7);
        file.close();
        const QString holds = QStringLiteral("web password");
        // Owner plus group read gives no warning; read for others does; a missing file gives none.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QCOMPARE(othersMayReadWarning(file.fileName(), holds), QString());
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QCOMPARE(othersMayReadWarning(file.fileName(), holds),
                 file.fileName() + " holds the web password and others may read it (chmod 600 it)");
        QCOMPARE(othersMayReadWarning(dir.filePath(QStringLiteral("none")), holds), QString());
    }

    // Without a file an error says what is wrong and nothing else; a line of the file only
    // where one applies.
    void places_fileAndLine_theFileAlone_orNothing()
    {
        QCOMPARE(configPlace("t.conf", 4), "t.conf:4: ");
        QCOMPARE(configPlace("t.conf", 0), "t.conf: ");
        QCOMPARE(configPlace("", 4), "");
        QCOMPARE(configLinePlace("t.conf", 4), "t.conf:4: ");
        QCOMPARE(configLinePlace("t.conf", 0), "");
        QCOMPARE(configLinePlace("", 4), "");
        // Parsed without a file name, the error carries no place prefix at all.
        const auto unnamed = parseSwitcherConfig("[switcher]\npoll = x\n", {});
        QCOMPARE(std::get<ConfigError>(unnamed).text, "poll is 0 to 86400 seconds, not \"x\"");
    }
};

// QTEST_MAIN supplies main, and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp.
QTEST_MAIN(TestConfig)
#include "tst_config.moc"
