#include "shares/shareinput.h"

#include <algorithm>

bool ShareInput::opened()
{
    if (clientOpens_++ > 0)
        return false;
    ++session_;
    owedWrite_.reset();
    return true;
}

bool ShareInput::closed(std::optional<bool> othersStay)
{
    if (!othersStay)
        return clientOpens_ > 0 && --clientOpens_ == 0;
    if (*othersStay) {
        clientOpens_ = std::max(clientOpens_ - 1, 1);
        return false;
    }
    return std::exchange(clientOpens_, 0) > 0;
}

void ShareInput::wrote()
{
    ++writesNoted_;
    if (owedWrite_ == session_) {
        owedWrite_.reset();
        return;
    }
    writes_.append(session_);
}

QList<ShareInput::Frame> ShareInput::take(const QByteArray& bytes)
{
    // Reading flushes whatever was written before it: write events noted with nothing to
    // read were for bytes taken already.
    QList<Session> writers = std::exchange(writes_, {});
    if (bytes.isEmpty())
        return {};
    if (writers.isEmpty()) {
        // Written just after the events were read, by a client open now.
        owedWrite_ = session_;
        return parse(session_, bytes);
    }
    const bool oneSession = std::all_of(writers.cbegin(), writers.cend(),
                                        [&](Session s) { return s == writers.first(); });
    if (oneSession)
        return parse(writers.first(), bytes);

    // Several sessions wrote since the last read. When each write event brought one whole
    // frame, the order pairs them. Otherwise all of it counts as the first session's, which
    // has ended: a later client may lose its answer, but never gets another's.
    FrameParser trial;
    if (parsing_ == writers.first())
        trial.feed(parser_.pending());
    const QList<CommandFrame> frames = trial.feed(bytes);
    if (frames.size() != writers.size() || !trial.pending().isEmpty() ||
        !trial.takeSkipped().isEmpty())
        return parse(writers.first(), bytes);
    parser_ = FrameParser{};
    parsing_ = writers.last();
    QList<Frame> paired;
    for (qsizetype i = 0; i < frames.size(); ++i)
        paired.append({frames.at(i), writers.at(i)});
    return paired;
}

QList<ShareInput::Frame> ShareInput::parse(Session session, const QByteArray& bytes)
{
    // A half-sent frame of a client that left must not join the next one's.
    if (parsing_ != session) {
        parser_ = FrameParser{};
        parsing_ = session;
    }
    QList<Frame> frames;
    for (const CommandFrame& frame : parser_.feed(bytes))
        frames.append({frame, session});
    skipped_ += parser_.takeSkipped();
    return frames;
}
