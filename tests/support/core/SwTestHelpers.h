#pragma once

// Small builders shared by the switch clock tests.

#include "swclock/core/SwCalendar.h"
#include "swclock/core/SwitchPoint.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <vector>

// A second of the calendar, from its fields in reading order.
inline ClockTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return { static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(mo), static_cast<std::uint16_t>(d),
        static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(mi), static_cast<std::uint16_t>(s) };
}

// A point from its ten fields in file order.
inline SwitchPoint Point(std::initializer_list<int> fields)
{
    SwitchPoint p;
    int f = 0;
    for (int v : fields)
        p.*SwitchPointFields[f++] = static_cast<std::uint16_t>(v);
    return p;
}

// Every hour: on at onM:onS, off at offM:offS.
inline SwitchPoint Hourly(int onM, int onS, int offM, int offS)
{
    return Point({ 0, 0, 24, onM, onS, 0, 0, 24, offM, offS });
}

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    return { values.begin(), values.end() };
}

inline QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
