/*
 * Works out one reply text that moves a share client from what it knew toward the switcher's
 * current facts, and what the client will know once it has read that text. Route changes win: an
 * EDID change is announced only when no output's input changed, so a client behind on both needs
 * two calls.
 */
#include "shares/announcement.h"

#include "switcher/replies.h"

Announcement nextAnnouncement(const SwitcherFacts& known, const SwitcherFacts& now)
{
    QList<int> changed;
    for (int output = 1; output <= kOutputCount; ++output) {
        // Only outputs whose input is known now count; an output that became unknown is never
        // announced.
        if (now.input(output) && now.input(output) != known.input(output))
            changed.append(output);
    }
    Announcement next{{}, known};
    if (!changed.isEmpty()) {
        next.text = changed.size() == 1 ? reply::route(changed.first(), *now.input(changed.first()))
                                        : reply::status(now.inputOfOutput);
        // Either way every output with a known input reads as it is now; the rest stay.
        for (int output = 1; output <= kOutputCount; ++output) {
            if (now.input(output))
                next.known.inputOfOutput.at(std::size_t(output - 1)) = now.input(output);
        }
    } else if (now.edidMode && now.edidMode != known.edidMode) {
        next.text = reply::edid(*now.edidMode);
        next.known.edidMode = now.edidMode;
    }
    return next;
}
