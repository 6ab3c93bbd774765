/*
 * Gives each refusal kind the short phrase that the refusal summary prints for it.
 */
#include "http/httprefusal.h"

QString refusalName(HttpRefusal refusal)
{
    // Every enumerator has a case that returns, and without a default the compiler can warn when a
    // kind is added without a name.
    switch (refusal) {
    case HttpRefusal::TooManyClients:
        return QStringLiteral("too many clients");
    case HttpRefusal::HeadersTooLarge:
        return QStringLiteral("headers too large");
    case HttpRefusal::BodyDeclaredTooLarge:
        return QStringLiteral("body declared too large");
    case HttpRefusal::BodyTooLarge:
        return QStringLiteral("body too large");
    case HttpRefusal::Pipelined:
        return QStringLiteral("pipelined request");
    case HttpRefusal::RequestTooSlow:
        return QStringLiteral("request too slow");
    case HttpRefusal::WrongPassword:
        return QStringLiteral("wrong password");
    case HttpRefusal::TooSoon:
        return QStringLiteral("too soon after a wrong password");
    // Both change refusals return 403 yet keep separate names, since each kind is its own line of
    // the log.
    case HttpRefusal::ChangeFromAnotherSite:
        return QStringLiteral("change from another site");
    case HttpRefusal::ChangeWithoutOrigin:
        return QStringLiteral("change by cookie without an origin");
    case HttpRefusal::LoginFromAnotherSite:
        return QStringLiteral("login from another site");
    case HttpRefusal::LoginWrongPassword:
        return QStringLiteral("login with a wrong password");
    case HttpRefusal::LoginTooSoon:
        return QStringLiteral("login too soon after a wrong password");
    // The events kinds are named apart from the login and change kinds, even where the cause is
    // alike, such as a wrong password.
    case HttpRefusal::EventsNotHere:
        return QStringLiteral("WebSocket not at the events");
    case HttpRefusal::EventsHostNotServed:
        return QStringLiteral("events for a host name not served");
    case HttpRefusal::EventsWithoutPassword:
        return QStringLiteral("events without the password");
    case HttpRefusal::EventsFromAnotherSite:
        return QStringLiteral("events from another site");
    case HttpRefusal::EventsUnanswered:
        return QStringLiteral("events closed unanswered");
    case HttpRefusal::EventsUnread:
        return QStringLiteral("events closed unread");
    }
    // Reached only for a value outside the enumeration, for example one cast from an integer; it
    // gets an empty name.
    return {};
}
