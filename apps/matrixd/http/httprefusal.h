#pragma once

#include "network/refusallog.h"

#include <QString>

// What the web surface refuses or cuts off, each kind logged whole once an address. A kind is
// one line of the log: the same refusal met at two places is two kinds.
enum class HttpRefusal {
    TooManyClients,        // the listener: max_clients connections already
    HeadersTooLarge,       // 431
    BodyDeclaredTooLarge,  // 413 on its Content-Length
    BodyTooLarge,          // 413 as it arrives
    Pipelined,             // 400
    RequestTooSlow,        // closed: no whole request in time
    WrongPassword,         // a request's credentials
    TooSoon,               // a request while its address waits after a wrong password
    ChangeFromAnotherSite, // 403
    ChangeWithoutOrigin,   // 403: by the page's cookie with no Origin to say where from
    LoginFromAnotherSite,
    LoginWrongPassword,
    LoginTooSoon,
    EventsNotHere,         // a WebSocket asked for anywhere but the events
    EventsHostNotServed,   // 421
    EventsWithoutPassword, // 401 or 429
    EventsFromAnotherSite, // 403
    EventsUnanswered,      // closed: no answer to a ping
    EventsUnread,          // closed: it stopped reading
};

// How the refusal summary names the kind.
QString refusalName(HttpRefusal refusal);

using HttpRefusalLog = RefusalLog<HttpRefusal>;
