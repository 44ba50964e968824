#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <cstdint>
#include <unistd.h>
#include <vector>

// What a process of ours used so far, from /proc: for the benchmarks that run
// the real program.
struct Usage {
    double cpuSeconds = 0;
    long peakRssKb = 0;
    long rssKb = 0;
};

inline Usage ProcessUsage(qint64 pid)
{
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15, here 11 and 12 (after pid, comm, state).
        usage.cpuSeconds
            = (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                usage.peakRssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
            if (line.startsWith("VmRSS:"))
                usage.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return usage;
}

// The timestamps of the writes a trace driver recorded, in order.
inline std::vector<std::int64_t> TraceStamps(const QString &path)
{
    std::vector<std::int64_t> stamps;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                stamps.push_back(line.split(' ').value(0).toLongLong());
        }
    }
    return stamps;
}
