#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <functional>

// What a Basic Authorization header carries (USER:PASSWORD), or nothing for
// another scheme. The scheme's name is matched in any letter case.
QByteArray BasicCredentials(const QByteArray &authorization);

// Failed logins per client address, so that a password cannot be guessed at
// the rate the service answers. After FreeFailures wrong passwords an address
// waits before its next one is even checked, twice as long after each further
// one; other addresses are not held up. Every failure is told to the log once:
// the first of a burst at once, the rest as one line with their count.
// An IPv6 client is counted by its /64, which one host usually has whole.
class LoginGuard {
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 FirstWaitMs = 1000;
    static constexpr qint64 LongestWaitMs = 60'000;
    // Failures after the first of a burst are told at most this often.
    static constexpr qint64 SummaryMs = 60'000;
    // An address quiet for so long starts afresh.
    static constexpr qint64 ForgetMs = 15 * 60'000;
    // Many addresses cost no more than this many entries: the quietest goes first.
    static constexpr int MostAddresses = 4096;

    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;
    using Log = std::function<void(const QString &line)>;

    explicit LoginGuard(Log log, Clock clock = {});

    // How long address must still wait before a password of it is checked;
    // 0: check it now. A try while it waits counts as a failure for the log.
    qint64 Wait(const QHostAddress &address);
    void Failed(const QHostAddress &address);
    void Succeeded(const QHostAddress &address);
    // Tells the failures not told yet whose time has come and forgets quiet
    // addresses.
    void Flush();
    qsizetype Addresses() const { return entries_.size(); }

private:
    struct Entry {
        int failures = 0; // wrong passwords checked
        qint64 waitUntil = 0;
        qint64 lastSeen = 0;
        qint64 lastTold = 0;
        int untold = 0;
    };

    static QHostAddress Key(const QHostAddress &address);
    static QString Name(const QHostAddress &key);
    Entry &EntryOf(const QHostAddress &key, qint64 now);
    void Count(const QHostAddress &key, Entry &entry, qint64 now);
    void Tell(const QHostAddress &key, Entry &entry, qint64 now);

    Log log_;
    Clock clock_;
    QHash<QHostAddress, Entry> entries_;
};
