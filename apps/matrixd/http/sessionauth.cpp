/*
 * Checks credentials against a SHA-256 digest of the password and keeps two bounded maps. One
 * holds session token digests with their last use; the other holds failure counts for each address
 * and the time until which that address must wait. check() and logIn() both go through attempt().
 * It refuses a waiting address before comparing, clears the address's failures on success and
 * records one more failure otherwise.
 */
#include "http/sessionauth.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace {

constexpr int kTokenBytes = 32;

// Equal-length digests, every byte looked at whatever differs.
bool sameDigest(const QByteArray& a, const QByteArray& b)
{
    // Differing sizes return at once; two SHA-256 digests always have the same size.
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

template <typename Map, typename Older>
void makeRoom(Map& map, std::size_t most, Older older)
{
    // Evicts the element the comparator ranks smallest until one more fits; a limit of zero
    // empties the map.
    while (!map.empty() && map.size() >= most)
        map.erase(std::min_element(map.begin(), map.end(), older));
}

} // namespace

SessionAuth::SessionAuth(const QString& password, const HttpLimits& limits)
    : passwordDigest_(password.isEmpty() ? QByteArray() : digest(password.toUtf8())),
      limits_(limits)
{
}

QByteArray SessionAuth::digest(const QByteArray& secret)
{
    return QCryptographicHash::hash(secret, QCryptographicHash::Sha256);
}

std::chrono::seconds SessionAuth::waitFor(const QHostAddress& from, Clock::time_point now) const
{
    // Keyed by the address's text form.
    const auto it = failures_.find(from.toString());
    if (it == failures_.end() || it->second.until <= now)
        return std::chrono::seconds{0};
    // Rounded up, so 0.2 s left reports 1 s, never 0 while a wait remains.
    return std::chrono::ceil<std::chrono::seconds>(it->second.until - now);
}

SessionAuth::Result SessionAuth::fail(const QHostAddress& from, Clock::time_point now)
{
    const QString address = from.toString();
    // Only a new address makes room, by evicting the address whose wait ends first.
    if (!failures_.count(address))
        makeRoom(failures_, std::size_t(limits_.failedAddresses),
                 [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
    Failures& failures = failures_[address];
    // Capped at 16 so the shift below stays small. The delay is 1, 2, 4, 8 and 16 s for counts 1
    // to 5, and 30 s from the sixth wrong password on.
    failures.count = std::min(failures.count + 1, 16);
    const auto delay = std::min(kFirstDelay * (1 << (failures.count - 1)), kLongestDelay);
    failures.until = now + delay;
    return {Verdict::Wrong, false, delay, {}};
}

SessionAuth::Result SessionAuth::attempt(const QHostAddress& from, const QByteArray& password,
                                         Clock::time_point now)
{
    // While an address waits, even the right password is refused, and the wait is not extended.
    if (const auto wait = waitFor(from, now); wait.count() > 0)
        return {Verdict::Waiting, false, wait, {}};
    if (!sameDigest(digest(password), passwordDigest_))
        return fail(from, now);
    // A correct password forgets the address's earlier failures.
    failures_.erase(from.toString());
    return {Verdict::Allowed, false, {}, {}};
}

SessionAuth::Result SessionAuth::check(const QHostAddress& from, const QByteArray& authorization,
                                       const QByteArray& cookies, Clock::time_point now)
{
    if (!isRequired())
        return {Verdict::Allowed, false, {}, {}};
    static const QByteArray bearer = QByteArrayLiteral("bearer ");
    // The scheme is matched without case and needs at least one character after "Bearer ". A
    // Bearer header is judged alone, with no fallback to the cookie.
    if (authorization.size() > bearer.size() &&
        authorization.left(bearer.size()).toLower() == bearer)
        return attempt(from, authorization.mid(bearer.size()).trimmed(), now);
    if (hasSession(cookies, now))
        return {Verdict::Allowed, true, {}, {}};
    return {Verdict::Missing, false, {}, {}};
}

SessionAuth::Result SessionAuth::logIn(const QHostAddress& from, const QString& password,
                                       Clock::time_point now)
{
    Result result = attempt(from, password.toUtf8(), now);
    if (result.verdict != Verdict::Allowed)
        return result;
    // Eight 32-bit values give 32 random bytes, encoded as 43 URL-safe Base64 characters.
    std::array<quint32, kTokenBytes / 4> random{};
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    result.token = QByteArray(reinterpret_cast<const char*>(random.data()), kTokenBytes)
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // When the map is full, the session used least recently is dropped. Only the token's digest is
    // stored; the token itself goes back to the caller for the cookie.
    makeRoom(sessions_, std::size_t(limits_.sessions),
             [](const auto& a, const auto& b) { return a.second < b.second; });
    sessions_[digest(result.token)] = now;
    return result;
}

void SessionAuth::logOut(const QByteArray& cookies)
{
    if (const QByteArray token = tokenIn(cookies); !token.isEmpty())
        sessions_.erase(digest(token));
}

bool SessionAuth::hasSession(const QByteArray& cookies, Clock::time_point now)
{
    const QByteArray token = tokenIn(cookies);
    if (token.isEmpty())
        return false;
    // Looked up by digest: how long the lookup takes says nothing about a valid token.
    const auto it = sessions_.find(digest(token));
    if (it == sessions_.end())
        return false;
    // Sessions expire after 12 idle hours, and each successful use moves the last use to now.
    if (now - it->second > kSessionIdle) {
        sessions_.erase(it);
        return false;
    }
    it->second = now;
    return true;
}

QByteArray SessionAuth::tokenIn(const QByteArray& cookies)
{
    for (const QByteArray& pair : cookies.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        // The first pair named exactly matrixd_session wins; an empty value yields no token.
        if (trimmed.startsWith(kCookieName + '='))
            return trimmed.mid(kCookieName.size() + 1);
    }
    return {};
}

QByteArray SessionAuth::sessionCookie(const QByteArray& token, bool secure) const
{
    // HttpOnly keeps the token from scripts and SameSite=Strict keeps it off other sites'
    // requests; Secure is added only over HTTPS.
    return kCookieName + '=' + token + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

QByteArray SessionAuth::expiredCookie(bool secure) const
{
    return kCookieName + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}
