#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <vector>

// One switching of the relays: when (LogTime's text), the pattern before and
// after, and who switched.
struct SwitchRecord {
    QString Time;
    std::uint8_t Before = 0;
    std::uint8_t After = 0;
    QString Source;
};

// The service's switchings across restarts: the newest Kept in memory, and an
// append-only file of one line each. A switching costs one write to the
// file, never a sync; the file is trimmed back to Kept lines once it passes
// MostLines, by a safe save on a thread of its own, so that the relays never
// wait for the disk.
class SwitchHistory {
public:
    static constexpr int Kept = 10'000;
    static constexpr int MostLines = 12'000;
    // Longer lines are not ours: a source is a short word.
    static constexpr qsizetype LongestLine = 128;

    explicit SwitchHistory(QString file);
    ~SwitchHistory();
    SwitchHistory(const SwitchHistory &) = delete;
    SwitchHistory &operator=(const SwitchHistory &) = delete;

    // Reads the file's newest lines, skipping what makes no sense, and opens
    // it for appending. Only the last MostLines * LongestLine bytes are read,
    // so no file can fill the memory or hold up the start. The problems, if
    // any, as one line; the history then starts with what could be read.
    QString Load();

    // Keeps record and appends it to the file. The first failure to write is
    // returned, once, until a write succeeds again.
    QString Append(const SwitchRecord &record);

    // Up to count records older than before (all when empty), oldest first;
    // more: whether still older ones are kept.
    struct Page {
        std::vector<SwitchRecord> Records;
        bool More = false;
    };
    Page Older(int count, const QString &before = {}) const;

    const std::deque<SwitchRecord> &Records() const { return records_; }
    const QString &File() const { return file_; }

    // Whether text is a time as the records carry it, "YYYY-MM-DD HH:MM:SS.mmm".
    static bool IsTime(const QString &text);
    static std::optional<SwitchRecord> ParseLine(QByteArrayView line);
    static QByteArray Line(const SwitchRecord &record);

    // Waits for a trim on its way; for tests, and before the end.
    void Settle();

private:
    QString Write(const QByteArray &bytes);
    void StartTrim();
    void FinishTrim();

    QString file_;
    std::deque<SwitchRecord> records_;
    // Lines in the file, as far as known.
    int fileLines_ = 0;
    std::unique_ptr<QFile> out_;
    // Lines switched while a trim writes the file anew; they follow it.
    QByteArray waiting_;
    std::future<QString> trim_;
    bool failing_ = false;
};

// history.log beside the service's state file.
QString SwitchHistoryFile();
