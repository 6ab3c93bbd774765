#pragma once

#include <QString>

// What the server turns away before the greeting, each kind logged whole once an address.
enum class VideohubRefusal {
    NotAllowed,     // not in allow
    TooManyClients, // max_clients already
};

// How the refusal summary names the kind.
inline QString refusalName(VideohubRefusal refusal)
{
    return refusal == VideohubRefusal::NotAllowed ? QStringLiteral("not in allow")
                                                  : QStringLiteral("over max_clients");
}
