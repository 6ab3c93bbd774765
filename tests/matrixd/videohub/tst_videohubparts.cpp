// The router control surface's pure pieces: cutting a client's bytes into blocks, what a block
// asks for, the blocks matrixd sends, and --videohub.

#include "videohub/blockreader.h"
#include "config/switcherconfigreader.h"
#include "daemonoptions.h"
#include "videohub/statusblocks.h"
#include "videohub/videohubrequest.h"

#include <QtTest>

namespace {

using Fault = BlockReader::Fault;
using Kind = VideohubRequest::Kind;

// Feeds every byte in a single call to a fresh reader, so only blocks completed within `bytes`
// come back; the fault is passed out only when asked for.
QList<VideohubBlock> readAll(const QByteArray& bytes, Fault* fault = nullptr)
{
    BlockReader reader;
    const BlockReader::Read read = reader.feed(bytes);
    if (fault)
        *fault = read.fault;
    return read.blocks;
}

// Parses only when the bytes make exactly one block; anything else gives a default-constructed
// request.
VideohubRequest request(const QByteArray& bytes)
{
    const QList<VideohubBlock> blocks = readAll(bytes);
    return blocks.size() == 1 ? VideohubRequest::parse(blocks.first()) : VideohubRequest{};
}

} // namespace

class TestVideohubParts : public QObject {
    Q_OBJECT

private slots:
    // The stream mixes LF and CR LF, starts with an empty line and has runs of empty lines between
    // blocks, none of which make a block of their own.
    void blockReader_cutsBlocksHoweverTheBytesArrive()
    {
        const QByteArray stream = "\nPING:\r\n\r\n\r\nVIDEO OUTPUT ROUTING:\n0 1\r\n3 2\n\n"
                                  "INPUT LABELS:\n0 Caméra\n\nOUTPUT LABELS:\n";
        const QList<VideohubBlock> expected = {
            {"PING:", {}}, {"VIDEO OUTPUT ROUTING:", {"0 1", "3 2"}}, {"INPUT LABELS:", {"0 Caméra"}}};
        QCOMPARE(readAll(stream), expected);
        BlockReader reader;
        QList<VideohubBlock> oneByOne;
        // One byte per feed splits the two-byte UTF-8 "é" across calls, so the reader must carry a
        // partial line from one feed to the next.
        for (const char byte : stream)
            oneByOne += reader.feed(QByteArrayView(&byte, 1)).blocks;
        QCOMPARE(oneByOne, expected);
        // "OUTPUT LABELS:" stays pending until its closing empty line arrives, so a block is only
        // given out once it is ended.
        QCOMPARE(reader.feed("\n").blocks, (QList<VideohubBlock>{{"OUTPUT LABELS:", {}}}));
    }

    // The line limit is 1024 bytes without the line end: the CR LF row passes too. In the 1025 row
    // the PING block is read before the long line faults.
    void blockReader_boundsLinesItemsAndText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("blocks"); // read before the fault
        QTest::addColumn<Fault>("fault");
        const QByteArray longest(1024, 'x');
        QTest::newRow("1024 bytes") << "PING:\n" + longest + "\n\n" << 1 << Fault::None;
        QTest::newRow("1024 bytes, CR LF") << "PING:\n" + longest + "\r\n\n" << 1 << Fault::None;
        QTest::newRow("1025 bytes") << "PING:\n\n" + longest + "x\n" << 1 << Fault::LineTooLong;
        // A line that never ends still faults, with no block read.
        QTest::newRow("no line end") << QByteArray(1026, 'x') << 0 << Fault::LineTooLong;
        const QByteArray items = QByteArray("0 0\n").repeated(64);
        QTest::newRow("64 items") << "ROUTES:\n" + items + "\n" << 1 << Fault::None;
        // The 65th item faults inside the unfinished block, so nothing from it is read.
        QTest::newRow("65 items") << "ROUTES:\n" + items + "0 0\n" << 0 << Fault::TooManyItems;
        // The length 15 is given because the literal holds a NUL, which would otherwise end it
        // early.
        QTest::newRow("NUL") << QByteArray("PING:\n\nPI\0NG:\n\n", 15) << 1 << Fault::NotText;
        QTest::newRow("DEL") << QByteArray("PING\x7f:\n\n") << 0 << Fault::NotText;
        // A CR that does not come just before the LF is not text, while a tab inside an item is.
        QTest::newRow("CR inside") << QByteArray("PING:\rX\n\n") << 0 << Fault::NotText;
        QTest::newRow("bad UTF-8") << QByteArray("LABELS:\n0 \xc3\x28\n\n") << 0 << Fault::NotText;
        QTest::newRow("tab") << QByteArray("LABELS:\n0\tA\n\n") << 1 << Fault::None;
    }
    void blockReader_boundsLinesItemsAndText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Fault, fault);
        BlockReader reader;
        const BlockReader::Read read = reader.feed(bytes);
        QTEST(int(read.blocks.size()), "blocks");
        QCOMPARE(read.fault, fault);
        // Nothing after a fault counts.
        if (fault != Fault::None)
            QVERIFY(reader.feed("PING:\n\n").blocks.isEmpty());
    }

    void request_whatEachBlockAsksFor_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Kind>("kind");
        QTest::newRow("ping") << QByteArray("PING:\n\n") << Kind::Ping;
        QTest::newRow("dump") << QByteArray("VIDEO OUTPUT LOCKS:\n\n") << Kind::StatusDump;
        QTest::newRow("routes") << QByteArray("VIDEO OUTPUT ROUTING:\n0 3\n3 0\n\n") << Kind::Routes;
        // Item values 0 to 3 pass and 4 does not; one bad item, or a leading sign, makes the whole
        // block invalid.
        QTest::newRow("output 4") << QByteArray("VIDEO OUTPUT ROUTING:\n4 0\n\n") << Kind::InvalidRoutes;
        QTest::newRow("one bad of two") << QByteArray("VIDEO OUTPUT ROUTING:\n0 1\n1 x\n\n") << Kind::InvalidRoutes;
        QTest::newRow("sign") << QByteArray("VIDEO OUTPUT ROUTING:\n+0 1\n\n") << Kind::InvalidRoutes;
        QTest::newRow("label") << QByteArray("INPUT LABELS:\n0 DVD\n\n") << Kind::ReadOnlyChange;
        QTest::newRow("lock") << QByteArray("VIDEO OUTPUT LOCKS:\n0 O\n\n") << Kind::ReadOnlyChange;
        QTest::newRow("take mode") << QByteArray("CONFIGURATION:\nTake Mode: true\n\n") << Kind::ReadOnlyChange;
        // Header names match exactly, case included, and a header matrixd sends itself, such as
        // END PRELUDE, asks for nothing.
        QTest::newRow("monitoring") << QByteArray("VIDEO MONITORING OUTPUT ROUTING:\n0 1\n\n") << Kind::Unknown;
        QTest::newRow("lower case") << QByteArray("ping:\n\n") << Kind::Unknown;
        QTest::newRow("end prelude") << QByteArray("END PRELUDE:\n\n") << Kind::Unknown;
    }
    void request_whatEachBlockAsksFor()
    {
        QFETCH(QByteArray, bytes);
        const VideohubRequest parsed = request(bytes);
        QTEST(parsed.kind, "kind");
        // Each item "o i" becomes {o + 1, i + 1}: "0 3" gives {1, 4} and "3 0" gives {4, 1}.
        if (parsed.kind == Kind::Routes)
            QCOMPARE(parsed.routes, (QList<VideohubRequest::Route>{{1, 4}, {4, 1}}));
        else
            QVERIFY(parsed.routes.isEmpty());
    }

    void statusBlocks_labelsRoutingAndAStableId()
    {
        // Input 2 labelled in the file appears as item "1 Caméra"; every other input keeps "Input
        // N".
        auto result = parseSwitcherConfig("[switcher]\nid = hall\n[inputs]\n2 = Caméra\n", "t.conf");
        const SwitcherConfig config = std::get<SwitcherConfig>(result);
        const StatusBlocks blocks(config);
        QCOMPARE(blocks.inputLabels().encoded(),
                 QByteArray("INPUT LABELS:\n0 Input 1\n1 Caméra\n2 Input 3\n3 Input 4\n\n"));
        SwitcherFacts facts;
        // Outputs 1 to 4 map to inputs 2, none, 4 and 1; the unknown output is left out and the
        // rest are written zero-based: "0 1", "2 3", "3 0".
        facts.inputOfOutput = {2, std::nullopt, 4, 1};
        QCOMPARE(StatusBlocks::routing(facts).items, (QStringList{"0 1", "2 3", "3 0"}));
        // Limited to outputs 2 and 3, only output 3 is known, so the block holds just "2 3".
        QCOMPARE(StatusBlocks::routing(facts, {2, 3}).items, QStringList{"2 3"});
        // The id is derived only from the name given: equal names give equal ids, different names
        // different ones, always 12 characters here.
        QCOMPARE(StatusBlocks::uniqueId("hall"), StatusBlocks::uniqueId("hall"));
        QVERIFY(StatusBlocks::uniqueId("hall") != StatusBlocks::uniqueId("hall2"));
        QCOMPARE(StatusBlocks::uniqueId("hall").size(), 12);
        QVERIFY(blocks.device(false).items.contains("Device present: false"));
        QVERIFY(blocks.greeting(facts, true).endsWith("CONFIGURATION:\nTake Mode: false\n\n"
                                                      "END PRELUDE:\n\n"));
    }

    void commandLine_videohubListen()
    {
        // The HOST:PORT text is kept exactly as given, brackets included.
        const auto fromLine = parseDaemonArguments({"matrixd", "--port", "COM2", "--videohub", "[::1]:9000"});
        QCOMPARE(std::get<DaemonOptions>(fromLine).config.videohub->listen.text(), "[::1]:9000");
        const auto beyond = parseDaemonArguments({"matrixd", "--port", "COM2", "--videohub", "0.0.0.0"});
        QVERIFY(std::get<DaemonExit>(beyond).text.startsWith("[videohub] listens on 0.0.0.0:9990"));
        // A host that is not an address is rejected with a message quoting the whole value.
        const auto bad = parseDaemonArguments({"matrixd", "--port", "COM2", "--videohub", "x:1"});
        QCOMPARE(std::get<DaemonExit>(bad).text, "--videohub takes HOST[:PORT], not \"x:1\"");
    }
};

QTEST_MAIN(TestVideohubParts)
#include "tst_videohubparts.moc"
