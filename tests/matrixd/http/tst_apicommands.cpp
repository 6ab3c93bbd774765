// The API's commands read without a socket: which problem each malformed request gets, and the
// command, its log text and what reaches the switcher for each that is understood.

#include "config/switcherconfigreader.h"
#include "http/apicommands.h"
#include "support/fakes/recordingcommands.h"

#include <QtTest>

using Method = QHttpServerRequest::Method;

namespace {

SwitcherConfig hallConfig()
{
    // Each section supplies a name that the data rows rely on: input 3 is "Laptop", output B is
    // "Projector", and the preset "Movie night" is looked up later in another case as "MOVIE
    // NIGHT".
    auto parsed = parseSwitcherConfig("[switcher]\nport = COM1\n[inputs]\n3 = Laptop\n"
                                      "[outputs]\nB = Projector\n[preset Movie night]\nA = 2\n",
                                      QStringLiteral("hall.conf"));
    // std::get throws std::bad_variant_access if the parser returned a problem instead of a
    // SwitcherConfig, so a broken config text fails every test here loudly.
    return std::get<SwitcherConfig>(std::move(parsed));
}

// Both data functions start with these three columns, so every row describes a request the same
// way: method, path under the API prefix, and raw body.
void addRequestColumns()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("path"); // under /api/v1/
    QTest::addColumn<QByteArray>("body");
}

} // namespace

class TestApiCommands : public QObject {
    Q_OBJECT
private slots:
    // The allow column is empty except on 405 rows, where it carries the one method the path
    // accepts. The row for outputs/E without an input key shows that the body is checked before
    // the output is looked up: E does not exist, yet the answer is the 400 body problem rather
    // than a 404.
    void malformedRequests_getTheirProblem_data()
    {
        addRequestColumns();
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QByteArray>("allow");

        // Every 400 on an output shares this detail, whatever is wrong with the JSON, so those
        // rows all compare against one text.
        const QString inputBody =
            QStringLiteral("the body is a JSON object such as {\"input\": 3 or \"Blu-ray\"}");
        QTest::newRow("no command there") << Method::Put << "outputs" << QByteArray() << 404
                                          << "nothing is served at /api/v1/outputs" << QByteArray();
        QTest::newRow("GET refresh") << Method::Get << "refresh" << QByteArray() << 405
                                     << "use POST here" << QByteArray("POST");
        QTest::newRow("POST an output")
            << Method::Post << "outputs/B" << QByteArray(R"({"input":1})") << 405 << "use PUT here"
            << QByteArray("PUT");
        QTest::newRow("not JSON") << Method::Put << "outputs/B" << QByteArray("input=1") << 400
                                  << inputBody << QByteArray();
        QTest::newRow("no input key, before the output is looked at")
            << Method::Put << "outputs/E" << QByteArray(R"({"mode":1})") << 400 << inputBody
            << QByteArray();
        QTest::newRow("input neither number nor name")
            << Method::Put << "outputs/B" << QByteArray(R"({"input":true})") << 400 << inputBody
            << QByteArray();
        QTest::newRow("EDID body an array")
            << Method::Put << "edid" << QByteArray("[5]") << 400
            << "the body is a JSON object such as {\"mode\": 5 or \"2D-2.0CH\"}" << QByteArray();
        QTest::newRow("no such output")
            << Method::Put << "outputs/E" << QByteArray(R"({"input":1})") << 404
            << "no output \"E\": give A-D, 1-4 or an output's name" << QByteArray();
        QTest::newRow("input out of range")
            << Method::Put << "outputs/B" << QByteArray(R"({"input":5})") << 404
            << "no input 5: give 1-4 or an input's name" << QByteArray();
        // 2.5 is a valid JSON number, so the body is well formed and this is a 404 for an unknown
        // input, while a boolean input above is a 400 for a malformed body.
        QTest::newRow("input not whole")
            << Method::Put << "outputs/B" << QByteArray(R"({"input":2.5})") << 404
            << "no input 2.5: give 1-4 or an input's name" << QByteArray();
        QTest::newRow("no input of that name")
            << Method::Put << "outputs/B" << QByteArray(R"({"input":"Nope"})") << 404
            << "no input \"Nope\": give 1-4 or an input's name" << QByteArray();
        QTest::newRow("EDID mode out of range")
            << Method::Put << "edid" << QByteArray(R"({"mode":11})") << 404
            << "no EDID mode 11: give 0-10 or a caption" << QByteArray();
        QTest::newRow("no such preset") << Method::Post << "presets/Nope" << QByteArray() << 404
                                        << "no preset \"Nope\"" << QByteArray();
    }
    void malformedRequests_getTheirProblem()
    {
        QFETCH(Method, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QByteArray, allow);
        // Splitting on '/' turns "outputs/B" into ["outputs", "B"], the segment list that parse
        // takes. The comparison below checks status, detail and Allow together through
        // HttpProblem's equality.
        const auto parsed = apicommands::parse(method, path.split(u'/'), body, hallConfig());
        QVERIFY(std::holds_alternative<HttpProblem>(parsed));
        QCOMPARE(std::get<HttpProblem>(parsed), (HttpProblem{status, detail, allow}));
    }

    // The call column is what RecordingCommands records: outputs by number (B becomes 2), inputs
    // and EDID modes by number, and presets by their configured name.
    void commands_byNamesDigitsAndCaptions_reachTheSwitcher_data()
    {
        addRequestColumns();
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("call");

        // The log text gives the output letter and input number first, then their names in
        // parentheses. The first three rows all resolve to the same route, so they share it.
        const QString projectorLaptop = QStringLiteral("route B <- 3 (Projector <- Laptop)");
        QTest::newRow("letter and digit")
            << Method::Put << "outputs/B" << QByteArray(R"({"input":3})") << projectorLaptop
            << "route 2 3";
        QTest::newRow("names, any case")
            << Method::Put << "outputs/projector" << QByteArray(R"({"input":"LAPTOP"})")
            << projectorLaptop << "route 2 3";
        // Output "2" is B. 3.0 counts as the whole input 3, unlike 2.5 in the problem rows.
        QTest::newRow("output digit, whole float")
            << Method::Put << "outputs/2" << QByteArray(R"({"input":3.0})") << projectorLaptop
            << "route 2 3";
        // Without configured names the description falls back to "Output A" and "Input 4", and a
        // lowercase letter is still accepted.
        QTest::newRow("unnamed") << Method::Put << "outputs/a" << QByteArray(R"({"input":4})")
                                 << "route A <- 4 (Output A <- Input 4)"
                                 << "route 1 4";
        QTest::newRow("EDID digit")
            << Method::Put << "edid" << QByteArray(R"({"mode":6})") << "EDID mode 6 (2D-5.1CH)"
            << "edid 6";
        QTest::newRow("EDID caption")
            << Method::Put << "edid" << QByteArray(R"({"mode":"2D-5.1CH"})")
            << "EDID mode 6 (2D-5.1CH)"
            << "edid 6";
        // The preset is found regardless of case, but both the description and the call use the
        // spelling from the config.
        QTest::newRow("preset, its configured name")
            << Method::Post << "presets/MOVIE NIGHT" << QByteArray() << "preset \"Movie night\""
            << "preset Movie night";
        QTest::newRow("refresh") << Method::Post << "refresh" << QByteArray() << "refresh"
                                 << "refresh";
    }
    void commands_byNamesDigitsAndCaptions_reachTheSwitcher()
    {
        QFETCH(Method, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        QFETCH(QString, call);
        const auto parsed = apicommands::parse(method, path.split(u'/'), body, hallConfig());
        QVERIFY(std::holds_alternative<apicommands::Command>(parsed));
        const auto& command = std::get<apicommands::Command>(parsed);
        QCOMPARE(command.description, description);

        SwitcherState state;
        // The state is marked answering before sending. Confirmed is checked straight after send
        // without waiting, so the callback must already have run by then.
        state.setAnswering(true);
        RecordingCommands commands(state);
        bool confirmed = false;
        commands.send(command.request,
                       [&confirmed](const CommandOutcome& o) { confirmed = o.confirmed(); });
        // Exactly one call is expected: each understood request becomes a single switcher command.
        QCOMPARE(commands.calls, QStringList{call});
        QVERIFY(confirmed);
    }
};

QTEST_GUILESS_MAIN(TestApiCommands)
#include "tst_apicommands.moc"
