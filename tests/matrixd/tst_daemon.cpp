// matrixd between the switcher simulator and its clients, all real processes and
// pseudo-terminals: the panel's window, the panel's serial control, matrixctl.

#include "support/ctlprocess.h"
#include "support/matrixdrig.h"
#include "support/panelwindow.h"
#include "support/switcher.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace switcher;

namespace {

// Two shares beside the test's working directory, given on the command line.
struct Rig : MatrixdRig {
    // The share paths are only names here; the daemon's --share arguments create the links, and
    // the stop test later checks that they are removed.
    QString share1 = path(QStringLiteral("COM1"));
    QString share2 = path(QStringLiteral("COM2"));

    // Gives one --share per link, so both shares serve the same switcher line; --trace enables the
    // "<-" byte lines that waitFor counts. A pollSeconds of 0 is what most tests pass; the
    // front-panel and silent-switcher tests pass 1 to get polling.
    QStringList daemonArguments(int pollSeconds) const
    {
        return {"--port", sim.link(), "--share", share1, "--share", share2,
                "--poll", QString::number(pollSeconds), "--trace"};
    }
    using MatrixdRig::start;
    // The using declaration keeps the base start(QStringList) overload visible; without it this
    // overload would hide it.
    bool start(int pollSeconds) { return start(daemonArguments(pollSeconds)); }
    // Counts exact, whole-frame matches among everything the simulator has received since it
    // started, so the result also includes frames sent by other clients.
    qsizetype framesLike(const QByteArray& frame) { return sim.framesReceived().count(frame); }
};

// A switcher that answers 150 ms late, and matrixd sharing it as <dir>/COM1.
struct SlowSwitcherShared : MatrixdRig {
    // The 150 ms delay makes a switcher answer arrive after a short client timeout, which the
    // late-answer and hasty-client tests need.
    SlowSwitcherShared() : MatrixdRig({"--delay", "150", kSimUnpaced}) {}
    QString share = path(QStringLiteral("COM1"));

    // Polling is off, so the only frames on the line are the ones the clients send.
    bool ready() { return start({"--port", sim.link(), "--share", share, "--poll", "0"}); }
};

// Returns an empty string when the open fails or the write is short, so callers can compare the
// result with the path they expect.
QString writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

} // namespace

// Every slot builds its own rig or processes and tears them down on return, so no state carries
// from one test to the next.
class TestDaemon : public QObject {
    Q_OBJECT

private slots:
    void twoClients_eachGetTheirOwnRepliesAndHearTheOthersChanges()
    {
        Rig rig;
        QVERIFY(rig.start(0));
        ShareClient x(rig.share1), y(rig.share2);
        QVERIFY(x.open() && y.open());

        // inputIndex takes the output first and the input second. The reply digit is the input
        // minus one, so output 2 on input 3 reads "s22", and that same text reaches the other
        // share as its announcement.
        QVERIFY(x.send(buttonFrame(inputIndex(2, 3))));
        QVERIFY(x.waitForTexts(1) && y.waitForTexts(1));
        QCOMPARE(x.texts, QStringList{"s22"});
        QCOMPARE(y.texts, QStringList{"s22"});

        // The reply shows EDID mode 10 as ':', the character after '9'. Both clients get it
        // because it changes the switcher's state.
        QVERIFY(y.send(edidFrame(10)));
        QVERIFY(y.waitForTexts(2) && x.waitForTexts(2));
        QCOMPARE(y.texts.last(), "EE:");
        QCOMPARE(x.texts.last(), "EE:");

        // A status query changes nothing: only the asker hears its answer.
        QVERIFY(x.send(kStatusQuery));
        // The answer lists each output with its zero-based input. Only output 2 has moved off
        // input 1.
        QVERIFY(x.waitForTexts(3));
        QCOMPARE(x.texts.last(), "\r\ns10s22s30s40");
        QVERIFY(y.send(buttonFrame(inputIndex(4, 2))));
        // x already holds three texts, so its fourth is y's route. The status answer was never
        // announced to y.
        QVERIFY(y.waitForTexts(3) && x.waitForTexts(4));
        QCOMPARE(y.texts, (QStringList{"s22", "EE:", "s41"}));
        QCOMPARE(x.texts.last(), "s41");
    }

    void panelWindowOnAShare_followsOtherClientsAndSettlesAfterOneEdidResend()
    {
        Rig rig;
        QVERIFY(rig.start(0));
        // The panel runs as its own process and drives the share as a real serial client does.
        PanelWindow panel; // opens ./COM1, the share
        QVERIFY(panel.start());
        PanelWindow::click(panel.command1(inputIndex(2, 4)));
        // The lamp rows are compared with the rows for a four-digit route string. Here output 2 is
        // lit on input 4.
        QTRY_COMPARE(panel.lampRows(), controls::rowsFor("0400"));

        ShareClient other(rig.share2);
        QVERIFY(other.open());
        QVERIFY(other.send(buttonFrame(inputIndex(1, 3))));
        // The panel's lamps follow a route that another client made on a different share.
        QTRY_COMPARE(panel.lampRows(), controls::rowsFor("3400"));

        // The panel sends a mode it is told of once more; its own echo ends the exchange.
        QVERIFY(other.send(edidFrame(6)));
        QTRY_COMPARE(panel.checkedOptions(), QList<int>{6});
        // Two copies mean the other client's frame plus exactly one resend by the panel.
        QVERIFY(rig.sim.waitForOutput([&](const QString&) { return rig.framesLike(edidFrame(6)) >= 2; }));
        // The status round trip gives a third resend time to reach the simulator before the count
        // of 2 is checked.
        QVERIFY(other.send(kStatusQuery));
        QVERIFY(other.waitForTexts(3));
        QCOMPARE(rig.framesLike(edidFrame(6)), 2);
        // No message box appeared on the panel during the exchange.
        QVERIFY(panel.boxes.shown.isEmpty());
    }

    void frontPanelChanges_reachEveryShare_silentOnesWithinAPoll()
    {
        Rig rig;
        // Polling every second is what catches the silent change below.
        QVERIFY(rig.start(1));
        ShareClient x(rig.share1), y(rig.share2);
        QVERIFY(x.open() && y.open());

        // Without "silent", the switcher reports the front-panel change by itself, so both shares
        // hear s43 with no poll involved.
        QVERIFY(rig.sim.control("front D 4", "front panel"));
        QVERIFY(x.waitForTexts(1) && y.waitForTexts(1));
        QCOMPARE(x.texts, QStringList{"s43"});
        QCOMPARE(y.texts, QStringList{"s43"});

        QVERIFY(rig.sim.control("front A 2 silent", "front panel"));
        // The 2500 ms wait allows about two polling periods for the daemon to notice the silent
        // change.
        QVERIFY(x.waitForTexts(2, 2500) && y.waitForTexts(2, 2500));
        QCOMPARE(x.texts.last(), "s11");
        QCOMPARE(y.texts.last(), "s11");
        // Polls that find nothing new reach nobody.
        QVERIFY(rig.daemon->waitFor("<- 04 55 20 77", 4));
        QCOMPARE(x.texts.size(), 2);
    }

    void unplugAndReplug_offlineThenOnlineWithTheStateReadAgain()
    {
        Rig rig;
        QVERIFY(rig.start(0));
        ShareClient x(rig.share1);
        QVERIFY(x.open());

        // Unplugging removes the device itself. The daemon must log the line closing and then the
        // switcher going silent.
        QVERIFY(rig.sim.control("unplug", "unplugged"));
        QVERIFY(rig.daemon->waitFor("line closed: the device went away"));
        QVERIFY(rig.daemon->waitFor("switcher not answering"));
        // This change is made while the line is down and is never reported. x can only learn it if
        // the daemon reads the state again after reconnecting.
        QVERIFY(rig.sim.control("front B 4 silent", "front panel"));
        QVERIFY(rig.sim.control("replug", "replugged"));
        // The second "switcher answering" is the one after the replug; the first came at startup.
        QVERIFY(rig.daemon->waitFor("switcher answering", 2, 4000));
        QVERIFY(x.waitForTexts(1));
        QCOMPARE(x.texts, QStringList{"s23"});
        // Repeated open attempts while the device is unplugged may be logged at most once.
        QVERIFY(rig.daemon->count("cannot open the line") <= 1);
    }

    void portHeldByAnotherProgram_oneLogLineThenRetriesUntilFree()
    {
        Rig rig;
        QVERIFY(rig.simReady());
        QtSerialControl holder;
        // The link is resolved so that the holder opens the pseudo-terminal device itself.
        holder.setDevicePath(QFileInfo(rig.sim.link()).canonicalFilePath());
        QVERIFY(holder.open());
        QVERIFY(rig.start(rig.daemonArguments(0), {}));
        // Two "next try" lines prove the daemon kept retrying, while the reason for the failure is
        // logged only once.
        QVERIFY(rig.daemon->waitFor("-- cannot open, next try", 2, 5000));
        QCOMPARE(rig.daemon->count("is held by another program; retrying"), 1);
        QVERIFY(holder.close());
        // Once the holder closes the port, a later retry must succeed within eight seconds.
        QVERIFY(rig.daemon->waitFor("switcher answering", 1, 8000));
    }

    void missingPort_saidOnceThenOpenedWhenItAppears()
    {
        ScratchDirectory dir;
        // Only the path is computed here; no simulator exists yet, so the daemon starts against a
        // port that is missing.
        const QString link = SimProcess::linkIn(dir.path(), 1);
        DaemonProcess daemon({"--port", link, "--poll", "0", "--trace"});
        QVERIFY(daemon.waitFor("-- cannot open, next try", 2, 5000));
        QCOMPARE(daemon.count(link + " does not exist; retrying"), 1);
        // The simulator created here uses the same folder and index, so the daemon's link path now
        // appears.
        SimProcess sim(dir.path(), 1, {});
        QVERIFY(sim.waitForLink());
        QVERIFY(daemon.waitFor("switcher answering", 1, 8000));
        // The whole wait for the missing port produces a single "cannot open" line.
        QCOMPARE(daemon.count("cannot open the line"), 1);
    }

    void silentSwitcher_offlineAfterThreeUnansweredPolls_backAtItsFirstReply()
    {
        Rig rig;
        QVERIFY(rig.start(1));
        // The simulator is told to go silent; "power off" is the reply it gives to that control
        // command.
        QVERIFY(rig.sim.control("power 4500", "power off"));
        QVERIFY(rig.daemon->waitFor("switcher not answering", 1, 5000));
        // Losing answers does not close the port: the line stays open, and no "line closed" is
        // logged.
        QVERIFY(rig.daemon->output().contains("line open")); // the port itself stays open
        QCOMPARE(rig.daemon->count("line closed"), 0);
        // Answering is logged a second time, after the startup one, once the switcher replies
        // again.
        QVERIFY(rig.daemon->waitFor("switcher answering", 2, 5000));
    }

    void badConfiguration_oneLineWithItsPlaceAndExitTwo_beforeAnyPortOpens_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray head = "[switcher]\nport = PORT\n";
        QTest::newRow("unknown section") << head + "[input]\n1 = DVD\n" << ":3: unknown section [input]";
        QTest::newRow("unknown key") << head + "pol = 3\n" << ":3: unknown key pol in [switcher]";
        QTest::newRow("bad value") << head + "poll = soon\n" << ":3: poll is 0 to";
        QTest::newRow("duplicate name") << head + "[inputs]\n1 = DVD\n2 = dvd\n"
                                        << ":5: the name \"dvd\" is given twice (line 4)";
        QTest::newRow("preset names no input") << head + "[preset Night]\nA = 7\n"
                                               << ":4: \"7\" names no input";
        QTest::newRow("share over a file") << head + "share = SHARE\n"
                                           << ":3: SHARE exists and is not a pseudo-terminal link";
        QTest::newRow("share is a folder") << head + "share = DIR\n"
                                           << ":3: DIR exists and is not a pseudo-terminal link";
        QTest::newRow("share in a missing folder")
            << head + "share = DIR/gone/COM3\n"
            << ":3: cannot link DIR/gone/COM3: no folder DIR/gone";
        QTest::newRow("share group unknown")
            << head + "share = DIR/COM3\nshare_group = no-such-group\n"
            << ":4: no group no-such-group";
        // A share at the port's own link would become the line matrixd opens.
        QTest::newRow("share is the port") << head + "share = PORT\n"
                                           << ":3: share PORT is the switcher's port PORT";
        QTest::newRow("share is the port through a linked folder")
            << head + "share = DIR/linked/COM1\n"
            << ":3: share DIR/linked/COM1 is the switcher's port PORT";
        QTest::newRow("share is COM1 as the port maps it")
            << QByteArray("[switcher]\nport = COM1\nshare = COM1\n")
            << ":3: share COM1 is the switcher's port COM1";
        // LINEDIR/COM7 and DIR/linked/COM7 are one file, because the body links DIR/linked to
        // LINEDIR.
        QTest::newRow("two shares, one place")
            << head + "share = LINEDIR/COM7\nshare = DIR/linked/COM7\n"
            << ":4: share DIR/linked/COM7 is the same place as share LINEDIR/COM7";
        // Faults of a whole section name where the section or its key is.
        QTest::newRow("no port") << QByteArray("[inputs]\n1 = DVD\n") << ": no port";
        QTest::newRow("no port in [switcher]")
            << QByteArray("[inputs]\n1 = DVD\n[switcher]\npoll = 1\n") << ":3: no port";
        QTest::newRow("mqtt without a host") << head + "[mqtt]\nport = 1884\n"
                                             << ":3: [mqtt] needs a host";
        // Read without blocking: a FIFO would hold the start before any signal is handled.
        QTest::newRow("FIFO as mqtt password_file")
            << head + "[mqtt]\nhost = 127.0.0.1\nusername = u\npassword_file = FIFO\n"
            << ":6: cannot read password_file FIFO: not a regular file";
        QTest::newRow("folder as http password_file")
            << head + "[http]\npassword_file = DIR\n"
            << ":4: cannot read password_file DIR: not a regular file";
        QTest::newRow("FIFO as mqtt cafile") << head + "[mqtt]\nhost = 127.0.0.1\ncafile = FIFO\n"
                                             << ":3: cannot read cafile FIFO: not a regular file";
        QTest::newRow("FIFO as https certificate")
            << head + "[http]\ncertificate = FIFO\nkey = FIFO\n"
            << ":3: cannot read certificate FIFO: not a regular file";
    }
    void badConfiguration_oneLineWithItsPlaceAndExitTwo_beforeAnyPortOpens()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        Rig rig;
        QVERIFY(rig.simReady());
        // A regular file sits where a share would go. Its four bytes are checked at the end to
        // prove it was not replaced.
        const QString plainFile = writeFile(rig.dir.path() + "/COM5", "mine");
        const QString fifo = rig.dir.path() + "/fifo";
        QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        // The line's folder seen through a link, and COM1 linked to the switcher as a user does.
        QVERIFY(QFile::link(rig.lineDir, rig.dir.path() + "/linked"));
        QVERIFY(QFile::link(QFileInfo(rig.sim.link()).symLinkTarget(), rig.dir.path() + "/COM1"));
        // LINEDIR must come before DIR in this list. Replacing DIR first would also change the DIR
        // inside the name LINEDIR.
        const QList<std::pair<QString, QString>> places{{"LINEDIR", rig.lineDir},
                                                        {"DIR", rig.dir.path()},
                                                        {"PORT", rig.sim.link()},
                                                        {"SHARE", plainFile},
                                                        {"FIFO", fifo}};
        for (const auto& [name, path] : places) {
            text.replace(name.toUtf8(), path.toUtf8());
            error.replace(name, path);
        }
        const QString file = writeFile(rig.dir.path() + "/bad.conf", text);
        // --check finds what a start finds.
        for (const QStringList& arguments :
             {QStringList{"--config", file}, QStringList{"--config", file, "--check"}}) {
            DaemonProcess daemon(arguments);
            QCOMPARE(daemon.waitForExit(), 2);
            const QString out = daemon.output();
            // Exactly one newline means the error is the whole output; arguments and output are
            // printed when the check fails.
            QVERIFY2(out.startsWith("matrixd: " + file + error) && out.count('\n') == 1,
                     qPrintable(arguments.join(' ') + ": " + out));
        }
        // No row may open the switcher line, or change the SHARE file or the COM1 link.
        QVERIFY(!rig.sim.output().contains("line opened"));
        QCOMPARE(QFile(plainFile).size(), 4);
        QCOMPARE(QFileInfo(rig.sim.link()).symLinkTarget(),
                 QFileInfo(rig.dir.path() + "/COM1").symLinkTarget());
    }

    void configurationFile_readWholeOrRefused_neverWaitedForOrCut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("FIFO") << "fifo" << ": not a regular file";
        QTest::newRow("folder") << "folder" << ": not a regular file";
        QTest::newRow("over 1 MiB") << "large" << ": more than 1 MiB, too large";
        QTest::newRow("1 MiB exactly") << "limit" << QString();
    }
    void configurationFile_readWholeOrRefused_neverWaitedForOrCut()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        ScratchDirectory dir;
        const QString file = dir.path() + "/hall.conf";
        // A [mqtt] section after a megabyte of comments, which a cut would lose unseen.
        const QByteArray head = "[switcher]\nport = " + dir.path().toUtf8() + "/line\n";
        const QByteArray tail = "[mqtt]\nhost = 127.0.0.1\n";
        // The limit is 1 MiB (2^20 = 1048576 bytes). The file must be accepted at that size and
        // refused one comment line above it.
        const qsizetype limit = qsizetype{1} << 20;
        QByteArray text = head;
        // Each comment line is at most 100 bytes: up to 99 '#' characters and a newline. When less
        // than 101 bytes of room are left, the line takes room-1 characters plus its newline and
        // fills the room exactly, so text plus tail comes out at exactly the limit.
        while (text.size() + tail.size() < limit) {
            const qsizetype room = limit - tail.size() - text.size();
            text += QByteArray(std::min<qsizetype>(99, room - 1), '#') + '\n';
        }
        text += tail;
        QCOMPARE(text.size(), limit);
        // One comment more, and the whole section lies beyond the limit.
        const QByteArray large = QByteArray(text).insert(head.size(), QByteArray(99, '#') + '\n');
        if (kind == "fifo")
            QCOMPARE(::mkfifo(file.toLocal8Bit().constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(file));
        else
            QCOMPARE(writeFile(file, kind == "large" ? large : text), file);
        DaemonProcess check({"--config", file, "--check"});
        // For the file at the limit, --check exits 0 and prints the configuration it read, and the
        // [mqtt] section must appear in that output.
        if (error.isEmpty()) {
            QCOMPARE(check.waitForExit(), 0);
            QVERIFY2(check.output().contains("[mqtt]\nhost = 127.0.0.1\n"),
                     qPrintable(check.output()));
            return;
        }
        QCOMPARE(check.waitForExit(), 2);
        QCOMPARE(check.output(), "matrixd: " + file + error + "\n");
        // A start and a matrixctl run reading the same file must refuse it with the same message
        // and exit code 2.
        DaemonProcess start({"--config", file});
        QCOMPARE(start.waitForExit(), 2);
        QCOMPARE(start.output(), "matrixd: " + file + error + "\n");
        const CtlRun ctl = runCtl({"--config", file, "status"});
        QCOMPARE(ctl.exitCode, 2);
        QVERIFY2(ctl.err.contains(file + error), qPrintable(show(ctl)));
    }

    void stopSignal_removesTheLinksClosesThePortAndExitsZero()
    {
        Rig rig;
        QVERIFY(rig.start(0));
        QVERIFY(QFileInfo(rig.share1).isSymLink());
        // stop returns the daemon's exit code.
        QCOMPARE(rig.daemon->stop(), 0);
        QVERIFY(!QFileInfo(rig.share1).isSymLink() && !QFileInfo(rig.share2).isSymLink());
        // The simulator logging "line closed" shows the daemon really released the port.
        QVERIFY(rig.sim.waitForOutput("line closed"));
    }

    void lateAnswer_isNotLeftOnTheShareForTheNextClient()
    {
        SlowSwitcherShared rig;
        QVERIFY(rig.ready());
        const QString& share = rig.share;
        for (int input = 1; input <= 4; ++input) {
            // A 60 ms timeout ends before the switcher's 150 ms answer, so matrixctl gives up with
            // exit code 4.
            const CtlRun impatient =
                runCtl({"--port", share, "route", "B", QString::number(input), "--timeout", "60"});
            QCOMPARE(impatient.exitCode, 4);
            // Opens before or after the late answer: either way it reads only its own.
            const CtlRun next = runCtl({"--port", share, "status", "--json", "--timeout", "2000"});
            QVERIFY2(next.exitCode == 0, qPrintable(show(next)));
        }
    }

    // A raw client writes a route and leaves at once; the next one asks for the status. With
    // matrixd stopped meanwhile it wakes to both clients' opens, writes and closes together,
    // and must still tell whose bytes were whose.
    void hastyClient_itsAnswerIsNobodys_evenWhenTheServiceWakesLate_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("awake") << false;
        QTest::newRow("wakes late") << true;
    }
    void hastyClient_itsAnswerIsNobodys_evenWhenTheServiceWakesLate()
    {
        QFETCH(bool, late);
        SlowSwitcherShared rig;
        QVERIFY(rig.ready());
        const QString& share = rig.share;
        for (int input = 1; input <= 3; ++input) {
            // The last round's closes seen, so that the client side is no longer marked for
            // exclusive use (which stops a user other than root).
            QVERIFY(rig.daemon->waitFor("client closed", 2 * (input - 1)));
            if (late)
                QCOMPARE(::kill(pid_t(rig.daemon->pid()), SIGSTOP), 0);
            const QByteArray route = buttonFrame(inputIndex(3, input));
            // O_NOCTTY keeps the test from taking the pseudo-terminal as its controlling terminal.
            const int hasty = ::open(share.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            QVERIFY(hasty >= 0);
            QCOMPARE(::write(hasty, route.constData(), size_t(route.size())), route.size());
            ::close(hasty);
            ShareClient next(share);
            QVERIFY(next.open() && next.send(kStatusQuery));
            if (late)
                QCOMPARE(::kill(pid_t(rig.daemon->pid()), SIGCONT), 0);
            QVERIFY(next.waitForTexts(1));
            // Its own answer, after the hasty route; nothing else: the route's answer was not its.
            QVERIFY2(next.texts.first().startsWith("\r\ns1") &&
                         next.texts.first().contains(QString::fromLatin1(routeReply(3, input))),
                     qPrintable(next.texts.join('|')));
            // A second text within 400 ms would mean the hasty route's answer leaked to this
            // client.
            QVERIFY2(!next.waitForTexts(2, 400), qPrintable(next.texts.join('|')));
        }
    }

    void burstOnOneShare_doesNotStarveAnother()
    {
        Rig rig;
        QVERIFY(rig.start(0));
        ShareClient flood(rig.share1);
        QVERIFY(flood.open());
        QByteArray burst;
        // All 1000 queries go in one write, so the daemon finds them queued together on share1.
        for (int i = 0; i < 1000; ++i)
            burst += kStatusQuery;
        QVERIFY(flood.send(burst));
        for (int i = 0; i < 12; ++i) {
            // The inputs cycle 1, 2, 3, 4 over the twelve runs, and each route on share2 must be
            // confirmed while share1 is flooded.
            const CtlRun run = runCtl({"--port", rig.share2, "route", "A", QString::number(i % 4 + 1)});
            QVERIFY2(run.exitCode == 0, qPrintable(QStringLiteral("%1: %2").arg(i).arg(show(run))));
        }
        // The flood's refusals are two log lines, not one a frame.
        QVERIFY(rig.daemon->waitFor("more frames refused: too many commands waiting"));
        QCOMPARE(rig.daemon->count("too many commands waiting"), 2);
    }

    // Shares are checked before any link is replaced: a refused start leaves every link of the
    // running one as it was. A run that was killed leaves its links and locks, and is replaced.
    void secondDaemonOnTheSameShares_isRefusedNamingTheFirst_aKilledOnesLinksAreTaken()
    {
        Rig rig;
        QVERIFY(rig.start(0));
        DaemonProcess& first = *rig.daemon;
        const QString firstTarget = QFileInfo(rig.share1).symLinkTarget();
        const QString share3 = rig.dir.path() + QStringLiteral("/COM3");

        DaemonProcess second({"--port", rig.sim.link(), "--share", share3, "--share", rig.share2,
                              "--share", rig.share1, "--poll", "0"});
        QCOMPARE(second.waitForExit(), 2);
        const QString expected =
            QStringLiteral("matrixd: %1 is shared by another matrixd (pid %2)\n")
                .arg(rig.share2)
                .arg(first.pid());
        // Its own new share may have been linked for a moment before the refusal; not another's.
        QVERIFY2(second.output().endsWith(expected), qPrintable(second.output()));
        QCOMPARE(QFileInfo(rig.share1).symLinkTarget(), firstTarget);
        QVERIFY(QFileInfo(rig.share2).exists());
        // A refused daemon leaves no link or lock for a share it added itself.
        QVERIFY(!QFileInfo(share3).isSymLink() && !QFileInfo::exists(share3 + ".lock"));
        // The second daemon never opened the switcher port.
        QCOMPARE(rig.sim.output().count("line opened"), 1);
        ShareClient x(rig.share2);
        QVERIFY(x.open());
        // The first daemon still serves share2 after the refused start, and all outputs are still
        // on input 1.
        QVERIFY(x.ask(kStatusQuery, 1));
        QCOMPARE(x.texts, QStringList{"\r\ns10s20s30s40"});
        QVERIFY(x.serial.close());

        first.kill();
        // A killed daemon cannot clean up, so its link and its lock file remain.
        QVERIFY(QFileInfo(rig.share1).isSymLink() && QFileInfo::exists(rig.share1 + ".lock"));
        DaemonProcess third(rig.daemonArguments(0));
        QVERIFY(third.waitFor("switcher answering"));
        // The new daemon takes over the lock, which then holds its own pid followed by a newline.
        QCOMPARE(scratch::readFile(rig.share1 + ".lock"), QByteArray::number(third.pid()) + '\n');
        ShareClient y(rig.share1);
        QVERIFY(y.open());
        QVERIFY(y.ask(kStatusQuery, 1));
        QCOMPARE(third.stop(), 0);
        for (const QString& share : {rig.share1, rig.share2})
            QVERIFY(!QFileInfo(share).isSymLink() && !QFileInfo::exists(share + ".lock"));
    }

    void matrixctlWithTheConfiguration_takesNamesAndRunsPresetsThroughAShare()
    {
        Rig rig;
        // The preset names an output by its name (Projector) and an input by its name (Blu-ray),
        // and also by letter (D) and by number (3).
        QVERIFY(rig.startConfigured("share = " + rig.share1.toUtf8() +
                                    "\npoll = 0\n[inputs]\n1 = Blu-ray\n3 = Laptop\n[outputs]\n"
                                    "B = Projector\n[preset Movie night]\nProjector = Blu-ray\n"
                                    "D = 3\n"));
        const QString config = rig.config();
        // "projector" is lowercase, yet it resolves to output B, so the names match without regard
        // to case.
        QCOMPARE(show(runCtl({"--config", config, "route", "projector", "Laptop"})),
                 confirmed("B <- 3\n"));
        QCOMPARE(show(runCtl({"--config", config, "preset", "Movie night"})),
                 confirmed("B <- 1\nD <- 3\n"));
        QVERIFY(rig.sim.waitForFrames(4));
        // mid(1) skips the first received frame, which comes before both commands. Then the three
        // routes follow in order: B to 3, B to 1, D to 3.
        QCOMPARE(rig.sim.framesReceived().mid(1),
                 (QList<QByteArray>{buttonFrame(inputIndex(2, 3)), buttonFrame(inputIndex(2, 1)),
                                    buttonFrame(inputIndex(4, 3))}));
        const CtlRun party = runCtl({"--config", config, "preset", "Party"});
        // A preset that is not defined exits with code 2.
        QCOMPARE(party.exitCode, 2);
        QVERIFY2(party.err.contains("has no preset \"Party\""), qPrintable(show(party)));
    }
};

QTEST_MAIN(TestDaemon)
#include "tst_daemon.moc"
