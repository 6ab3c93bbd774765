/*
 * Decides whether a decoded reply, or a piece of raw reply text, answers a given command frame.
 * Both public functions first classify the frame with recognizeFrame. replyConfirms checks the
 * decoded effects against that request. replyPart compares text character by character against the
 * lowest and highest confirming reply, so a text can be known as a whole reply or as the start of
 * one before it is decoded. Frames with no confirming reply text are accepted outright by
 * replyConfirms, and replyPart answers Neither for them.
 */
#include "confirmation.h"

#include "replies.h"
#include "routing.h"

#include <optional>

bool replyConfirms(const CommandFrame& frame, const ReplyEffects& effects)
{
    const FrameRequest request = recognizeFrame(frame);
    switch (request.kind) {
    case FrameRequest::Kind::StatusQuery:
        return isStatusReply(effects);
    case FrameRequest::Kind::EdidMode:
        return edidModeOf(effects) == request.edidMode;
    case FrameRequest::Kind::Button: {
        const ButtonMeaning& button = request.button;
        if (button.role == ButtonRole::Power)
            return true;
        // A status reply names every output; only a route reply answers a button.
        if (isStatusReply(effects))
            return false;
        // Outputs run 1..4, so output - 1 indexes the routing. The reply must name this output; an
        // arrow accepts any input there, an input button only its own. For example, button B input
        // 3 looks at index 1, and a reply routing B to 2 does not confirm it.
        const auto input = routingOf(effects).at(std::size_t(button.output - 1));
        return input && (button.role != ButtonRole::Input || *input == button.input);
    }
    case FrameRequest::Kind::Unknown:
        break;
    }
    // Unknown frames are only acknowledged by the switcher, so whatever reply came confirms them.
    return true;
}

namespace {

// The whole replies that confirm a command, as the lowest and the highest of them: they differ
// only in the input digits, which run through consecutive characters.
struct ReplyRange {
    QByteArray low;
    QByteArray high;
};

Routing everyOutputOn(int input)
{
    Routing routing;
    routing.fill(input);
    return routing;
}

// None where any text at all confirms.
std::optional<ReplyRange> confirmingRange(const FrameRequest& request)
{
    switch (request.kind) {
    case FrameRequest::Kind::StatusQuery:
        // Status replies differ only in their input digits, so the replies for every output on 1
        // and every output on kInputCount bound each position of any real status text.
        return ReplyRange{reply::status(everyOutputOn(1)), reply::status(everyOutputOn(kInputCount))};
    case FrameRequest::Kind::EdidMode:
        return ReplyRange{reply::edid(request.edidMode), reply::edid(request.edidMode)};
    case FrameRequest::Kind::Button: {
        const ButtonMeaning& button = request.button;
        if (button.role == ButtonRole::Input)
            return ReplyRange{reply::route(button.output, button.input),
                              reply::route(button.output, button.input)};
        if (button.role != ButtonRole::Power)
            return ReplyRange{reply::route(button.output, 1), reply::route(button.output, kInputCount)};
        // For power any text confirms, so there is no range, and replyPart never holds a beginning
        // for it.
        return std::nullopt;
    }
    case FrameRequest::Kind::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace

ReplyPart replyPart(const CommandFrame& frame, const QString& text)
{
    const auto range = confirmingRange(recognizeFrame(frame));
    // Text longer than a confirming reply cannot be one or begin one. Empty text would begin
    // anything, so it is refused.
    if (!range || text.isEmpty() || text.size() > range->low.size())
        return ReplyPart::Neither;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // For a route range on one output, a digit outside 1..4 at the input position, or any
        // other character that differs, gives Neither.
        if (c < char16_t(range->low.at(i)) || c > char16_t(range->high.at(i)))
            return ReplyPart::Neither;
    }
    // Text that stays in range at every position and is as long as the reply is Whole; a shorter
    // in-range text, such as a reply's first few characters, is a Beginning.
    return text.size() == range->low.size() ? ReplyPart::Whole : ReplyPart::Beginning;
}
