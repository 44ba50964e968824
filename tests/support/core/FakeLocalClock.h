/*
 * Gives tests a local time they set themselves, a short way to write such a time, and a guard that
 * sets TZ and restores it. Time moves through Set and AdvanceSeconds under the same mutex that Now
 * takes, so a reader gets a whole time and not half of an update.
 */
#pragma once

#include "swclock/core/LocalClock.h"

#include <QByteArray>
#include <QtGlobal>
#include <atomic>
#include <ctime>
#include <mutex>

// A local clock that stands still until the test moves it; safe to read from
// any thread. Counts its readings.
class FakeLocalClock final : public TLocalClock {
public:
    explicit FakeLocalClock(LocalTime start = {})
        : now_(start)
    {
    }

    LocalTime Now() const override
    {
        ++readings_;
        std::lock_guard lock(m_);
        return now_;
    }

    void Set(const LocalTime &time)
    {
        std::lock_guard lock(m_);
        now_ = time;
    }

    void AdvanceSeconds(int seconds)
    {
        std::lock_guard lock(m_);
        // Stepping by single seconds leaves the carry into minutes, hours and days to IncSecond.
        // Zero or a negative count changes nothing.
        for (int i = 0; i < seconds; ++i)
            IncSecond(now_.Time);
    }

    int Readings() const { return readings_; }

private:
    mutable std::mutex m_;
    mutable std::atomic<int> readings_ { 0 };
    LocalTime now_;
};

// Fields are stored as given, without range check or carry: minute 75 stays 75.
inline LocalTime LocalAt(int y, int mo, int d, int h, int mi, int s, int ms = 0, int us = 0)
{
    LocalTime t;
    t.Time = { static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d),
        static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s) };
    t.Millisecond = static_cast<std::uint16_t>(ms);
    t.Microsecond = static_cast<std::uint16_t>(us);
    return t;
}

// Sets TZ for the life of the object.
class ZoneScope {
public:
    explicit ZoneScope(const char *zone)
        : old_(qgetenv("TZ"))
        , had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
    }
    ~ZoneScope()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray old_;
    // Tells an unset TZ from an empty one, which qgetenv alone cannot.
    bool had_;
};
