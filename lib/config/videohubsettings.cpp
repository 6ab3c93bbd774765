#include "videohubsettings.h"

#include "switcher/names.h"

#include <QHostAddress>

#include <algorithm>

namespace {

// ::ffff:0:0/96 holds the IPv4-mapped addresses.
constexpr int kMappedPrefixBits = 96;

QString joinAllowList(const QList<AllowedNetwork>& allow)
{
    QStringList texts;
    for (const AllowedNetwork& network : allow)
        texts << network.text();
    return texts.join(QStringLiteral(", "));
}

} // namespace

QString AllowedNetwork::text() const
{
    return bits == (isIpv6 ? 128 : 32) ? address : QStringLiteral("%1/%2").arg(address).arg(bits);
}

std::optional<AllowedNetwork> parseAllowedNetwork(const QString& text)
{
    const qsizetype slash = text.indexOf(u'/');
    const QString address = slash < 0 ? text : text.left(slash);
    AllowedNetwork network;
    network.isIpv6 = address.contains(u':');
    const auto canonical = canonicalAddress(address, network.isIpv6);
    if (!canonical)
        return std::nullopt;
    network.address = *canonical;
    const int most = network.isIpv6 ? 128 : 32;
    network.bits = most;
    if (slash >= 0) {
        const auto bits = wholeNumberIn(text.mid(slash + 1), 0, most);
        if (!bits)
            return std::nullopt;
        network.bits = *bits;
    }
    // A peer is compared in its IPv4 form once unmapped (network/peeraddress.h), so an entry
    // written IPv4-mapped is the IPv4 network it names.
    const QHostAddress entry(network.address);
    if (network.isIpv6 && network.bits >= kMappedPrefixBits &&
        entry.isInSubnet(QHostAddress(QStringLiteral("::ffff:0:0")), kMappedPrefixBits)) {
        network.address = QHostAddress(entry.toIPv4Address()).toString();
        network.bits -= kMappedPrefixBits;
        network.isIpv6 = false;
    }
    return network;
}

QString readVideohubKey(VideohubSettings& settings, const QString& key, const QString& value,
                        int line)
{
    if (key == u"listen") {
        const auto listen = parseListenAddress(value, kDefaultVideohubPort);
        if (!listen)
            return QStringLiteral("listen is HOST:PORT with HOST an IP address or localhost, "
                                  "[IPV6]:PORT, or the host alone for port %1, not \"%2\"")
                .arg(kDefaultVideohubPort)
                .arg(value);
        settings.listen = *listen;
        settings.listenLine = line;
    } else if (key == u"allow") {
        settings.allow.clear();
        for (const QString& entry : value.split(u',')) {
            const auto network = parseAllowedNetwork(entry.trimmed());
            if (!network)
                return QStringLiteral("allow is a list of ADDRESS or NETWORK/BITS separated by "
                                      "commas; \"%1\" is neither")
                    .arg(entry.trimmed());
            settings.allow.append(*network);
        }
    } else if (key == u"max_clients") {
        const auto most = wholeNumberIn(value, 1, kMostVideohubClients);
        if (!most)
            return QStringLiteral("max_clients is 1 to %1, not \"%2\"")
                .arg(kMostVideohubClients)
                .arg(value);
        settings.maxClients = *most;
    } else {
        return QStringLiteral("unknown key %1 in [videohub]").arg(key);
    }
    return {};
}

QString videohubSettingsProblem(const VideohubSettings& settings)
{
    const ListenAddress& listen = settings.listen;
    if (settings.allow.isEmpty()) {
        if (listen.isLoopback())
            return {};
        return QStringLiteral("[videohub] listens on %1, beyond this machine, and the protocol "
                              "has no password: give allow = the addresses or networks of its "
                              "clients")
            .arg(listen.text());
    }
    const auto reachable = [&listen](const AllowedNetwork& network) {
        return network.isIpv6 ? listen.takesIpv6() : listen.takesIpv4();
    };
    if (std::any_of(settings.allow.begin(), settings.allow.end(), reachable))
        return {};
    const QString taken = listen.isIpv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
    const QString allowed = listen.isIpv6 ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
    return QStringLiteral("[videohub] listens on %1, which only %2 clients reach, and allow names "
                          "%3 clients only, so nobody could connect: listen on * for both, or on "
                          "an %3 address")
        .arg(listen.text(), taken, allowed);
}

QString describeVideohubSettings(const VideohubSettings& settings)
{
    QString text = QStringLiteral("[videohub]\nlisten = %1\n").arg(settings.listen.text());
    if (!settings.allow.isEmpty())
        text += QStringLiteral("allow = %1\n").arg(joinAllowList(settings.allow));
    text += QStringLiteral("max_clients = %1\n").arg(settings.maxClients);
    return text;
}
