/*
 * Decides for each request whether it may go on, returning the refusing reply or nothing. The host
 * check applies only when there is no password. The credential check asks SessionAuth; for a
 * change it also requires that the request not come from a foreign origin and that a cookie login
 * carry an Origin. upgradeRefusal chains the path, host, credential and origin checks in that
 * order and logs whichever refused, with a refusal kind that names the step.
 */
#include "http/requestguard.h"

#include "network/peeraddress.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

RequestGuard::RequestGuard(const SwitcherConfig& config, SessionAuth& auth,
                           HttpRefusalLog& refusals)
    : config_(config), auth_(auth), refusals_(refusals)
{
}

std::optional<HttpReply> RequestGuard::hostRefusal(const QHttpServerRequest& request) const
{
    if (auth_.isRequired())
        return std::nullopt;
    // The Host header is reduced to its name: "[::1]:8080" gives "::1", and "LocalHost:8080" gives
    // "localhost".
    const QByteArray host = request.value("host");
    QString name = QString::fromLatin1(host).trimmed().toLower();
    if (name.startsWith(u'['))
        name = name.mid(1, name.indexOf(u']') - 1);
    else if (const qsizetype colon = name.indexOf(u':'); colon >= 0)
        name.truncate(colon);
    // Only localhost or a loopback address literal passes; any other name, an empty Host included,
    // gets 421.
    if (name == u"localhost" || QHostAddress(name).isLoopback())
        return std::nullopt;
    return HttpReply::problem(421, QStringLiteral("this matrixd has no password and serves only "
                                                  "its loopback names, not \"%1\"")
                                       .arg(QString::fromLatin1(host.left(100))));
}

bool RequestGuard::isForeign(const QHttpServerRequest& request) const
{
    const QByteArray origin = request.value("origin");
    // A request without Origin, such as one from a command-line client, is never counted as
    // foreign.
    if (origin.isEmpty())
        return false;
    const QString own =
        (config_.http->isHttps() ? QStringLiteral("https://") : QStringLiteral("http://")) +
        QString::fromLatin1(request.value("host")).trimmed().toLower();
    return QString::fromLatin1(origin).toLower() != own;
}

std::optional<HttpReply> RequestGuard::refusal(const QHttpServerRequest& request, Access access)
{
    const SessionAuth::Result result = auth_.check(
        request.remoteAddress(), request.value("authorization"), request.value("cookie"));
    // A credential refusal comes first and holds for reads and changes alike.
    if (auto refused = verdictRefusal(result, request.remoteAddress()))
        return refused;
    if (access == Access::Read)
        return std::nullopt;
    const QByteArray origin = request.value("origin");
    // A browser sends the cookie with a form another site posts here; it sends Origin too.
    if (isForeign(request) || (result.byCookie && origin.isEmpty())) {
        refusals_.refuse(
            request.remoteAddress(),
            origin.isEmpty() ? HttpRefusal::ChangeWithoutOrigin
                             : HttpRefusal::ChangeFromAnotherSite,
            QStringLiteral("http: refused a change from %1: it comes from %2, not the page")
                .arg(peerAddressText(request.remoteAddress()),
                     origin.isEmpty() ? QStringLiteral("no origin")
                                      : QString::fromLatin1(origin.left(100))));
        return HttpReply::problem(403, QStringLiteral("changes are taken from matrixd's own page "
                                                      "or with a Bearer token only"));
    }
    return std::nullopt;
}

std::optional<HttpReply> RequestGuard::verdictRefusal(const SessionAuth::Result& result,
                                                      const QHostAddress& from) const
{
    switch (result.verdict) {
    case SessionAuth::Verdict::Allowed:
        return std::nullopt;
    // Missing credentials are not logged, unlike a wrong password or a wait.
    case SessionAuth::Verdict::Missing:
        return HttpReply::problem(401, QStringLiteral("this matrixd needs its password: log in "
                                                      "on the page, or send Authorization: "
                                                      "Bearer PASSWORD"))
            .with("WWW-Authenticate", "Bearer realm=\"matrixd\"");
    case SessionAuth::Verdict::Wrong:
        // The wait logged is the one this failure just set, for example 4 s after the third wrong
        // password in a row.
        refusals_.refuse(
            from, HttpRefusal::WrongPassword,
            QStringLiteral("http: refused %1: wrong password (the next try waits %2 s)")
                .arg(peerAddressText(from))
                .arg(result.wait.count()));
        return HttpReply::problem(401, QStringLiteral("wrong password"))
            .with("WWW-Authenticate", "Bearer realm=\"matrixd\", error=\"invalid_token\"");
    case SessionAuth::Verdict::Waiting:
        refusals_.refuse(from, HttpRefusal::TooSoon,
                         QStringLiteral("http: refused %1: %2 s to wait after a wrong password")
                             .arg(peerAddressText(from))
                             .arg(result.wait.count()));
        return tooSoon(result.wait);
    }
    // Reached only for a verdict outside the enum, and it lets the request on.
    return std::nullopt;
}

HttpReply RequestGuard::tooSoon(std::chrono::seconds wait)
{
    // Retry-After carries the same whole seconds as the text.
    return HttpReply::problem(
               429, QStringLiteral("too soon after a wrong password: wait %1 s").arg(wait.count()))
        .with("Retry-After", QByteArray::number(qint64(wait.count())));
}

std::optional<HttpReply> RequestGuard::upgradeRefusal(const QHttpServerRequest& request)
{
    const QString path = request.url().path();
    std::optional<HttpReply> refused;
    // Stays EventsNotHere when the path is wrong; each later check sets its own kind.
    HttpRefusal kind = HttpRefusal::EventsNotHere;
    if (path != u"/api/v1/events")
        refused = HttpReply::problem(404, QStringLiteral("no WebSocket at %1").arg(path.left(100)));
    else if ((refused = hostRefusal(request)))
        kind = HttpRefusal::EventsHostNotServed;
    else if ((refused = refusal(request, Access::Read)))
        kind = HttpRefusal::EventsWithoutPassword;
    // The origin is checked last, only once the path, host and credentials have passed.
    if (!refused && isForeign(request)) {
        kind = HttpRefusal::EventsFromAnotherSite;
        refused = HttpReply::problem(
            403, QStringLiteral("the events are for matrixd's own page, "
                                "not %1")
                     .arg(QString::fromLatin1(request.value("origin").left(100))));
    }
    // The log line reads the detail text back out of the problem's JSON body and puts the status
    // after it.
    if (refused)
        refusals_.refuse(request.remoteAddress(), kind,
                         QStringLiteral("http: refused the events to %1: %2 (%3)")
                             .arg(peerAddressText(request.remoteAddress()),
                                  QJsonDocument::fromJson(refused->body)
                                      .object()
                                      .value(QStringLiteral("detail"))
                                      .toString())
                             .arg(refused->status));
    return refused;
}
