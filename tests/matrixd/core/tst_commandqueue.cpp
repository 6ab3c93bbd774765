// The queue of commands for the line, alone: whose turn it is, what a newer command replaces,
// and where a client's burst stops.

#include "core/commandqueue.h"
#include "support/switcher.h"

#include <QtTest>

using namespace switcher;

namespace {

QueuedCommand command(const QByteArray& frame, Origin origin)
{
    return {CommandFrame(frame), origin, {}};
}

// Sends and finishes every command in turn; the frames in the order they went out.
QList<QByteArray> drain(CommandQueue& queue)
{
    QList<QByteArray> sent;
    while (QueuedCommand* onLine = queue.sendNext()) {
        sent << QByteArray(onLine->frame);
        queue.finishOnLine();
    }
    return sent;
}

} // namespace

class TestCommandQueue : public QObject {
    Q_OBJECT
private slots:
    // A burst from one client delays another's command by one exchange, not by the burst.
    void originsTakeTurns()
    {
        CommandQueue queue;
        const Origin busy = 0;
        const Origin other = 1;
        for (int input = 1; input <= 4; ++input)
            queue.push(command(buttonFrame(inputIndex(1, input)), busy));
        queue.push(command(buttonFrame(inputIndex(2, 3)), other));
        queue.push(command(kStatusQuery, kServiceOrigin));
        QCOMPARE(queue.pendingFrom(busy), 4u);
        QCOMPARE(drain(queue), QList<QByteArray>({buttonFrame(inputIndex(1, 1)),
                                                  buttonFrame(inputIndex(2, 3)), kStatusQuery,
                                                  buttonFrame(inputIndex(1, 2)),
                                                  buttonFrame(inputIndex(1, 3)),
                                                  buttonFrame(inputIndex(1, 4))}));
        QVERIFY(queue.isEmpty());
    }

    // The service's newer route for an output takes the waiting one's place; an arrow, a
    // client's frame and the command already on the line are never replaced.
    void serviceCommandsReplaceWaitingOnesForTheSameTarget()
    {
        CommandQueue queue;
        queue.push(command(buttonFrame(inputIndex(1, 1)), kServiceOrigin));
        QVERIFY(queue.sendNext());
        queue.push(command(buttonFrame(inputIndex(2, 1)), kServiceOrigin));
        queue.push(command(buttonFrame(arrowIndex(3, true)), kServiceOrigin));
        queue.push(command(edidFrame(2), kServiceOrigin));

        QueuedCommand onLineAgain = command(buttonFrame(inputIndex(1, 4)), kServiceOrigin);
        QVERIFY(!queue.replaceWaiting(onLineAgain));
        QueuedCommand route = command(buttonFrame(inputIndex(2, 4)), kServiceOrigin);
        const auto replaced = queue.replaceWaiting(route);
        QVERIFY(replaced);
        QCOMPARE(QByteArray(replaced->frame), buttonFrame(inputIndex(2, 1)));
        QueuedCommand arrowTarget = command(buttonFrame(inputIndex(3, 2)), kServiceOrigin);
        QVERIFY(!queue.replaceWaiting(arrowTarget));
        QueuedCommand edid = command(edidFrame(7), kServiceOrigin);
        QVERIFY(queue.replaceWaiting(edid));
        QueuedCommand clients = command(edidFrame(9), 0);
        QVERIFY(!queue.replaceWaiting(clients));

        queue.finishOnLine();
        QCOMPARE(drain(queue), QList<QByteArray>({buttonFrame(inputIndex(2, 4)),
                                                  buttonFrame(arrowIndex(3, true)), edidFrame(7)}));
    }

    void aClientsQueueIsBoundedAndALostLineTakesAll()
    {
        CommandQueue queue;
        for (std::size_t i = 0; i < CommandQueue::kMostQueuedPerOrigin; ++i) {
            QVERIFY(!queue.isFull(0));
            queue.push(command(kStatusQuery, 0));
        }
        QVERIFY(queue.isFull(0));
        QVERIFY(!queue.isFull(1));
        QVERIFY(queue.sendNext());
        QCOMPARE(queue.takeAll().size(), CommandQueue::kMostQueuedPerOrigin);
        QVERIFY(!queue.onLine());
        QVERIFY(queue.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandQueue)
#include "tst_commandqueue.moc"
