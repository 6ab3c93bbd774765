/*
 * Sorts a client block into a request. A ping is a ping, and a bare status header asks for that
 * block. A status block with items is a read-only change, unless it is the routing block, whose
 * items become 1-based routes. Any other header stays Unknown.
 */
#include "videohub/videohubrequest.h"

#include "switcher/commandframe.h"
#include "switcher/names.h"
#include "videohub/videohubprotocol.h"

namespace {

// The item fit for a log line: at most 40 characters, quoted.
QString quotedItem(const QString& item)
{
    constexpr qsizetype kShown = 40;
    // A 50-character item shows as its first 40 characters and "...", in quotes.
    return u'"' + (item.size() > kShown ? item.left(kShown) + QStringLiteral("...") : item) + u'"';
}

} // namespace

VideohubRequest VideohubRequest::parse(const VideohubBlock& block)
{
    VideohubRequest request;
    // Trimmed, so surrounding whitespace does not turn a known header into an unknown one.
    request.header = block.header.trimmed();
    if (request.header == videohub::kPing) {
        request.kind = Kind::Ping;
        return request;
    }
    if (!videohub::kStatusHeaders.contains(request.header))
        return request;
    if (block.items.isEmpty()) {
        request.kind = Kind::StatusDump;
        return request;
    }
    if (request.header != videohub::kOutputRouting) {
        request.kind = Kind::ReadOnlyChange;
        return request;
    }
    request.kind = Kind::Routes;
    for (const QString& item : block.items) {
        // OUT IN, both counted from 0.
        const QStringList numbers = item.trimmed().split(videohub::kItemSeparator);
        // An item that does not split into exactly two parts, or has a part outside 0 to count -
        // 1, gives no number.
        const auto output =
            numbers.size() == 2 ? wholeNumberIn(numbers.at(0), 0, kOutputCount - 1) : std::nullopt;
        const auto input =
            numbers.size() == 2 ? wholeNumberIn(numbers.at(1), 0, kInputCount - 1) : std::nullopt;
        // One bad item voids the whole block, so none of its routes is made; with four outputs, "4
        // 0" is refused.
        if (!output || !input) {
            request.kind = Kind::InvalidRoutes;
            request.routes.clear();
            request.problem =
                QStringLiteral("%1 is not OUTPUT INPUT with an output 0 to %2 and an input 0 to %3")
                    .arg(quotedItem(item))
                    .arg(kOutputCount - 1)
                    .arg(kInputCount - 1);
            return request;
        }
        // Stored 1-based: "1 2" becomes output 2, input 3.
        request.routes.append({*output + 1, *input + 1});
    }
    return request;
}
