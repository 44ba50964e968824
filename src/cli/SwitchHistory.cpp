/*
 * Keeps the relay switchings in a deque and mirrors them to a text file, one line each. Load fills
 * the deque from the file's tail and rewrites a file that had faults or grew too long. Append adds
 * to both; when the file passes its limit, StartTrim writes it anew on another thread while new
 * lines gather in waiting_, and FinishTrim adds them afterwards. The members have no lock: the
 * trim's thread works on copies, so calls on one object must not overlap.
 */
#include "cli/SwitchHistory.h"

#include "cli/ServeState.h"
#include "core/SaveFile.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cctype>

namespace {
// The length of "YYYY-MM-DD HH:MM:SS.mmm".
constexpr qsizetype TimeLength = 23;
constexpr qsizetype LongestSource = 32;

QString Hex(std::uint8_t value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

std::optional<std::uint8_t> ParseHex(QByteArrayView text)
{
    if (text.size() != 2)
        return std::nullopt;
    bool ok = false;
    const int value = QByteArray(text.data(), text.size()).toInt(&ok, 16);
    // toInt takes a sign; two hex digits are all a pattern is.
    if (!ok || !std::isxdigit(static_cast<unsigned char>(text[0]))
        || !std::isxdigit(static_cast<unsigned char>(text[1])))
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

constexpr qint64 DayMs = 86'400'000;

// Reads plain decimal digits and gives -1 for any other character, signs and spaces included;
// callers test for a negative value. The range must lie inside text.
int Number(const QString &text, qsizetype from, qsizetype length)
{
    int value = 0;
    for (qsizetype i = from; i < from + length; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Milliseconds since the start of the Julian days of "YYYY-MM-DD HH:MM:SS.mmm",
// read by hand without a zone: a load reads ten thousand of them, and no
// local rule may get in the way.
std::optional<qint64> TimeMs(const QString &text)
{
    if (text.size() != TimeLength || text[4] != u'-' || text[7] != u'-' || text[10] != u' '
        || text[13] != u':' || text[16] != u':' || text[19] != u'.')
        return std::nullopt;
    const int year = Number(text, 0, 4), month = Number(text, 5, 2), day = Number(text, 8, 2);
    const int hour = Number(text, 11, 2), minute = Number(text, 14, 2), second = Number(text, 17, 2);
    const int ms = Number(text, 20, 3);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59 || ms < 0 || !QDate::isValid(year, month, day))
        return std::nullopt;
    // The time of day fits an int, being below 86,400,000; the day product is 64-bit. 01:02:03.004
    // adds 3,723,004 to its day.
    return QDate(year, month, day).toJulianDay() * DayMs + ((hour * 60 + minute) * 60 + second) * 1000 + ms;
}

// The inverse of TimeMs for values from zero up. Zero padding keeps the width fixed, which lets
// times be compared as strings.
QString TimeText(qint64 ms)
{
    const QDate date = QDate::fromJulianDay(ms / DayMs);
    const qint64 inDay = ms % DayMs;
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(inDay / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(inDay / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(inDay % 1000, 3, 10, QLatin1Char('0'));
}

// Switchings in one millisecond, or a clock a little behind the last one,
// take the next millisecond, so that "older than an entry's time" pages
// through all of them. A clock set back further keeps its own time.
QString NextTime(const QString &last, const QString &time)
{
    constexpr qint64 MostShiftMs = 1000;
    // Text order is time order here, since the fields have fixed widths and run from year to
    // millisecond.
    if (time > last)
        return time;
    const auto lastMs = TimeMs(last);
    const auto timeMs = TimeMs(time);
    if (!lastMs || !timeMs || *lastMs - *timeMs >= MostShiftMs)
        return time;
    // With last at 10.900 seconds, a time of 10.100 is 800 ms behind and becomes 10.901; one at
    // 9.900 is a full second behind and stays. The carry works across midnight too, as the sum is
    // split into day and time again.
    return TimeText(*lastMs + 1);
}

// Printable ASCII without the space, which separates the fields of a line.
bool IsSourceCharacter(char c)
{
    return c > ' ' && c < 0x7f;
}
} // namespace

SwitchHistory::SwitchHistory(QString file)
    : file_(std::move(file))
{
}

// Waits for a running trim, so that the lines gathered meanwhile still reach the file.
SwitchHistory::~SwitchHistory()
{
    Settle();
}

bool SwitchHistory::IsTime(const QString &text)
{
    return TimeMs(text).has_value();
}

std::optional<SwitchRecord> SwitchHistory::ParseLine(QByteArrayView line)
{
    // The 8 are a space, two hex digits, a space, two hex digits, a space and at least one source
    // character. This check makes the fixed offsets below valid, so it must come first.
    if (line.size() > LongestLine || line.size() < TimeLength + 8 || line[TimeLength] != ' ')
        return std::nullopt;
    SwitchRecord record;
    record.Time = QString::fromLatin1(line.first(TimeLength));
    // In rest, the patterns stand at 0 and 3, the spaces at 2 and 5, and the source runs from 6 to
    // the end.
    const QByteArrayView rest = line.sliced(TimeLength + 1);
    const auto before = ParseHex(rest.first(2));
    const auto after = ParseHex(rest.sliced(3, 2));
    const QByteArrayView source = rest.sliced(6);
    if (!IsTime(record.Time) || rest[2] != ' ' || rest[5] != ' ' || !before || !after || source.isEmpty()
        || source.size() > LongestSource || !std::all_of(source.begin(), source.end(), IsSourceCharacter))
        return std::nullopt;
    record.Before = *before;
    record.After = *after;
    record.Source = QString::fromLatin1(source);
    return record;
}

QByteArray SwitchHistory::Line(const SwitchRecord &record)
{
    // Shaped so that ParseLine takes the source back: Latin-1 first, so that one character is one
    // byte, then cut to length, then spaces, line breaks and the like replaced. "web page" becomes
    // "web_page", an empty source "?".
    QByteArray source = record.Source.toLatin1().left(LongestSource);
    for (char &c : source) {
        if (!IsSourceCharacter(c))
            c = '_';
    }
    if (source.isEmpty())
        source = "?";
    return (record.Time + u' ' + Hex(record.Before) + u' ' + Hex(record.After) + u' ').toLatin1() + source
        + '\n';
}

QString SwitchHistory::Load()
{
    // A trim still running would write the file while it is read, so it ends first, and its
    // waiting lines are written before the state is cleared.
    Settle();
    records_.clear();
    fileLines_ = 0;
    out_.reset();
    const QFileInfo info(file_);
    if (!info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("%1: not a regular file").arg(file_);
    QFile in(file_);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(file_, in.errorString());
    // 12,000 lines of 128 bytes, 1,536,000 bytes or 1500 KiB.
    constexpr qint64 Window = qint64 { MostLines } * LongestLine;
    const qint64 size = in.size();
    const bool cut = size > Window;
    if (cut && !in.seek(size - Window))
        return QStringLiteral("%1: %2").arg(file_, in.errorString());
    QByteArray bytes = in.read(Window);
    in.close();
    QStringList problems;
    if (cut) {
        // The seek can land inside a line, so everything through the first line end goes.
        bytes.remove(0, bytes.indexOf('\n') + 1);
        problems << QStringLiteral("only its last %1 KiB read").arg(Window / 1024);
    }
    // A line without its end was cut short by a crash.
    const bool unended = !bytes.isEmpty() && !bytes.endsWith('\n');
    if (unended) {
        // Without any line end, lastIndexOf gives -1 and nothing is left.
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
        problems << QStringLiteral("its last line is cut short");
    }
    int bad = 0;
    int lines = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        // Bad lines count too: the number is compared with the file's limit, not with the records.
        ++lines;
        if (auto record = ParseLine(line))
            records_.push_back(std::move(*record));
        else
            ++bad;
    }
    if (bad > 0)
        problems << QStringLiteral("%1 lines that make no sense skipped").arg(bad);
    // The file may hold more lines than memory keeps; the oldest go first.
    while (records_.size() > std::size_t { Kept })
        records_.pop_front();
    fileLines_ = lines;
    // A file with what was skipped is written anew, so that appends follow whole lines.
    if (!problems.isEmpty() || lines > MostLines) {
        QByteArray clean;
        for (const SwitchRecord &record : records_)
            clean += Line(record);
        if (const QString failed = SaveFileContents(file_, clean); !failed.isEmpty())
            problems << QStringLiteral("cannot write it anew: %1").arg(failed);
        fileLines_ = static_cast<int>(records_.size());
    }
    return problems.isEmpty() ? QString()
                              : QStringLiteral("%1: %2").arg(file_, problems.join(QStringLiteral("; ")));
}

QString SwitchHistory::Append(const SwitchRecord &given)
{
    // A wait of zero only asks whether the trim is done, so a switching is not held up by one that
    // still runs.
    if (trim_.valid() && trim_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        FinishTrim();
    SwitchRecord record = given;
    // Compared with the newest record, whose time may itself have been shifted, so a burst within
    // one millisecond gets successive times.
    if (!records_.empty())
        record.Time = NextTime(records_.back().Time, record.Time);
    records_.push_back(record);
    while (records_.size() > std::size_t { Kept })
        records_.pop_front();
    QString failed;
    // The trim works from an earlier copy of the records, which lacks this line, so the line waits
    // until the new file stands.
    if (trim_.valid()) {
        waiting_ += Line(record);
    } else {
        failed = Write(Line(record));
        // This record is already in records_, so the trim's copy includes it. With 10,000 lines
        // left after a trim, the next one comes 2,001 appends later.
        if (failed.isEmpty() && ++fileLines_ > MostLines)
            StartTrim();
    }
    if (failed.isEmpty()) {
        failing_ = false;
        return {};
    }
    // Later failures in a row stay silent, so that a full disk does not add an error to each
    // switching.
    if (failing_)
        return {};
    failing_ = true;
    return QStringLiteral("%1: %2").arg(file_, failed);
}

SwitchHistory::Page SwitchHistory::Older(int count, const QString &before) const
{
    auto end = records_.end();
    if (!before.isEmpty()) {
        // Walks back from the newest record and stops at the first one older than before. An equal
        // time is left out, so a caller can pass the oldest time of one page to get the next.
        while (end != records_.begin() && std::prev(end)->Time >= before)
            --end;
    }
    // A negative count becomes zero and a large one is held to what is there. Of 10 records, a
    // count of 3 gives the last three and More is true.
    const auto begin = end - std::min<std::ptrdiff_t>(std::max(count, 0), end - records_.begin());
    return { std::vector<SwitchRecord>(begin, end), begin != records_.begin() };
}

void SwitchHistory::Settle()
{
    if (trim_.valid())
        FinishTrim();
}

QString SwitchHistory::Write(const QByteArray &bytes)
{
    // Opened on the first write, and again after a trim or a failed write.
    if (!out_) {
        // A FIFO would hold the relays until someone reads it.
        if (const QFileInfo info(file_); info.exists() && !info.isFile())
            return QStringLiteral("not a regular file");
        if (!QDir().mkpath(QFileInfo(file_).path()))
            return QStringLiteral("cannot make the folder %1").arg(QFileInfo(file_).path());
        auto file = std::make_unique<QFile>(file_);
        // Unbuffered: each line is one write, whole in the file should the service die.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return file->errorString();
        out_ = std::move(file);
    }
    if (out_->write(bytes) != bytes.size()) {
        const QString reason = out_->errorString();
        // Dropping the file makes the next write check the path and open it afresh.
        out_.reset();
        return reason;
    }
    return {};
}

void SwitchHistory::StartTrim()
{
    // Closed before the file is written anew; the first write afterwards opens it again.
    out_.reset();
    fileLines_ = static_cast<int>(records_.size());
    // The lines are made on the trim's thread too: a copy of the records is
    // quick, ten thousand lines of text are not.
    trim_ = std::async(std::launch::async, [file = file_, records = records_] {
        QByteArray kept;
        for (const SwitchRecord &record : records)
            kept += Line(record);
        return SaveFileContents(file, kept);
    });
}

// Blocks until the trim is done. get() also leaves trim_ invalid, which is how Append knows to
// write directly again.
void SwitchHistory::FinishTrim()
{
    // A failed trim left the old file whole; the lines switched meanwhile follow it all the same.
    trim_.get();
    if (!waiting_.isEmpty() && Write(waiting_).isEmpty())
        fileLines_ += static_cast<int>(waiting_.count('\n'));
    waiting_.clear();
}

QString SwitchHistoryFile()
{
    return QFileInfo(ServeStateFile()).dir().filePath(QStringLiteral("history.log"));
}
