// The real matrix-sim program over a pseudo-terminal, opened by the panel's own serial control
// and read through the panel's reply intake.

#include "switcher/commandframe.h"
#include "replyshaper.h"
#include "support/proctimes.h"
#include "support/panelend.h"
#include "support/scratchdirectory.h"
#include "support/simprocess.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The simulator on a line and the panel's end of it.
struct Line {
    // Members are built in declaration order, so the simulator starts before the panel's end is
    // made for the same port.
    Line(const QString& dir, int port, const QStringList& options)
        : sim(dir, port, options), panel(port)
    {
    }
    // Declared before panel, so it is constructed first and destroyed last: the panel's end goes
    // while the simulator still runs.
    SimProcess sim;
    PanelEnd panel;
};

} // namespace

// Each test either starts a Line through startLine or runs a SimProcess of its own; both live in
// the scratch directory made by init.
class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh directory for every test, so a link or file left by one test cannot meet the
        // next.
        dir_ = std::make_unique<ScratchDirectory>();
        QVERIFY(dir_->isValid());
    }

    void cleanup()
    {
        // The line goes before the directory it lives in, so the simulator and the panel end while
        // their link path still exists.
        line_.reset();
        dir_.reset();
    }

    // The reply text is 14 bytes ("\r\n" and twelve more), as the qInfo line reports.
    void statusQuery_pacedReply_arrivesInPiecesAndIsReadAsOneText()
    {
        QVERIFY(startLine({"--routes", "2413"}));
        auto& [sim, panel] = *line_;

        // Restarted just before the write, so the arrival times in notifiedAtUs count from the
        // moment the query went out.
        panel.clock.restart();
        QVERIFY(panel.ask(statusQueryFrame(), 1));
        // Copied before the second ask, which adds the notifications of the "Ack" reply to the
        // same list.
        const QList<qint64> arrivals = panel.notifiedAtUs;
        // A frame answered after it fences off any late bytes of the first reply.
        QVERIFY(panel.ask(buttonCommandFrame(kPowerButtonIndex), 2));

        QCOMPARE(panel.texts, (QStringList{"\r\ns11s23s30s42", "Ack"}));
        // The time from the first notification to the last, in microseconds.
        const qint64 spreadUs = arrivals.last() - arrivals.first();
        qInfo("status reply: 14 bytes in %lld notifications spread over %.1f ms, first byte "
              "%.1f ms after the write",
              static_cast<long long>(arrivals.size()), spreadUs / 1000.0,
              arrivals.first() / 1000.0);
        QVERIFY2(arrivals.size() >= 2, "the reply came in one piece: was it paced?");
        // At 9600 baud a byte with start and stop bits takes about 1.04 ms, so the 13 byte times
        // after the first come to about 13.5 ms. An unpaced reply would come far inside 10 ms.
        QVERIFY2(spreadUs >= 10'000, "the reply was not paced like a 9600-baud line");
    }

    // Each reply is cut in two: the 200 ms row shows the status reply cut after its 7th byte and
    // "Ack" after its 1st. A short gap joins the halves into one text, a long gap leaves two.
    void splitReply_gapDecidesWhetherThePanelReadsOneTextOrTwo_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("gap 10 ms, within the settle wait")
            << 10 << QStringList{"\r\ns10s20s30s40", "Ack"};
        // Far beyond it: a loaded machine may fire the 30 ms timer tens of ms late.
        QTest::addRow("gap 200 ms, beyond the settle wait")
            << 200 << QStringList{"\r\ns10s2", "0s30s40", "A", "ck"};
    }

    void splitReply_gapDecidesWhetherThePanelReadsOneTextOrTwo()
    {
        QFETCH(int, gapMs);
        QFETCH(QStringList, expected);
        // Unpaced, so that only the gap separates the halves.
        QVERIFY(startLine({"--no-pacing", "--split-gap", QString::number(gapMs)}));
        PanelEnd& panel = line_->panel; // a plain reference: clang 14 captures no bindings

        QVERIFY(panel.send(statusQueryFrame()));
        // Waits for all 14 characters of the status reply, however many texts they came in.
        QVERIFY(panel.waitFor([&] { return panel.texts.join(QString()).size() >= 14; }));
        // The answer to a second frame fences off any late half of the first.
        QVERIFY(panel.send(buttonCommandFrame(kPowerButtonIndex)));
        // Ends only when both halves of "Ack" are in, so the last half of the first reply cannot
        // come later.
        QVERIFY(panel.waitFor([&] { return panel.texts.join(QString()).endsWith("Ack"); }));
        QCOMPARE(panel.texts, expected);
    }

    void faultOptions_shapeWhatThePanelReads_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected");
        // The noise row expects the noise bytes read as one text with the "s22" reply after them.
        // The two high-bit rows expect the first text to be empty.
        QTest::addRow("noise") << QStringList{"--noise"}
                               << QString::fromLatin1(kNoiseBytes + QByteArray("s22"));
        QTest::addRow("high bit") << QStringList{"--high-bit"} << QString();
        QTest::addRow("noise and high bit, split within the wait")
            << QStringList{"--noise", "--high-bit", "--split-gap", "5"} << QString();
    }

    void faultOptions_shapeWhatThePanelReads()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        QVERIFY(startLine(options));
        auto& panel = line_->panel;
        // Button 10 is answered with "s22", as the delayed-reply test shows; the second ask only
        // marks where the first answer ends.
        QVERIFY(panel.ask(buttonCommandFrame(10), 1));
        QVERIFY(panel.ask(buttonCommandFrame(kPowerButtonIndex), 2));
        // Only the first text is compared, because the faults change what the panel reads from the
        // first reply.
        QCOMPARE(panel.texts.first(), expected);
    }

    void delayedReply_arrivesNoSoonerThanTheDelay()
    {
        QVERIFY(startLine({"--delay", "200"}));
        auto& [sim, panel] = *line_;
        panel.clock.restart();
        QVERIFY(panel.ask(buttonCommandFrame(10), 1));
        QCOMPARE(panel.texts, QStringList{"s22"});
        // The first notification, counted from the restart just before the write, must be at least
        // 200 ms (200000 µs) later.
        QVERIFY2(panel.notifiedAtUs.first() >= 200'000,
                 qPrintable(QString::number(panel.notifiedAtUs.first())));
    }

    void silentSimulator_logsTheFrameAndAnswersNothing()
    {
        QVERIFY(startLine({"--silent"}));
        auto& [sim, panel] = *line_;
        // Made before the send, so any answer, however quick, would be counted.
        QSignalSpy received(&panel.serial, &SerialControl::received);
        QVERIFY(panel.send(statusQueryFrame()));
        // Waits for the log line first, so the 100 ms wait below starts from the point where an
        // answer would have gone out.
        QVERIFY(sim.waitForOutput(QStringLiteral("-- no answer (silent)")));
        // An answer would have followed the log line within a few milliseconds.
        QTest::qWait(100);
        QCOMPARE(received.count(), 0);
    }

    void frameSplitAcrossReadsAfterGarbage_isAnsweredAndLogged()
    {
        // On COM3, so the startup line checked at the end must name COM3.
        QVERIFY(startLine({}, 3));
        auto& [sim, panel] = *line_;

        // Two garbage bytes followed by only the first two bytes of a frame, so the frame is
        // incomplete at the end of this read.
        QVERIFY(panel.send(QByteArray("xy") + buttonCommandFrame(10).left(2)));
        // The simulator has read the first piece once it has skipped the garbage.
        QVERIFY(sim.waitForOutput(QStringLiteral("?? 78 79  no frame, skipped")));
        // The rest of the frame; the simulator must join it to the two bytes it already holds.
        QVERIFY(panel.ask(buttonCommandFrame(10).mid(2), 1));
        QCOMPARE(panel.texts, QStringList{"s22"});

        // The last line the simulator logs for this frame, so the output already holds both lines
        // checked below.
        QVERIFY(sim.waitForOutput(QStringLiteral("panel: HDMI Out2 -> HDMI In 3\n")));
        const QString out = sim.output();
        // MultilineOption makes ^ and $ match at each line, and the prefix takes the HH:MM:SS.mmm
        // time stamp on every logged line.
        const QRegularExpression frame(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} <- 05 55 19 59 77  button B input 3$"),
            QRegularExpression::MultilineOption);
        const QRegularExpression reply(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} -> 73 32 32  \"s22\"  panel: HDMI Out2 "
                           "-> HDMI In 3$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(out.contains(frame), qPrintable(out));
        QVERIFY2(out.contains(reply), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("matrix-sim: COM3 -> /dev/pts/")), qPrintable(out));
    }

    void panelClosesAndReopens_simulatorIdlesAndServesTheNextOpen()
    {
        QVERIFY(startLine({kSimUnpaced, "--routes", "1234"}));
        auto& [sim, panel] = *line_;
        // Changes a route before the close, so the status after the reopen shows whether the
        // simulator kept it.
        QVERIFY(panel.ask(buttonCommandFrame(inputButtonIndex(4, 1)), 1));
        QVERIFY(panel.serial.close());

        // With no panel on the line the simulator must wait, not spin on a hung-up master.
        const qint64 pid = sim.process().processId();
        const long before = cpuTicks(pid);
        // Checked before the difference below is worked out.
        QVERIFY(before >= 0);
        QTest::qWait(500);
        const long used = cpuTicks(pid) - before;
        qInfo("simulator used %ld clock ticks in 500 ms with the port closed", used);
        // A loop spinning on the master would take ticks through most of the 500 ms; five leaves
        // room for a few wake-ups.
        QVERIFY2(used <= 5, qPrintable(QString::number(used)));

        QVERIFY(panel.open());
        QVERIFY(panel.ask(statusQueryFrame(), 2));
        // The first text is the answer from before the close, the second the status after the
        // reopen, with the changed route still in it.
        QCOMPARE(panel.texts, (QStringList{"s40", "\r\ns10s21s32s40"}));
    }

    void panelDyingWithTheLineHeldExclusively_leavesItFreeForTheNextOpen()
    {
        // No Line here: the only user of the line is the forked child.
        SimProcess sim(dir_->path(), 1, {});
        QVERIFY(sim.waitForLink());
        const QByteArray link = sim.link().toLocal8Bit();
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child calls only open, ioctl and _exit, and _exit leaves the parent's Qt state and
        // exit handlers alone. Its exit status is 1 if it could not open the line.
        if (child == 0) {
            // Dies holding the line exclusively, as a crashed panel would.
            const int fd = ::open(link.constData(), O_RDWR | O_NOCTTY);
            if (fd >= 0)
                ::ioctl(fd, TIOCEXCL);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A nonzero status means the child never opened the line, and the check below would then
        // prove nothing.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The simulator has seen the child's end close before the test opens the line itself.
        QVERIFY(sim.waitForOutput(QStringLiteral("-- line closed")));

        // Only root may open a line in exclusive use: the flag must be gone.
        const int fd = ::open(link.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        // Set to -1 first, so a call that did not write the flag fails the comparison.
        int exclusive = -1;
        const int got = ::ioctl(fd, TIOCGEXCL, &exclusive);
        ::close(fd);
        QCOMPARE(got, 0);
        QCOMPARE(exclusive, 0);
    }

    void hangupAfterOneFrame_panelSeesDeviceLostOnceAndTheLinkGoes()
    {
        QVERIFY(startLine({kSimUnpaced, "--hangup-after", "1"}));
        auto& [sim, panel] = *line_;
        // Made before the send, so a deviceLost that comes at once is counted.
        QSignalSpy lost(&panel.serial, &SerialControl::deviceLost);

        QVERIFY(panel.send(statusQueryFrame()));
        QVERIFY(lost.wait(kReplyTimeoutMs));
        QCOMPARE(lost.count(), 1);
        QVERIFY(!panel.serial.isOpen());
        // The answer went out before the line went dead.
        QCOMPARE(panel.texts, QStringList{"\r\ns10s20s30s40"});

        // QTRY polls, because the simulator ends some time after the hangup.
        QTRY_COMPARE_WITH_TIMEOUT(sim.process().state(), QProcess::NotRunning, kReplyTimeoutMs);
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        // The simulator removes its link before exiting.
        QVERIFY(!QFileInfo(sim.link()).isSymLink());
        QVERIFY(sim.output().contains(QStringLiteral("-- hanging up after 1 frames")));
        // A dead line keeps reporting errors; the panel's port must have said so only once.
        QTest::qWait(200);
        QCOMPARE(lost.count(), 1);
        // A send on the closed port fails.
        QVERIFY(!panel.send(statusQueryFrame()));
    }

    void controlLines_changeTheSwitcherWhileItRuns()
    {
        QVERIFY(startLine({kSimUnpaced}));
        auto& [sim, panel] = *line_;

        // Announced changes arrive as replies; a silent or refused one only shows in the status.
        QVERIFY(sim.control("front A 3", "-- front panel: A <- 3 (announced)"));
        QVERIFY(panel.waitForTexts(1));
        QVERIFY(sim.control("edid 10", "-- front panel: EDID mode 10 (announced)"));
        QVERIFY(panel.waitForTexts(2));
        QVERIFY(sim.control("front B 4 silent", "-- front panel: B <- 4 (silent)"));
        // An output E is refused and only logged.
        QVERIFY(sim.control("front E 1", "!! unknown control \"front E 1\"\n"));
        // The third text; the silent change shows only in this status.
        QVERIFY(panel.ask(statusQueryFrame(), 3));
        QCOMPARE(panel.texts, (QStringList{"s12", "EE:", "\r\ns12s23s30s40"}));

        // Without power it drops what comes in, and answers again after the period.
        QElapsedTimer off;
        // Started before the power control is sent, so the time measured covers the whole period
        // off.
        off.start();
        QVERIFY(sim.control("power 300", "-- power off for 300 ms"));
        QVERIFY(panel.send(statusQueryFrame()));
        QVERIFY(sim.waitForOutput(QStringLiteral("-- powered off, dropped: 04 55 20 77")));
        // The time allowed is the 300 ms off plus the usual reply wait.
        QVERIFY(sim.waitForOutput(QStringLiteral("-- power on\n"), 300 + kReplyTimeoutMs));
        const qint64 offMs = off.elapsed();
        qInfo("power 300: answering again after %lld ms", static_cast<long long>(offMs));
        QVERIFY2(offMs >= 300, qPrintable(QString::number(offMs)));
        QVERIFY(panel.ask(buttonCommandFrame(inputButtonIndex(4, 2)), 4));
        // The fourth text is the first answer after power came back.
        QCOMPARE(panel.texts.mid(3), QStringList{"s41"});

        // Unplugged, the port sees its device go and the link vanish; the program keeps running.
        const QString before = QFileInfo(sim.link()).symLinkTarget();
        QSignalSpy lost(&panel.serial, &SerialControl::deviceLost);
        QVERIFY(sim.control("unplug", "-- unplugged: line hung up, COM1 removed"));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kReplyTimeoutMs);
        QVERIFY(!panel.serial.isOpen());
        QVERIFY(!QFileInfo(sim.link()).isSymLink());
        // Unplugging ends the line but not the program.
        QCOMPARE(sim.process().state(), QProcess::Running);

        // Replugged: another terminal at the same link, with the routes it had.
        QVERIFY(sim.control("replug", "-- replugged: COM1 -> /dev/pts/"));
        QVERIFY(sim.waitForLink());
        // The link now points to another terminal.
        QVERIFY(QFileInfo(sim.link()).symLinkTarget() != before);
        QVERIFY(panel.open());
        QVERIFY(panel.ask(statusQueryFrame(), 5));
        // The status after the replug still has the routes set before the unplug.
        QCOMPARE(panel.texts.mid(4), QStringList{"\r\ns12s23s30s41"});
    }

    void stopSignal_removesTheLinkAndExitsCleanly_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addRow("SIGTERM") << int(SIGTERM);
        QTest::addRow("SIGINT") << int(SIGINT);
    }

    void stopSignal_removesTheLinkAndExitsCleanly()
    {
        QFETCH(int, signalNumber);
        // On COM2 with no panel, so the log must name COM2.
        SimProcess sim(dir_->path(), 2, {});
        QVERIFY(sim.waitForLink());
        // The link is up and points to a pseudo-terminal.
        QVERIFY(QFileInfo(sim.link()).symLinkTarget().startsWith(QStringLiteral("/dev/pts/")));

        ::kill(static_cast<pid_t>(sim.process().processId()), signalNumber);
        QVERIFY(sim.process().waitForFinished(kStartTimeoutMs));
        QCOMPARE(sim.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process().exitCode(), 0);
        // isSymLink is false once the link is gone.
        QVERIFY(!QFileInfo(sim.link()).isSymLink());
        QVERIFY(sim.output().contains(QStringLiteral("matrix-sim: removed COM2")));
    }

    void somethingElseAtTheLinkPath_isLeftAloneAndTheSimulatorRefuses_data()
    {
        // The linkTarget column is empty for the plain file row.
        QTest::addColumn<QString>("linkTarget"); // empty: a plain file
        QTest::addRow("a plain file") << QString();
        QTest::addRow("a link to an unplugged adapter") << QStringLiteral("/dev/ttyUSB97");
        QTest::addRow("a link to another device") << QStringLiteral("/dev/null");
    }

    void somethingElseAtTheLinkPath_isLeftAloneAndTheSimulatorRefuses()
    {
        QFETCH(QString, linkTarget);
        // The path the simulator uses for COM1 in this directory.
        const QString path = SimProcess::linkIn(dir_->path(), 1);
        if (linkTarget.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("mine");
        } else {
            QVERIFY(QFile::link(linkTarget, path));
        }
        // Started after the path is taken, so the simulator must give up with exit code 1.
        SimProcess sim(dir_->path(), 1, {});
        QVERIFY(sim.process().waitForFinished(kStartTimeoutMs));
        QCOMPARE(sim.process().exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(sim.process().readAllStandardError())
                    .contains(QStringLiteral("not replacing it")));
        // Whatever was at the path is left as it was: the file's content or the link's target.
        if (linkTarget.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("mine"));
        } else {
            QCOMPARE(QFileInfo(path).symLinkTarget(), linkTarget);
        }
    }

    void staleLinkFromAStoppedRun_isReplaced()
    {
        const QString path = SimProcess::linkIn(dir_->path(), 1);
        // A link to a terminal that does not exist, as a stopped run might leave behind.
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/no-such-terminal"), path));
        QVERIFY(startLine({}));
        auto& [sim, panel] = *line_;
        QVERIFY(sim.waitForOutput(QStringLiteral("matrix-sim: COM1 -> /dev/pts/")));
        // exists follows the link, so it is true only once the link points to a live terminal.
        QVERIFY(QFileInfo(path).exists());
        QVERIFY(panel.ask(statusQueryFrame(), 1));
        QCOMPARE(panel.texts, QStringList{"\r\ns10s20s30s40"});
    }

private:
    // The simulator on COM<port> with `options`, and the panel's end open on it.
    bool startLine(const QStringList& options, int port = 1)
    {
        // Replaces any earlier line. The panel's end is opened only if the link came up, and false
        // from either step fails the calling QVERIFY.
        line_ = std::make_unique<Line>(dir_->path(), port, options);
        return line_->sim.waitForLink() && line_->panel.open();
    }

    // Made by init and dropped by cleanup for each test.
    std::unique_ptr<ScratchDirectory> dir_;
    // Null in tests that run a SimProcess of their own.
    std::unique_ptr<Line> line_;
};

// A test main with no GUI; the moc file gives the private slots as tests.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
