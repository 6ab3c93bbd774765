// The shares around the service, in process: real pseudo-terminals, the panel's own serial
// control as the client, the switcher model as the line.

#include "shares/sharehub.h"
#include "support/fakes/simulatedserialcontrol.h"
#include "support/panelend.h"
#include "support/scratchdirectory.h"
#include "support/switcher.h"

#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace switcher;
using namespace std::chrono_literals;

namespace {

// The service over the switcher model, the line unpaced and never polled.
struct ServiceOnModel {
    explicit ServiceOnModel(const SwitcherConfig& config)
        : service(
              config, serial, [](SerialControl& s) { s.setPortNumber(1); },
              [] { return QString(); }, timing())
    {
    }
    static SwitcherService::Timing timing()
    {
        SwitcherService::Timing timing;
        timing.settle = 5ms;
        timing.poll = 0ms;
        return timing;
    }
    SimulatedSerialControl serial;
    SwitcherService service;
};

} // namespace

class TestShareHub : public QObject {
    Q_OBJECT
private slots:
    void announcements_keepTheirGapSoThatAClientReadsEachAlone()
    {
        ScratchDirectory dir;
        SwitcherConfig config;
        config.port = QStringLiteral("COM1");
        config.shares = {dir.path() + QStringLiteral("/COM1"), dir.path() + QStringLiteral("/COM2")};
        ServiceOnModel onModel(config);
        SwitcherService& service = onModel.service;
        // Wider than in service: a 30 ms stall before the client reads would join 60 ms.
        ShareHub hub(service, 200ms);
        QString error;
        QVERIFY2(hub.open(error), qPrintable(error));
        service.start();
        QTRY_VERIFY(service.state().isAnswering());

        PanelEnd asker(config.shares.at(0));
        PanelEnd other(config.shares.at(1));
        QVERIFY(asker.open() && other.open());
        QVERIFY(asker.ask(buttonFrame(inputIndex(2, 3)), 1));
        QVERIFY(other.waitForTexts(1));
        QCOMPARE(asker.texts, QStringList{"s22"});
        QCOMPARE(other.texts, QStringList{"s22"});

        // Two changes made elsewhere, confirmed a few ms apart on the unpaced line: run
        // together, "s11EE5" would be one text that no client reads as two.
        service.route(1, 2, {});
        service.selectEdidMode(5, {});
        const bool bothTold = asker.waitForTexts(3) && other.waitForTexts(3);
        QVERIFY2(bothTold,
                 qPrintable(asker.texts.join('|') + QStringLiteral(" / ") + other.texts.join('|')));
        QCOMPARE(asker.texts.mid(1), (QStringList{"s11", "EE5"}));
        QCOMPARE(other.texts.mid(1), (QStringList{"s11", "EE5"}));
    }

    // Three clients write a route each and leave at once, without reading; the next one writes
    // its own route and reads. Their closes, queued together, are told as one: whatever is read
    // before its own answer was said to a client that had left.
    void clientsLeavingTogether_theirLateAnswersReachNoLaterClient()
    {
        ScratchDirectory dir;
        SwitcherConfig config;
        config.port = QStringLiteral("COM1");
        config.shares = {dir.path() + QStringLiteral("/COM1")};
        ServiceOnModel onModel(config);
        SwitcherService& service = onModel.service;
        ShareHub hub(service);
        QString error;
        QVERIFY2(hub.open(error), qPrintable(error));
        service.start();
        QTRY_VERIFY(service.state().isAnswering());
        // The share's frames the service has taken, as a process of its own would read each
        // before the next client opens and drops what is unread.
        const Origin share = service.newClient() - 1;
        int finished = 0;
        connect(&service, &SwitcherService::clientCommandFinished, this,
                [&](Origin origin) { finished += origin == share ? 1 : 0; });
        const auto taken = [&] { return finished + service.pendingFrom(share); };

        const QByteArray path = config.shares.at(0).toLocal8Bit();
        // As the panel and matrixctl open a port: raw, stale input dropped.
        const auto openClient = [&path] {
            const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            termios raw{};
            if (fd >= 0 && ::tcgetattr(fd, &raw) == 0) {
                ::cfmakeraw(&raw);
                ::tcsetattr(fd, TCSANOW, &raw);
                ::tcflush(fd, TCIOFLUSH);
            }
            return fd;
        };
        const auto send = [](int fd, const QByteArray& frame) {
            return ::write(fd, frame.constData(), size_t(frame.size())) == frame.size();
        };
        constexpr int kRounds = 100;
        const QByteArray own = routeReply(4, 4);
        QStringList foreign;
        for (int round = 0; round < kRounds; ++round) {
            int leaving[3];
            for (int output = 1; output <= 3; ++output) {
                leaving[output - 1] = openClient();
                QVERIFY(leaving[output - 1] >= 0);
                QVERIFY(send(leaving[output - 1], buttonFrame(inputIndex(output, output))));
                QTRY_COMPARE(taken(), 4 * round + output);
            }
            for (const int fd : leaving)
                ::close(fd);
            const int next = openClient();
            QVERIFY(next >= 0);
            QVERIFY(send(next, buttonFrame(inputIndex(4, 4))));
            QByteArray read;
            const auto readOwn = [&] {
                char buffer[256];
                for (ssize_t n; (n = ::read(next, buffer, sizeof buffer)) > 0;)
                    read.append(buffer, n);
                return read.contains(own);
            };
            QTRY_VERIFY2(readOwn(), read.constData());
            ::close(next);
            if (!read.startsWith(own))
                foreign << QString::fromLatin1(read);
        }
        QVERIFY2(foreign.isEmpty(), qPrintable(QStringLiteral("%1 of %2 rounds: %3")
                                                   .arg(foreign.size())
                                                   .arg(kRounds)
                                                   .arg(foreign.join('|'))));
    }
};

QTEST_GUILESS_MAIN(TestShareHub)
#include "tst_sharehub.moc"
