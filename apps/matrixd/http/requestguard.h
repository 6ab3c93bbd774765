#pragma once

#include "config/switcherconfig.h"
#include "http/httprefusal.h"
#include "http/httpreply.h"
#include "http/sessionauth.h"

#include <QHostAddress>
#include <QHttpServerRequest>

#include <chrono>
#include <optional>

// Who may be served: the host a request names, the site its Origin says it comes from, and the
// password. Each check gives the reply that refuses, logged where a person should hear of it,
// or nothing when the request may go on.
class RequestGuard {
public:
    enum class Access { Read, Change };

    // The surface's settings, its sessions and its refusals' log must outlive it.
    RequestGuard(const SwitcherConfig& config, SessionAuth& auth, HttpRefusalLog& refusals);

    // Without a password only loopback names are served: a page of another site that gets its
    // name to point here (DNS rebinding) is refused with 421.
    std::optional<HttpReply> hostRefusal(const QHttpServerRequest& request) const;
    // The credentials, and for a change also where it comes from: only the page (by its
    // cookie, from its own origin) or a client with a Bearer token may change things.
    std::optional<HttpReply> refusal(const QHttpServerRequest& request, Access access);
    // Why a WebSocket upgrade may not go on: only the events, to whom may read them and from
    // the page's own origin when a browser asks.
    std::optional<HttpReply> upgradeRefusal(const QHttpServerRequest& request);

    // The request names an Origin that is not the site it was sent to.
    bool isForeign(const QHttpServerRequest& request) const;

    // 429 with Retry-After, for an address that must wait after a wrong password.
    static HttpReply tooSoon(std::chrono::seconds wait);

private:
    std::optional<HttpReply> verdictRefusal(const SessionAuth::Result& result,
                                            const QHostAddress& from) const;

    const SwitcherConfig& config_;
    SessionAuth& auth_;
    HttpRefusalLog& refusals_;
};
