#pragma once

#include "network/peeraddress.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// One listener's refusal lines, bounded: a client that reconnects without pause must not fill
// the log. The first refusal of a kind from an address is logged whole; the ones after it are
// counted, and once a minute one line tells the counts:
//   http: 4993 more refusals in the last minute: 4990 "too many clients" from 192.0.2.7,
//   3 "wrong password" from 192.0.2.9
// An address and kind not heard for a whole minute, from one summary to the next, is forgotten,
// so its next refusal is logged whole again. At most kMostCounted of them are remembered; the
// refusals of any more are counted per kind "from other addresses", never logged whole.
template <typename Kind> class RefusalLog {
    static_assert(std::is_enum_v<Kind>, "refusal kinds are an enum");

public:
    static constexpr std::chrono::minutes kPeriod{1}; // the summary says "in the last minute"
    static constexpr int kMostCounted = 256;
    static constexpr int kMostListed = 10; // counts a summary names, the largest first

    using NameOf = QString (*)(Kind); // "wrong password", as the summary names the kind
    using Line = std::function<void(const QString&)>;

    // `surface` begins the summary ("http"); `line` logs one line.
    RefusalLog(QString surface, NameOf nameOf, Line line)
        : surface_(std::move(surface)), nameOf_(nameOf), line_(std::move(line))
    {
        minute_.setInterval(kPeriod);
        minute_.callOnTimeout([this] { flush(); });
    }
    RefusalLog(const RefusalLog&) = delete;
    RefusalLog& operator=(const RefusalLog&) = delete;

    // Logs `text` when it is the first of its kind from `from`, counts it otherwise.
    void refuse(const QHostAddress& from, Kind kind, const QString& text)
    {
        const Key key{peerAddressText(from), kind};
        if (const auto known = counts_.find(key); known != counts_.end()) {
            ++known->second.repeated;
            known->second.heard = true;
            return;
        }
        if (int(counts_.size()) >= kMostCounted) {
            ++others_[kind];
            return;
        }
        counts_.emplace(key, Count{});
        line_(text);
        if (!minute_.isActive())
            minute_.start();
    }

    // Logs the summary of what was counted since the last, if anything was, and forgets the
    // quiet addresses. The minute's timer calls it.
    void flush()
    {
        std::vector<Tally> tallies;
        for (const auto& [key, count] : counts_) {
            if (count.repeated > 0)
                tallies.push_back({count.repeated, key.first, key.second});
        }
        for (const auto& [kind, repeated] : others_)
            tallies.push_back({repeated, QString(), kind});
        if (!tallies.empty())
            line_(summary(std::move(tallies)));
        others_.clear();
        for (auto it = counts_.begin(); it != counts_.end();) {
            if (!it->second.heard) {
                it = counts_.erase(it);
                continue;
            }
            it->second = Count{0, false};
            ++it;
        }
        if (counts_.empty())
            minute_.stop();
    }

private:
    using Key = std::pair<QString, Kind>; // the address as logged, the kind
    struct Count {
        int repeated = 0;  // after the line logged whole, since the last summary
        bool heard = true; // since the last summary
    };
    struct Tally {
        int repeated;
        QString from; // empty: other addresses
        Kind kind;
    };

    QString summary(std::vector<Tally> tallies) const
    {
        // Largest first; the same counts always in the same order.
        std::sort(tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) {
            return std::tie(b.repeated, a.from, a.kind) < std::tie(a.repeated, b.from, b.kind);
        });
        int total = 0;
        int unlisted = 0;
        QStringList parts;
        for (const Tally& tally : tallies) {
            total += tally.repeated;
            if (parts.size() == kMostListed) {
                unlisted += tally.repeated;
                continue;
            }
            const QString from =
                tally.from.isEmpty() ? QStringLiteral("other addresses") : tally.from;
            parts << QStringLiteral("%1 \"%2\" from %3")
                         .arg(tally.repeated)
                         .arg(nameOf_(tally.kind), from);
        }
        if (unlisted > 0)
            parts << QStringLiteral("and %1 more not listed").arg(unlisted);
        return QStringLiteral("%1: %2 more %3 in the last minute: %4")
            .arg(surface_)
            .arg(total)
            .arg(total == 1 ? QStringLiteral("refusal") : QStringLiteral("refusals"),
                 parts.join(QStringLiteral(", ")));
    }

    QString surface_;
    NameOf nameOf_;
    Line line_;
    std::map<Key, Count> counts_;
    std::map<Kind, int> others_;
    QTimer minute_;
};
