/*
 * Keeps one entry per client and turns repeated wrong passwords into growing waits. A caller asks
 * Wait() first and checks a password only when it returns 0, then reports the outcome through
 * Failed() or Succeeded(). Refused tries and wrong passwords both go through Count(), which logs
 * or tallies them, and Tell() later writes the tally as one line. Flush() has to be called
 * regularly, or tallies stay unwritten and quiet entries stay in the hash until it is full.
 */
#include "cli/http/LoginGuard.h"

#include <QDeadlineTimer>
#include <algorithm>

QByteArray BasicCredentials(const QByteArray &authorization)
{
    const QByteArray trimmed = authorization.trimmed();
    const qsizetype space = trimmed.indexOf(' ');
    if (space < 0 || trimmed.left(space).compare("Basic", Qt::CaseInsensitive) != 0)
        return {};
    return QByteArray::fromBase64(trimmed.mid(space + 1).trimmed());
}

LoginGuard::LoginGuard(Log log, Clock clock)
    : log_(std::move(log))
    , clock_(clock ? std::move(clock) : Clock([] { return QDeadlineTimer::current().deadline(); }))
{
}

QHostAddress LoginGuard::Key(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4);
    // Clearing the lower half of the IPv6 loopback address would turn it into the unspecified
    // address, so it is kept whole.
    if (address.isLoopback())
        return address;
    Q_IPV6ADDR ip6 = address.toIPv6Address();
    std::fill(std::begin(ip6.c) + 8, std::end(ip6.c), quint8(0));
    return QHostAddress(ip6);
}

QString LoginGuard::Name(const QHostAddress &key)
{
    if (key.protocol() == QAbstractSocket::IPv6Protocol && !key.isLoopback())
        return key.toString() + QStringLiteral("/64");
    return key.toString();
}

LoginGuard::Entry &LoginGuard::EntryOf(const QHostAddress &key, qint64 now)
{
    // Only a new key can push the hash past its limit, so a known one skips the eviction. Tell()
    // runs before the erase because the tally goes with the entry.
    if (!entries_.contains(key) && entries_.size() >= MostAddresses) {
        Flush();
        if (entries_.size() >= MostAddresses) {
            const auto quietest = std::min_element(entries_.begin(), entries_.end(),
                [](const Entry &a, const Entry &b) { return a.lastSeen < b.lastSeen; });
            Tell(quietest.key(), quietest.value(), now);
            entries_.erase(quietest);
        }
    }
    return entries_[key];
}

qint64 LoginGuard::Wait(const QHostAddress &address)
{
    const QHostAddress key = Key(address);
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return 0;
    const qint64 now = clock_();
    const qint64 wait = found->waitUntil - now;
    if (wait <= 0)
        return 0;
    // A try during the wait refreshes lastSeen and the tally but leaves failures and waitUntil
    // alone, so it does not lengthen the wait.
    Count(key, *found, now);
    return wait;
}

void LoginGuard::Failed(const QHostAddress &address)
{
    const qint64 now = clock_();
    const QHostAddress key = Key(address);
    Entry &entry = EntryOf(key, now);
    ++entry.failures;
    if (entry.failures >= FreeFailures) {
        // The fifth failure gives 1000 << 0, 1 s, the sixth 2 s, the tenth 32 s, and the eleventh
        // 64 s, cut to 60 s. Capping the shift at 30 keeps the product within qint64 however high
        // the count goes.
        const int doublings = std::min(entry.failures - FreeFailures, 30);
        entry.waitUntil = now + std::min(LongestWaitMs, FirstWaitMs << doublings);
    }
    Count(key, entry, now);
}

void LoginGuard::Succeeded(const QHostAddress &address)
{
    const QHostAddress key = Key(address);
    const auto found = entries_.find(key);
    if (found == entries_.end())
        return;
    Tell(key, *found, clock_());
    entries_.erase(found);
}

void LoginGuard::Count(const QHostAddress &key, Entry &entry, qint64 now)
{
    entry.lastSeen = now;
    if (entry.untold == 0 && (entry.lastTold == 0 || now - entry.lastTold >= SummaryMs)) {
        log_(QStringLiteral("failed login from %1").arg(Name(key)));
        entry.lastTold = now;
        return;
    }
    ++entry.untold;
}

void LoginGuard::Tell(const QHostAddress &key, Entry &entry, qint64 now)
{
    if (entry.untold == 0)
        return;
    QString line = QStringLiteral("%1 more failed login%2 from %3")
                       .arg(entry.untold)
                       .arg(entry.untold == 1 ? QString() : QStringLiteral("s"), Name(key));
    // Rounded up to whole seconds: 1500 ms left reads as 2 s.
    if (entry.waitUntil > now)
        line += QStringLiteral("; it waits %1 s").arg((entry.waitUntil - now + 999) / 1000);
    log_(line);
    entry.untold = 0;
    entry.lastTold = now;
}

void LoginGuard::Flush()
{
    const qint64 now = clock_();
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->untold > 0 && now - it->lastTold >= SummaryMs)
            Tell(it.key(), *it, now);
        // An entry with an unwritten tally is kept, so no failures are dropped unlogged.
        if (it->untold == 0 && now - it->lastSeen >= ForgetMs && it->waitUntil <= now) {
            it = entries_.erase(it);
            continue;
        }
        ++it;
    }
}
