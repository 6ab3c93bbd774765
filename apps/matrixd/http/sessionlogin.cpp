/*
 * Answers the page's login and logout requests, building on SessionAuth and RequestGuard. A login
 * is refused when it comes from a foreign origin or has no string password in a JSON body; on
 * success it gets 204 with a session cookie. A logout drops the server's session and sends the
 * browser an expired cookie.
 */
#include "http/sessionlogin.h"

#include "network/peeraddress.h"

#include <QJsonDocument>
#include <QJsonObject>

SessionLogin::SessionLogin(const SwitcherConfig& config, SessionAuth& auth, RequestGuard& guard,
                           HttpRefusalLog& refusals)
    : config_(config), auth_(auth), guard_(guard), refusals_(refusals)
{
}

HttpReply SessionLogin::logIn(const QHttpServerRequest& request)
{
    const QString from = peerAddressText(request.remoteAddress());
    // Another site must not log a browser in behind its user's back.
    if (guard_.isForeign(request)) {
        refusals_.refuse(
            request.remoteAddress(), HttpRefusal::LoginFromAnotherSite,
            QStringLiteral("http: refused a login from %1: it comes from %2, not the page")
                .arg(from, QString::fromLatin1(request.value("origin").left(100))));
        return HttpReply::problem(403, QStringLiteral("log in on matrixd's own page"));
    }
    // Anything but a JSON object holding a string has no password in it.
    const QJsonValue password =
        QJsonDocument::fromJson(request.body()).object().value(QStringLiteral("password"));
    // A body that is not an object, a missing key or a value that is not a string all give 400
    // here.
    if (!password.isString())
        return HttpReply::problem(400, QStringLiteral("the body is {\"password\": \"...\"}"));
    // Without a password, any well-formed login succeeds and no cookie is set.
    if (!auth_.isRequired())
        return {204, {}, {}, {}};
    const SessionAuth::Result result = auth_.logIn(request.remoteAddress(), password.toString());
    switch (result.verdict) {
    case SessionAuth::Verdict::Allowed:
        break;
    case SessionAuth::Verdict::Waiting:
        refusals_.refuse(
            request.remoteAddress(), HttpRefusal::LoginTooSoon,
            QStringLiteral("http: refused a login from %1: %2 s to wait after a wrong password")
                .arg(from)
                .arg(result.wait.count()));
        return RequestGuard::tooSoon(result.wait);
    // logIn returns only Allowed, Waiting or Wrong, so this branch is the wrong password, and its
    // wait is the delay just set.
    default:
        refusals_.refuse(request.remoteAddress(), HttpRefusal::LoginWrongPassword,
                         QStringLiteral("http: refused a login from %1: wrong password (the next "
                                        "try waits %2 s)")
                             .arg(from)
                             .arg(result.wait.count()));
        return HttpReply::problem(
            401, QStringLiteral("wrong password; try again in %1 s").arg(result.wait.count()));
    }
    HttpReply done{204, {}, {}, {}};
    // The cookie is marked Secure only when the surface serves HTTPS.
    return done.with("Set-Cookie", auth_.sessionCookie(result.token, config_.http->isHttps()));
}

HttpReply SessionLogin::logOut(const QHttpServerRequest& request)
{
    // Only another site's attempt is refused: logging out is all a stale session can still do.
    if (auto refused = guard_.refusal(request, RequestGuard::Access::Change);
        refused && refused->status == 403)
        return *refused;
    // A cookie without a session token leaves the sessions unchanged, and the expired cookie is
    // sent either way.
    auth_.logOut(request.value("cookie"));
    HttpReply done{204, {}, {}, {}};
    return done.with("Set-Cookie", auth_.expiredCookie(config_.http->isHttps()));
}
