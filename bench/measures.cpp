/*
 * Benchmarks the matrix panel's window inside this process, and its program as a separate process,
 * producing Findings rows with goals and notes. Each measure builds its own rig: a live window on
 * a pseudo-terminal line, bare text boxes, or a spawned process. It samples steady-clock timings,
 * drops warm-up iterations or runs, and turns the samples into Summary rows. memoryAfterEntries
 * starts this same program with --memory-child, whose runMemoryChild prints "key value" lines on
 * stdout for the parent to parse. The anonymous-namespace helpers produce realistic log text and
 * labels.
 */
#include "measures.h"

#include "rig.h"
#include "serial/replyintake.h"
#include "switcher/commandframe.h"
#include "switcher/replies.h"
#include "switcher/replydecoder.h"
#include "switcher/replytext.h"
#include "switcher/wire.h"
#include "window/form1.h"
#include "window/messagelog.h"
#include "window/twips.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTextCursor>

#include <cstdio>
#include <thread>

using namespace std::chrono_literals;
using Unit = Figure::Unit;

namespace {

// Cycles through 16 argument pairs: n % 4 + 1 gives the first argument and n / 4 % 4 + 1 the
// second, each 1..4; e.g. n = 5 gives (2, 2) and n = 6 gives (3, 2), repeating every 16.
QString entryFor(int n)
{
    return routeMessage(n % 4 + 1, n / 4 % 4 + 1);
}

// Realistic log content: route entries, CR LF before each, as the window appends them.
QString logFiller(qsizetype chars)
{
    // Stops as soon as the size reaches chars, so the last entry can run past the target; the
    // extra 64 in the reserve is room for that overshoot. A chars of zero or less returns an empty
    // string.
    QString text;
    text.reserve(chars + 64);
    for (int n = 0; text.size() < chars; ++n)
        text += QStringLiteral("\r\n") + entryFor(n);
    return text;
}

// A fresh cursor sits at position 0, so moving to End with KeepAnchor selects the whole document;
// ensureCursorVisible then scrolls to the end, mirroring what the log does after selectAll.
void selectWholeText(QPlainTextEdit& box)
{
    QTextCursor cursor(box.document());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    box.setTextCursor(cursor);
    box.ensureCursorVisible();
}

// Whole megabytes from 1 << 20 upward and whole kilobytes below, both truncated: 64 << 10 = 65536
// gives "64 kB log", 10 << 20 gives "10 MB log", and 1000 characters gives "0 kB log".
QString sizeLabel(qsizetype chars)
{
    if (chars == 0)
        return QStringLiteral("empty log");
    if (chars >= (1 << 20))
        return QStringLiteral("%1 MB log").arg(chars >> 20);
    return QStringLiteral("%1 kB log").arg(chars >> 10);
}

// Written once, after all of decoding's blocks, from the summed result sizes, so the decodeReply
// calls cannot be dropped as dead code.
volatile qsizetype g_sink = 0; // keeps the decoder's work observable

} // namespace

// Adds two rows. The first is the spread of lit against a 32 ms median goal, with timeouts counted
// as missing. The second is the split count, which must be 0 and is shown as "splits of of".
void addReplyToLamps(Findings& f, const std::array<const char*, 2>& ids,
                     const std::array<const char*, 2>& titles, const Summary& lit, int timeouts,
                     int splits, int of)
{
    f.add(
        spread(ids[0], titles[0], lit, below(32, "< 32 ms median")).missing(timeouts, "timeouts"));
    f.add(single(ids[1], titles[1], Unit::Count, splits, atMost(0, "0"))
              .as(QStringLiteral("%1 of %2").arg(splits).arg(of)));
}

// The second row's value is told.median minus timer.median: told 33.1 ms and timer 30.4 ms give
// 2.7 ms beyond the settle wait.
void addBeyondSettle(Findings& f, const std::array<const char*, 2>& ids, const QString& title,
                     const QString& less, const Summary& told, const Summary& timer,
                     const Figure::Goal& goal, int missed, const char* what)
{
    f.add(spread(ids[0], title, told, baseline()));
    f.add(
        single(ids[1], less.arg(formatMs(timer.median)), Unit::Ms, told.median - timer.median, goal)
            .missing(missed, what));
}

Findings clickToWire(const Settings& s)
{
    LiveWindow w;
    if (!w.ok())
        return Findings::failed(w.error());
    // Lets the new window's queued start-up events run before the first click is timed.
    runEventLoopFor(50ms);
    constexpr int kWarmup = 10;
    std::vector<double> samples;
    int wrongFrames = 0;
    // The kWarmup extra clicks are left out of the samples, but a wrong frame during warm-up still
    // counts in wrongFrames.
    for (int n = 0; n < s.clicks + kWarmup; ++n) {
        // The same 16-pair cycle as entryFor, so successive clicks hit different buttons.
        const int index = inputButtonIndex(n % 4 + 1, n / 4 % 4 + 1);
        auto* button = w.form().findChild<QPushButton*>(QStringLiteral("Command1_%1").arg(index));
        if (!button)
            return Findings::failed(QStringLiteral("no button Command1_%1").arg(index));
        const CommandFrame expected = buttonCommandFrame(index);
        // The previous click's repaint does not belong to this one.
        QCoreApplication::processEvents();
        const auto t0 = Clock::now();
        button->click();
        // t1 is taken only after read returns, so each sample spans the click handler, the serial
        // write and the read.
        const QByteArray got = w.line().read(500ms, expected.size());
        const auto t1 = Clock::now();
        if (got != expected)
            ++wrongFrames;
        if (n >= kWarmup)
            samples.push_back(msBetween(t0, t1));
    }
    Findings f;
    f.add(spread("1", "Click to wire: click() to frame readable", summarize(samples),
                 below(2, "< 2 ms median"), "clicks"));
    // The note appears only when a frame differed or the window raised failure boxes.
    if (wrongFrames || w.failureBoxes())
        f.note(QStringLiteral("1: %1 frames differed from the expected bytes, %2 failure boxes")
                   .arg(wrongFrames)
                   .arg(w.failureBoxes()));
    return f;
}

Findings replyToLamp(const Settings& s)
{
    LiveWindow w;
    if (!w.ok())
        return Findings::failed(w.error());
    runEventLoopFor(50ms);
    const LampGrid lamps = routingLamps(w.form());
    ReplyIntake* intake = replyIntakeOf(w.form());
    LampTally tally;
    // Each iteration writes a status reply for a different routing. The writer callback stamps the
    // first byte's time and returns the last byte's time from writePaced. The check waits until
    // the lamps show that routing, up to 1 s, and tally collects the spans, timeouts, splits and
    // stalls.
    for (int n = 0; n < s.lampIterations; ++n) {
        const std::array<int, 4> want = routingFor(n);
        const QByteArray status = reply::status(knownRouting(want));
        timeReplyToLamps(
            *intake, w.serial(), {},
            [&](Clock::time_point& first, Clock::time_point& last) {
                first = Clock::now();
                last = writePaced(w.line(), status);
                return true;
            },
            [&] { return showsRouting(lamps, want); }, 1s, tally);
    }
    // The same kind of timer alone in this event loop: how late a 30 ms wait ends by itself.
    std::vector<double> timerAlone;
    // Same count as the lamp runs, so 2a and 2c summarize equally many samples.
    for (int n = 0; n < s.lampIterations; ++n)
        timerAlone.push_back(settleTimerAloneMs());
    // Applying a status reply text by itself: what the window does once the settle wait ends.
    std::vector<double> applying;
    // Emits replyText directly, bypassing the serial line and the settle wait. Only work done
    // within the emit call is timed, and the 2 ms event loop first drains what the previous reply
    // left queued.
    for (int n = 0; n < s.lampIterations; ++n) {
        const QString text = QString::fromLatin1(reply::status(knownRouting(routingFor(n))));
        runEventLoopFor(2ms);
        const auto t0 = Clock::now();
        emit intake->replyText(text);
        applying.push_back(msBetween(t0, Clock::now()));
    }
    Findings f;
    const Summary toLamps = summarize(tally.toLamps);
    const Summary timer = summarize(timerAlone);
    const Summary apply = summarize(applying);
    // The split count is out of the runs that remained after stalled writes were left out, so its
    // denominator excludes tally.stalls.
    addReplyToLamps(f, {"2a", "2b"},
                    {"Reply to lamp: first byte of paced status to 4 lamps lit",
                     "Reply to lamp: split replies"},
                    toLamps, tally.timeouts, tally.splits, s.lampIterations - tally.stalls);
    f.add(
        spread("2c", "Baseline: a 30 ms precise timer alone, start to timeout", timer, baseline()));
    f.add(spread("2d", "Baseline: the window applying one status reply text", apply, baseline()));
    const Summary writeSpan = summarize(tally.writeSpans);
    f.note(QStringLiteral("2: medians: first byte to the port's first notification %1, from there "
                          "to the lamps %2 (the 30 ms settle wait, decoding, applying); max to "
                          "lamps %3. Writing the 14 paced bytes took %4 median (%5 max); %6 runs "
                          "left out because the writer itself stalled past 30 ms.")
               .arg(formatMs(summarize(tally.toNotice).median),
                    formatMs(summarize(tally.noticeToLamps).median), formatMs(toLamps.max),
                    formatMs(writeSpan.median), formatMs(writeSpan.max))
               .arg(tally.stalls));
    return f;
}

Findings logAppend(const Settings& s)
{
    // Sized like the window's Text1, so wrapping and layout cost match the real log.
    const QSize boxSize(twipsToPixels(5055), twipsToPixels(3255)); // the window's Text1
    QPlainTextEdit logBox;
    logBox.resize(boxSize);
    // logBox is driven by MessageLog, which appends. wholeBox is the comparison that re-sets its
    // entire text on every entry; undo is off there, so setPlainText keeps no history.
    MessageLog log(logBox);
    QPlainTextEdit wholeBox;
    wholeBox.resize(boxSize);
    wholeBox.setUndoRedoEnabled(false);
    wholeBox.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logBox.show();
    wholeBox.show();
    // Timing a box that is not yet on screen would leave out its repaint.
    if (!waitExposed(logBox) || !waitExposed(wholeBox))
        return Findings::failed(QStringLiteral("log box not exposed"));
    QString whole; // what the rewriting box shows

    // First appends warm font and glyph caches; they would weigh on the empty-log figure.
    int entry = 0;
    // entry keeps counting after warm-up, so later messages continue the cycle instead of
    // repeating its start.
    for (; entry < 20; ++entry) {
        log.appendEntry(entryFor(entry));
        log.selectAll();
        QCoreApplication::processEvents();
    }
    log.clear();
    runEventLoopFor(50ms);
    std::array<Summary, 3> append, appendCall, rewrite;
    for (std::size_t n = 0; n < s.logSizes.size(); ++n) {
        // Sizes are reached cumulatively: only the shortfall is filled. With {0, 1 MB, 10 MB},
        // size 0 adds nothing, the second step fills up to 1 MB less what the appends already
        // added, and the third step adds roughly 9 MB more. wholeBox is brought to the same
        // content.
        if (log.text().size() < s.logSizes[n]) {
            const QString filler = logFiller(s.logSizes[n] - log.text().size());
            log.appendText(filler);
            log.selectAll();
            whole += logToDisplay(filler);
            wholeBox.setPlainText(whole);
            selectWholeText(wholeBox);
            runEventLoopFor(100ms);
        }
        std::vector<double> full, call, rewritten;
        for (int i = 0; i < s.appends; ++i) {
            const QString message = entryFor(entry++);
            // call covers only appendEntry and selectAll; full also includes the processEvents
            // that lays out and repaints.
            const auto t0 = Clock::now();
            log.appendEntry(message);
            log.selectAll();
            const auto t1 = Clock::now();
            QCoreApplication::processEvents();
            const auto t2 = Clock::now();
            call.push_back(msBetween(t0, t1));
            full.push_back(msBetween(t0, t2));
        }
        for (int i = 0; i < s.rewrites; ++i) {
            const QString message = entryFor(entry++);
            const auto t0 = Clock::now();
            // Same CR LF plus entry as an append, but the whole accumulated text is set again, so
            // the cost grows with the log size.
            whole += logToDisplay(QStringLiteral("\r\n") + message);
            wholeBox.setPlainText(whole);
            selectWholeText(wholeBox);
            QCoreApplication::processEvents();
            rewritten.push_back(msBetween(t0, Clock::now()));
        }
        // The three Summary slots match the three entries of logSizes by index.
        append[n] = summarize(full);
        appendCall[n] = summarize(call);
        rewrite[n] = summarize(rewritten);
    }
    Findings f;
    // Three sizes timed one way, and the largest over the empty log.
    const auto series = [&](const std::array<const char*, 4>& ids, const char* way,
                            const std::array<Summary, 3>& times, const Figure::Goal& goal,
                            const Figure::Goal& ratioGoal) {
        for (std::size_t n = 0; n < 3; ++n)
            f.add(spread(ids[n], QStringLiteral("%1, %2").arg(way, sizeLabel(s.logSizes[n])),
                         times[n], goal, "appends"));
        f.add(single(ids[3], QStringLiteral("%1, %2 / empty").arg(way, sizeLabel(s.logSizes[2])),
                     Unit::Ratio, times[2].median / times[0].median, ratioGoal));
    };
    series({"3a", "3b", "3c", "3d"}, "Log append", append, {}, atMost(2, "<= 2x"));
    series({"3e", "3f", "3g", "3h"}, "Whole-text rewrite", rewrite, baseline(), baseline());
    f.note(QStringLiteral("3: one append = appendEntry + selectAll (as after each reply) + the "
                          "event processing that follows (layout, repaint). The calls alone: "
                          "%1 / %2 / %3 median.")
               .arg(formatMs(appendCall[0].median), formatMs(appendCall[1].median),
                    formatMs(appendCall[2].median)));
    return f;
}

Findings decoding(const Settings& s)
{
    const std::array<QByteArray, 9> mix = {
        reply::route(1, 2),
        reply::route(4, 3),
        reply::status({1, 2, 3, 4}),
        reply::edid(3),
        reply::edid(10),
        reply::ack(),
        QByteArrayLiteral("READY v1.02"),                // free text
        QByteArray("s1\xB2", 3),                         // a high-bit byte empties the chunk
        QByteArray("\r\ns10s2", 7) + reply::route(3, 1), // a status cut short
    };
    std::vector<double> rates;
    qsizetype sink = 0;
    // One extra block is run and discarded. Each kept rate is decodePerBlock divided by the
    // block's seconds: 200000 replies in 0.25 s give 800000/s, shown as "0.80 M replies/s".
    for (int b = 0; b < s.decodeBlocks + 1; ++b) {
        const auto t0 = Clock::now();
        for (int n = 0; n < s.decodePerBlock; ++n)
            sink += decodeReply(bytes2BSTR(mix[std::size_t(n) % mix.size()])).size();
        const double seconds = msBetween(t0, Clock::now()) / 1000;
        if (b > 0) // the first block warms caches and the allocator
            rates.push_back(s.decodePerBlock / seconds);
    }
    g_sink = sink;
    const Summary perSecond = summarize(rates);
    Findings f;
    f.add(single("4",
                 QStringLiteral("Decoding: bytes2BSTR + decodeReply, mix of %1 reply forms")
                     .arg(mix.size()),
                 Unit::Plain, perSecond.median)
              .as(QStringLiteral("%1 M replies/s").arg(perSecond.median / 1e6, 0, 'f', 2)));
    f.note(QStringLiteral("4: median of %1 blocks of %2 replies; slowest block %3 M/s.")
               .arg(perSecond.count)
               .arg(s.decodePerBlock)
               .arg(perSecond.min / 1e6, 0, 'f', 2));
    return f;
}

Findings panelStartup(const Settings& s)
{
    // Serves as the panel's working directory and holds the COM1 link made in each run.
    QTemporaryDir dir;
    if (!dir.isValid())
        return Findings::failed(QStringLiteral("no temporary directory"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the panel start without a display; the painting log rule still
    // reports its flushes on stderr.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The widget painter logs each flush to the screen; the first one of Form1 is its first frame.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    std::vector<double> toFrame;
    std::vector<double> resident;
    // startupRuns + 1 runs; run 0 is timed but not kept.
    for (int n = 0; n < s.startupRuns + 1; ++n) {
        // A fresh line each run, so no port lock or buffered byte carries over.
        PseudoTerminal pty;
        if (!pty.open() || !pty.linkAs(dir.filePath(QStringLiteral("COM1"))))
            return Findings::failed(QStringLiteral("no pseudo-terminal"));
        QProcess panel;
        panel.setWorkingDirectory(dir.path());
        panel.setProcessEnvironment(env);
        long kb = -1;
        // Spawns s.panel and watches its stderr until the first flush naming Form1, within 10 s.
        // kb stays -1 unless the second callback reads the child's resident size.
        const std::optional<double> ms = spawnUntilLine(
            panel, s.panel, {}, QProcess::StandardError,
            [](const QByteArray& line) {
                return line.contains("Flushing QRegion") && line.contains("name=\"Form1\"");
            },
            [&] { kb = residentKb(panel.processId()); }, 10s);
        if (!ms)
            return Findings::failed(QStringLiteral("%1 showed no window").arg(s.panel));
        if (n > 0) { // the first run fills the page cache
            toFrame.push_back(*ms);
            resident.push_back(double(kb));
        }
    }
    Findings f;
    f.add(spread("5a", "Start-up: spawn matrix-panel to its first frame", summarize(toFrame), {},
                 "runs"));
    f.add(single("5b", "Resident memory of matrix-panel, shown", Unit::Kb,
                 summarize(resident).median));
    return f;
}

Findings memoryAfterEntries(const Settings& s)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(s.self, {QStringLiteral("--memory-child"), QString::number(s.memoryEntries)});
    // Waits up to 100 s. On timeout or a nonzero exit the child is killed and reaped before
    // reporting failure.
    if (!child.waitForFinished(100'000) || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(3000);
        return Findings::failed(QStringLiteral("memory child failed"));
    }
    QHash<QByteArray, double> got;
    // Lines that are not exactly "key value" are ignored. A key the child never printed reads as
    // 0.0 from value().
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> kv = line.split(' ');
        if (kv.size() == 2)
            got.insert(kv[0], kv[1].toDouble());
    }
    const double first = got.value("first_replies_ms");
    const double last = got.value("last_replies_ms");
    Findings f;
    f.add(single("5c", "Start-up in process: main() to first paint (one run)", Unit::Ms,
                 got.value("main_to_first_paint_ms")));
    f.add(
        single("5d", "Resident memory after start-up", Unit::Kb, got.value("rss_after_start_kb")));
    f.add(single("5e", QStringLiteral("Resident memory after %L1 log entries").arg(s.memoryEntries),
                 Unit::Kb, got.value("rss_after_entries_kb")));
    f.add(single("5f",
                 QStringLiteral("Status reply applied, last %1 / first %1 of the run")
                     .arg(qlonglong(got.value("edge_replies"))),
                 Unit::Ratio, last / first));
    f.note(QStringLiteral("5c-f: a child of matrix-bench doing what main.cpp does; the entries "
                          "came as status replies through the window (4 entries each, then the "
                          "event loop), %1 characters of log in %2 s; one reply %3 median at the "
                          "start, %4 at the end.")
               .arg(qlonglong(got.value("log_chars")))
               .arg(got.value("entries_s"), 0, 'f', 1)
               .arg(formatMs(first), formatMs(last)));
    return f;
}

// Exit codes: 2 if the directory or pseudo-terminal set-up fails, 3 if no paint arrives within 5
// s, and 0 after every key has been printed.
int runMemoryChild(int entries, Clock::time_point mainEntered)
{
    QTemporaryDir dir;
    PseudoTerminal pty;
    // The working directory becomes the temporary directory holding the COM1 link, as panelStartup
    // gives the spawned panel.
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !pty.open() ||
        !pty.linkAs(dir.filePath(QStringLiteral("COM1"))))
        return 2;
    // The same steps as the panel's main().
    QtSerialControl serial;
    CountingBoxes boxes;
    Form1 window(serial, boxes);
    bool painted = false;
    Clock::time_point paintedAt;
    // The filter's callback records only the moment it fires; the loop below ends as soon as
    // painted is set.
    FirstPaint watch([&] {
        painted = true;
        paintedAt = Clock::now();
    });
    window.installEventFilter(&watch);
    window.load();
    window.show();
    const auto deadline = Clock::now() + 5s;
    // Sleeping 100 µs between event passes keeps the wait from spinning. The deadline is 5 s after
    // show().
    while (!painted && Clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(100us);
    }
    if (!painted)
        return 3;
    std::printf("main_to_first_paint_ms %.3f\n", msBetween(mainEntered, paintedAt));
    // Lets post-paint work settle before resident memory is read.
    runEventLoopFor(200ms);
    std::printf("rss_after_start_kb %ld\n", residentKb(QCoreApplication::applicationPid()));

    // Status replies through the window's own path (decode, four entries, lamps, select all),
    // each followed by the event loop as when it arrives from the line.
    MessageLog& log = *messageLogOf(window);
    ReplyIntake* intake = replyIntakeOf(window);
    // One status reply makes four log entries, so replies is entries / 4. edge is a tenth of the
    // replies, clamped to 1..1000: 100000 entries give 25000 replies and edge 1000, while 1000
    // entries give 250 replies and edge 25.
    const int replies = entries / 4;
    const int edge = std::max(1, std::min(1000, replies / 10));
    std::vector<double> firstReplies;
    std::vector<double> lastReplies;
    const auto t0 = Clock::now();
    for (int n = 0; n < replies; ++n) {
        const auto r0 = Clock::now();
        emit intake->replyText(QString::fromLatin1(reply::status(knownRouting(routingFor(n)))));
        QCoreApplication::processEvents();
        const double ms = msBetween(r0, Clock::now());
        // Only the first and last edge replies are timed into the summaries; the middle of the run
        // just grows the log.
        if (n < edge)
            firstReplies.push_back(ms);
        else if (n >= replies - edge)
            lastReplies.push_back(ms);
    }
    std::printf("first_replies_ms %.4f\n", summarize(firstReplies).median);
    std::printf("last_replies_ms %.4f\n", summarize(lastReplies).median);
    std::printf("edge_replies %d\n", edge);
    std::printf("entries_s %.3f\n", msBetween(t0, Clock::now()) / 1000);
    runEventLoopFor(200ms);
    std::printf("rss_after_entries_kb %ld\n", residentKb(QCoreApplication::applicationPid()));
    // The log's length after all replies, which the parent reports beside the memory figure.
    std::printf("log_chars %lld\n", static_cast<long long>(log.text().size()));
    return 0;
}
