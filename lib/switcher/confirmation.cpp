#include "confirmation.h"

#include "replies.h"
#include "routing.h"

#include <QList>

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
        const auto input = routingOf(effects).at(std::size_t(button.output - 1));
        return input && (button.role != ButtonRole::Input || *input == button.input);
    }
    case FrameRequest::Kind::Unknown:
        break;
    }
    return true;
}

namespace {

// Every reply that confirms the frame; none where any text at all does.
QList<QByteArray> confirmingReplies(const FrameRequest& request)
{
    QList<QByteArray> replies;
    switch (request.kind) {
    case FrameRequest::Kind::StatusQuery:
        for (int code = 0; code < kInputCount * kInputCount * kInputCount * kInputCount; ++code) {
            Routing routing;
            for (int output = 0, rest = code; output < kOutputCount; ++output, rest /= kInputCount)
                routing.at(std::size_t(output)) = rest % kInputCount + 1;
            replies << reply::status(routing);
        }
        break;
    case FrameRequest::Kind::EdidMode:
        replies << reply::edid(request.edidMode);
        break;
    case FrameRequest::Kind::Button:
        if (request.button.role == ButtonRole::Input) {
            replies << reply::route(request.button.output, request.button.input);
        } else if (request.button.role != ButtonRole::Power) {
            for (int input = 1; input <= kInputCount; ++input)
                replies << reply::route(request.button.output, input);
        }
        break;
    case FrameRequest::Kind::Unknown:
        break;
    }
    return replies;
}

} // namespace

ReplyPart replyPart(const CommandFrame& frame, const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || QString::fromLatin1(bytes) != text)
        return ReplyPart::Neither;
    ReplyPart part = ReplyPart::Neither;
    for (const QByteArray& whole : confirmingReplies(recognizeFrame(frame))) {
        if (whole == bytes)
            return ReplyPart::Whole;
        if (whole.startsWith(bytes))
            part = ReplyPart::Beginning;
    }
    return part;
}
