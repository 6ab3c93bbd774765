#pragma once

#include "config/switcherconfig.h"
#include "http/httprefusal.h"
#include "http/httpreply.h"
#include "http/requestguard.h"
#include "http/sessionauth.h"

#include <QHttpServerRequest>

// POST and DELETE /api/v1/session: the page logs in with the password and gets a session
// cookie, and logs out again. Without a password set a login is let in at once.
class SessionLogin {
public:
    // The settings, the sessions, the guard and the refusals' log must outlive it.
    SessionLogin(const SwitcherConfig& config, SessionAuth& auth, RequestGuard& guard,
                 HttpRefusalLog& refusals);

    HttpReply logIn(const QHttpServerRequest& request);
    HttpReply logOut(const QHttpServerRequest& request);

private:
    const SwitcherConfig& config_;
    SessionAuth& auth_;
    RequestGuard& guard_;
    HttpRefusalLog& refusals_;
};
