// The window-less verbs end to end: the built program run as a user runs it,
// with no display, its port writes read back from the trace driver.

#include "ModbusTestServer.h"
#include "ProgramRun.h"
#include "SwTestHelpers.h"
#include "core/port/PortLock.h"
#include "progflow/core/AblFormat.h"
#include "swclock/core/SwClockFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Addresses as they appear in the trace, where a test compares them with the second field of a
// line. A stored LPT_Port of 1 leads to Lpt2, so that setting counts from zero while the option
// names count from one.
constexpr int Lpt1 = 0x378;
constexpr int Lpt2 = 0x278;
// Generous: the suite shares two cores with builds.
constexpr int Patience = 15000;

// One port write read back from the trace. The defaulted comparison lets a test compare a whole
// vector at once, so an additional, missing or misplaced write fails it just as a wrong value
// does.
struct TraceWrite {
    int address;
    int value;
    bool operator==(const TraceWrite &) const = default;
};

// Drops the addresses, for tests where only the patterns and their order matter.
std::vector<int> Values(const std::vector<TraceWrite> &writes)
{
    std::vector<int> values;
    for (const auto &w : writes)
        values.push_back(w.value);
    return values;
}

// The casts narrow without a check: a pattern keeps 8 bits, and the two times 16 bits each, so
// milliseconds end at 65535. A test that needs a step to outlast it passes hours instead:
// Step(0xAA, 0, 1) holds for an hour, far beyond Patience, so no later step can slip into the
// trace.
ProgramStep Step(int pattern, int milliseconds, int hours = 0)
{
    ProgramStep step;
    step.Pattern = static_cast<std::uint8_t>(pattern);
    step.Hours = static_cast<std::uint16_t>(hours);
    step.Milliseconds = static_cast<std::uint16_t>(milliseconds);
    return step;
}

// Two channels that take turns each half hour, so that at any moment exactly
// one of them is on: the state at start is known whenever the test runs.
QByteArray HalfHourly(int first, int second)
{
    // The channels are counted from zero here, while the program's log counts them from one. The
    // first is on from minute 0 to 30, the second from minute 30 to the full hour, so
    // HalfHourly(0, 1) gives 0x01 or 0x02 and never 0x00. Tests rely on that: a zero in the trace
    // cannot come from the schedule.
    SwitchTable table = FreshTable();
    table.Channels[first][0] = Hourly(0, 0, 30, 0);
    table.Channels[second][0] = Hourly(30, 0, 0, 0);
    return EncodeSwitchTim(table);
}

// The pattern that HalfHourly with the same channels asks for at a given time: for channels 0 and
// 1, ten past the hour gives 0x01 and a quarter to gives 0x02.
int HalfHourlyState(int first, int second, const QTime &at)
{
    return at.minute() < 30 ? 1 << first : 1 << second;
}

// The service manager's end of NOTIFY_SOCKET: a datagram socket bound to a
// path, or to an abstract name where it starts with '@'.
class NotifyListener {
public:
    // Non-blocking, because Messages() reads until nothing is left and must then return instead of
    // waiting. Close-on-exec keeps the descriptor out of the programs under test.
    explicit NotifyListener(const QByteArray &name)
        : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        const bool abstract = name.startsWith('@');
        if (abstract)
            address.sun_path[0] = '\0';
        // In an abstract name every byte within the length counts, so a closing zero would make it
        // a different name; a path is counted with its zero. "@ab" therefore adds 3 bytes to the
        // offset and "/ab" adds 4.
        const auto length = static_cast<socklen_t>(
            offsetof(sockaddr_un, sun_path) + static_cast<std::size_t>(name.size()) + (abstract ? 0 : 1));
        // A constructor has no status to return, so a failed socket or bind is kept here and the
        // test asks Bound() before it starts the program.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    }
    // Closing does not remove the socket file of a path name. That file lies in the test's
    // temporary directory and goes with it.
    ~NotifyListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Bound() const { return bound_; }
    // Every message that came so far, in order.
    const QList<QByteArray> &Messages()
    {
        char buffer[512];
        // On a datagram socket one recv takes one message, so the borders between messages survive
        // without a separator. The loop ends when the queue is empty and recv returns -1. What was
        // read is kept in messages_, so each call returns the full history and a test can poll it
        // repeatedly.
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;)
            messages_ << QByteArray(buffer, static_cast<qsizetype>(n));
        return messages_;
    }

private:
    int fd_;
    bool bound_ = false;
    QList<QByteArray> messages_;
};

} // namespace

// Qt Test runs init and cleanup around each test function and, where a function has a _data
// partner, around each of its rows. Every row thus starts with an empty directory and no
// processes. Tests use Run for a verb that ends by itself, and Start for one that must be watched
// or signalled while it runs; the relay state is read through Trace in both cases.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void commandLines_data();
    void commandLines();
    void verbsFollowTheStoredPortUnlessTold();
    void driverOptions_data();
    void driverOptions();
    void portOptionsReadAlikeInEveryVerb_data();
    void portOptionsReadAlikeInEveryVerb();
    void repeatedOptionsAreRefused_data();
    void repeatedOptionsAreRefused();
    void boardsListsWhatItSees();
    void setReachesAModbusBoardBeforeExit();
    void modbusBoardFaultsAreLogged();
    void lastPatternWaitsForABusyModbusBoard_data();
    void lastPatternWaitsForABusyModbusBoard();

    void playRunsAProgramToItsEnd();
    void playRefusesABadFile_data();
    void playRefusesABadFile();
    void playEndsLikeStopOnASignal_data();
    void playEndsLikeStopOnASignal();

    void clockStartsInTheScheduledState();
    void clockReloadsASavedSchedule();
    void clockLeavesTheRelaysOrSwitchesThemOffAtExit_data();
    void clockLeavesTheRelaysOrSwitchesThemOffAtExit();
    void clockRefusesABadSchedule_data();
    void clockRefusesABadSchedule();
    void clockKeepsItsScheduleWhenAFifoTakesThePlace_data();
    void clockKeepsItsScheduleWhenAFifoTakesThePlace();
    void clockFollowsJumpsOfTheSystemClock();
    void clockStopsCleanlyWhileTheBoardIsAway();
    void clockGoesOnWhenItsLogIsGone();

    void secondProcessIsTurnedAwayNamingTheHolder();
    void verbsLeaveAPortAloneTheyCannotLock_data();
    void verbsLeaveAPortAloneTheyCannotLock();

    void verbsRefuseWhatIsNoProgramOrSchedule_data();
    void verbsRefuseWhatIsNoProgramOrSchedule();

    void journalReadsThePriorityOfEachLine();
    void serviceLinesCarryTheirTimeAndPriority_data();
    void serviceLinesCarryTheirTimeAndPriority();
    void serviceManagerHearsReadyWatchdogAndStopping_data();
    void serviceManagerHearsReadyWatchdogAndStopping();

private:
    QProcessEnvironment Environment() const;
    // childSetup runs in the child before the program starts.
    QProcess *Start(const QStringList &args, std::function<void()> childSetup = {});
    // Runs to the end; returns the exit status.
    int Run(const QStringList &args);
    // Reads the file afresh on each call, so a test can poll it while the program is still
    // writing.
    std::vector<TraceWrite> Trace() const;
    bool TraceHas(const std::function<bool(const std::vector<TraceWrite> &)> &test) const
    {
        return test(Trace());
    }
    QString Path(const QString &name) const { return dir_->filePath(name); }

    // Holds everything a test touches: schedules, programs, the trace, the locks and the stored
    // settings. Relative file names on a command line are meant to be found here.
    std::unique_ptr<QTemporaryDir> dir_;
    // Set in the environment of the processes started from here on.
    QProcessEnvironment extra_;
    // Owns the processes. Because each one is held by pointer, what Start returned stays valid
    // when the vector grows, and it does so until cleanup.
    std::vector<std::unique_ptr<QProcess>> processes_;
    // Both outputs of the last process that Run saw to its end. Start does not touch them: a test
    // that uses it reads from the process itself. After a timeout in Run they still hold the
    // output of an earlier run.
    QByteArray out_;
    QByteArray err_;
};

// The lock directory has to exist before a verb runs, since the program refuses a port it cannot
// lock; one test removes it again to show just that. Clearing extra_ keeps a variable such as
// JOURNAL_STREAM from changing the log format in the next test.
void TestCli::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("locks")));
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("config")));
    out_.clear();
    err_.clear();
    extra_.clear();
}

void TestCli::cleanup()
{
    // A check that fails returns from its test at once and may leave a clock or a repeating
    // program running. Such a process is killed and waited for before the directory is removed, so
    // that it neither outlives the test nor writes into a directory that is being deleted.
    for (auto &p : processes_) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(Patience);
        }
    }
    processes_.clear();
    dir_.reset();
}

QProcessEnvironment TestCli::Environment() const
{
    // The order matters: the common environment first, then what all tests here change in it, and
    // extra_ last, so that a test's own variables win over both.
    QProcessEnvironment env = TracedProgramEnvironment(dir_->path(), Path(QStringLiteral("trace.txt")));
    // No display and no platform plugin: the verbs must not need one.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("ZRL8_LOCK_DIR"), Path(QStringLiteral("locks")));
    // Nor a directory of one's own, where the locks would go without that one.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The stored settings are looked up below this directory. Without it the settings of whoever
    // runs the suite would decide the port and the driver, and tests that write a settings file
    // would change theirs.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    env.insert(extra_);
    return env;
}

// Does not report a failed start; the caller notices it when the trace stays empty or the exit
// status is wrong. childSetup runs between fork and exec, where only async-signal-safe calls are
// allowed, so it should do no more than plain system calls such as dup2.
QProcess *TestCli::Start(const QStringList &args, std::function<void()> childSetup)
{
    auto process = std::make_unique<QProcess>();
    if (childSetup)
        process->setChildProcessModifier(childSetup);
    StartProgram(*process, dir_->path(), args, Environment());
    process->waitForStarted(Patience);
    processes_.push_back(std::move(process));
    return processes_.back().get();
}

// Returns -1 when the process did not finish within Patience and -2 when it crashed. Neither can
// be an exit code of the program, so a comparison with an expected status fails and shows which of
// the two happened. A process that ran out of time is left for cleanup to kill.
int TestCli::Run(const QStringList &args)
{
    QProcess *p = Start(args);
    if (!p->waitForFinished(Patience))
        return -1;
    out_ = p->readAllStandardOutput();
    err_ = p->readAllStandardError();
    return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
}

std::vector<TraceWrite> TestCli::Trace() const
{
    std::vector<TraceWrite> writes;
    const QByteArray text = ReadFile(Path(QStringLiteral("trace.txt")));
    // Only lines of exactly three fields count, which also passes over the empty piece after the
    // last line break. The first field is ignored and the other two are read as hexadecimal: with
    // "378" and "05" in them the write becomes { 0x378, 0x05 }.
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        writes.push_back({ fields[1].toInt(nullptr, 16), fields[2].toInt(nullptr, 16) });
    }
    return writes;
}

void TestCli::commandLines_data()
{
    // Status 2 means the command line was refused. A failure while carrying out a well-formed
    // command gives 1 instead and is covered by other tests.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("written"); // -1: nothing reaches the port

    QTest::newRow("decimal") << QStringList { "set", "5" } << 0 << 0x05;
    // A leading zero does not make the number octal, in which case "010" would give 8. Only the
    // prefixes 0x and 0b change the base.
    QTest::newRow("decimal with a leading zero") << QStringList { "set", "010" } << 0 << 10;
    QTest::newRow("hex") << QStringList { "set", "0x0F" } << 0 << 0x0F;
    QTest::newRow("binary") << QStringList { "set", "0b10000001" } << 0 << 0x81;
    QTest::newRow("all on") << QStringList { "set", "255" } << 0 << 0xFF;
    QTest::newRow("all off") << QStringList { "set", "0" } << 0 << 0x00;
    QTest::newRow("port after") << QStringList { "set", "3", "--port", "LPT1" } << 0 << 0x03;
    // A pattern has eight bits, one for each relay, so 255 is the largest and 256 is refused
    // instead of being cut down to 0x00, which would switch everything off.
    QTest::newRow("too large") << QStringList { "set", "256" } << 2 << -1;
    QTest::newRow("hex too large") << QStringList { "set", "0x100" } << 2 << -1;
    QTest::newRow("not a number") << QStringList { "set", "abc" } << 2 << -1;
    QTest::newRow("binary digit 2") << QStringList { "set", "0b102" } << 2 << -1;
    QTest::newRow("bare prefix") << QStringList { "set", "0x" } << 2 << -1;
    QTest::newRow("negative") << QStringList { "set", "-1" } << 2 << -1;
    // The argument is not trimmed: a number with a blank before it counts as no number.
    QTest::newRow("blank") << QStringList { "set", " 1" } << 2 << -1;
    QTest::newRow("no pattern") << QStringList { "set" } << 2 << -1;
    QTest::newRow("two patterns") << QStringList { "set", "1", "2" } << 2 << -1;
    QTest::newRow("bad port") << QStringList { "set", "--port", "lpt3", "1" } << 2 << -1;
    QTest::newRow("port without value") << QStringList { "set", "1", "--port" } << 2 << -1;
    QTest::newRow("unknown option") << QStringList { "set", "--bogus", "1" } << 2 << -1;
    QTest::newRow("unknown verb") << QStringList { "frobnicate" } << 2 << -1;
    // The verb has to be the first argument. Tests that add options to a given verb insert them
    // after it for this reason.
    QTest::newRow("option before the verb") << QStringList { "--port", "lpt1", "set", "1" } << 2 << -1;
    QTest::newRow("play without a file") << QStringList { "play" } << 2 << -1;
    QTest::newRow("clock with two files") << QStringList { "clock", "a", "b" } << 2 << -1;
    QTest::newRow("driver of no kind") << QStringList { "set", "--driver", "bogus", "1" } << 2 << -1;
    QTest::newRow("driver without host") << QStringList { "set", "--driver", "modbus-tcp:", "1" } << 2 << -1;
    // A TCP port ends at 65535 and a Modbus unit fits in one byte, so 99999 here and 300 in the
    // next row are both out of range. Each is refused while the command line is read, before a
    // connection is tried.
    QTest::newRow("driver port too large")
        << QStringList { "set", "--driver", "modbus-tcp:localhost:99999", "1" } << 2 << -1;
    QTest::newRow("driver unit too large")
        << QStringList { "set", "--driver", "modbus-tcp:localhost@300", "1" } << 2 << -1;
    QTest::newRow("empty driver") << QStringList { "set", "--driver", "", "1" } << 2 << -1;
    QTest::newRow("driver without value") << QStringList { "set", "1", "--driver" } << 2 << -1;
    QTest::newRow("play bad driver") << QStringList { "play", "--driver", "ftdi:", "p.abl" } << 2 << -1;
    QTest::newRow("clock bad driver") << QStringList { "clock", "--driver", "modbus-rtu:" } << 2 << -1;
    // The broker is named so that the driver, whose host is empty, is the only thing wrong.
    // Nothing needs to listen at that address, since the verb is refused first.
    QTest::newRow("serve bad driver")
        << QStringList { "serve", "--mqtt", "mqtt://127.0.0.1:1", "--driver", "modbus-tcp::5" } << 2 << -1;
    QTest::newRow("boards takes no argument") << QStringList { "boards", "x" } << 2 << -1;
    QTest::newRow("boards help") << QStringList { "boards", "--help" } << 0 << -1;
    QTest::newRow("version") << QStringList { "--version" } << 0 << -1;
    QTest::newRow("help") << QStringList { "--help" } << 0 << -1;
    QTest::newRow("verb help") << QStringList { "play", "--help" } << 0 << -1;
}

void TestCli::commandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(int, written);

    QCOMPARE(Run(args), status);
    // A successful set leaves exactly one write: the pattern stays on the relays after the process
    // has ended, with no all-off write behind it as play makes at its end.
    const auto trace = Trace();
    if (written < 0)
        QVERIFY(trace.empty());
    else
        QCOMPARE(trace, (std::vector<TraceWrite> { { Lpt1, written } }));

    const QList<QByteArray> lines = err_.trimmed().split('\n');
    // There are three kinds of output. A refused command line speaks on stderr and leaves stdout
    // empty, so a pipe behind the program receives nothing; a switching is logged on stderr; help
    // and version go to stdout. The pattern in the log is padded to two digits, so 5 is looked for
    // as "0x05".
    if (status == 2) {
        // One line naming the problem, then the usage.
        QVERIFY2(lines.size() >= 2, err_.constData());
        QVERIFY2(lines[0].startsWith("zrl8"), err_.constData());
        QVERIFY2(lines[1].startsWith("Usage: zrl8"), err_.constData());
        QVERIFY(out_.isEmpty());
    } else if (written >= 0) {
        // The switching is logged: the pattern in hex.
        QVERIFY2(err_.contains(QByteArray("0x") + QByteArray::number(written, 16).rightJustified(2, '0')),
            err_.constData());
    } else {
        QVERIFY2(out_.startsWith("zrl8 1.") || out_.startsWith("Usage: zrl8"), out_.constData());
    }
}

void TestCli::verbsFollowTheStoredPortUnlessTold()
{
    const QString settings = Path(QStringLiteral("config/Varnik Electronic"));
    QVERIFY(QDir().mkpath(settings));
    // LPT_Port=1 selects the second port. Only the first run below goes without --port and should
    // therefore reach Lpt2.
    QVERIFY(WriteFile(settings + QStringLiteral("/ZRL 8.conf"), "[Options]\nLPT_Port=1\n"));
    QCOMPARE(Run({ "set", "0x21" }), 0);
    QCOMPARE(Run({ "set", "--port", "lpt1", "0x22" }), 0);
    // The runner reads the stored setting when it is made; the option still wins.
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0x23, 1) })));
    QCOMPARE(Run({ "play", "--port", "lpt1", "p.abl" }), 0);
    // All three runs add to the same trace file, so this compares the whole history. The closing
    // 0x00 is play switching everything off after its single step of 1 ms, on the port the option
    // named and not on the stored one.
    QCOMPARE(Trace(),
        (std::vector<TraceWrite> { { Lpt2, 0x21 }, { Lpt1, 0x22 }, { Lpt1, 0x23 }, { Lpt1, 0x00 } }));
}

void TestCli::driverOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("settings");
    // The file in which the write must land. The environment already names trace.txt as the
    // driver's output, so a pattern found in other.txt shows that the option was stronger.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("logged"); // the end of the switching line; empty: not checked
    const QString other = QStringLiteral("other.txt");
    QTest::newRow("--driver outranks the environment") << QStringList { "set", "--driver", "trace:other.txt",
        "0x21" } << QByteArray() << other << 0x21 << QString();
    QTest::newRow("--driver outranks the setting")
        << QStringList { "set", "--driver", "trace:other.txt", "0x21" }
        << QByteArray("[Options]\nDriver=none\n") << other << 0x21 << QString();
    // Active low inverts all eight bits on the way to the port: 0x05 is written as 0xFA. In the
    // row after the next, the same happens to a stored setting, where 0x81 becomes 0x7E.
    QTest::newRow("--active-low") << QStringList { "set", "--active-low", "0x05" } << QByteArray()
                                  << QStringLiteral("trace.txt") << 0xFA << QString();
    QTest::newRow("both") << QStringList { "set", "0x0F", "--active-low", "--driver", "trace:other.txt" }
                          << QByteArray() << other << 0xF0 << QString();
    QTest::newRow("stored active low")
        << QStringList { "set", "0x81" } << QByteArray("[Options]\nActiveLow=1\n")
        << QStringLiteral("trace.txt") << 0x7E << QString();
    // With four channels the upper half of the pattern is dropped before it is written, so 0xFF
    // arrives as 0x0F. The log shows the reduced pattern too.
    QTest::newRow("stored channels") << QStringList { "set", "0xFF" } << QByteArray("[Options]\nChannels=4\n")
                                     << QStringLiteral("trace.txt") << 0x0F
                                     << QStringLiteral(" 0x0f on 1 2 3 4");
}

void TestCli::driverOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, settings);
    QFETCH(QString, file);
    QFETCH(int, written);
    QFETCH(QString, logged);
    if (!settings.isEmpty()) {
        const QString dir = Path(QStringLiteral("config/Varnik Electronic"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(WriteFile(dir + QStringLiteral("/ZRL 8.conf"), settings));
    }
    QVERIFY2(Run(args) == 0, err_.constData());
    // The file that was not chosen must not even exist: a driver that was opened and then replaced
    // could have left it behind.
    const QString unused
        = file == QLatin1String("trace.txt") ? QStringLiteral("other.txt") : QStringLiteral("trace.txt");
    QVERIFY(!QFile::exists(Path(unused)));
    // Taking the third field of the whole text also proves that there was only one write. With a
    // second line that field would run on across the line break, fail to parse and give 0, which
    // no row expects.
    QCOMPARE(ReadFile(Path(file)).trimmed().split(' ').value(2).toInt(nullptr, 16), written);
    // The log names only the channels the board has.
    if (!logged.isEmpty())
        QVERIFY2(QString::fromLocal8Bit(err_).trimmed().endsWith(logged), err_.constData());
}

void TestCli::portOptionsReadAlikeInEveryVerb_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // the first line on stderr

    // The text after the verb's name is the same for all four verbs, so each row only puts its own
    // prefix before it. The port or driver is the only wrong thing in each command line. The rows
    // for play name a program that does not exist, and still expect status 2: options are judged
    // before any file is opened.
    const QString badPort = QStringLiteral("--port takes lpt1 or lpt2, not 'lpt3'");
    const QString badDriver
        = QStringLiteral("--driver: driver \"ppdev:1\": ppdev takes nothing after it (ppdev)");
    const QStringList serve { "serve", "--mqtt", "mqtt://127.0.0.1:1" };
    QTest::newRow("set --port") << QStringList { "set", "--port", "lpt3", "1" } << "zrl8 set: " + badPort;
    QTest::newRow("play --port") << QStringList { "play", "--port", "lpt3", "p.abl" }
                                 << "zrl8 play: " + badPort;
    QTest::newRow("clock --port") << QStringList { "clock", "--port", "lpt3" } << "zrl8 clock: " + badPort;
    QTest::newRow("serve --port") << serve + QStringList { "--port", "lpt3" } << "zrl8 serve: " + badPort;
    QTest::newRow("set --driver") << QStringList { "set", "--driver", "ppdev:1", "1" }
                                  << "zrl8 set: " + badDriver;
    QTest::newRow("play --driver") << QStringList { "play", "--driver", "ppdev:1", "p.abl" }
                                   << "zrl8 play: " + badDriver;
    QTest::newRow("clock --driver") << QStringList { "clock", "--driver", "ppdev:1" }
                                    << "zrl8 clock: " + badDriver;
    QTest::newRow("serve --driver") << serve + QStringList { "--driver", "ppdev:1" }
                                    << "zrl8 serve: " + badDriver;
}

void TestCli::portOptionsReadAlikeInEveryVerb()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QCOMPARE(Run(args), 2);
    QVERIFY(Trace().empty());
    // Only the first line is compared, and in full. The usage text that follows it differs from
    // verb to verb.
    QCOMPARE(QString::fromLocal8Bit(err_.split('\n').first()), message);
}

// A second value would silently win over the first: refused in every verb,
// naming the option.
void TestCli::repeatedOptionsAreRefused_data()
{
    // The rows cover the ways an option can come twice: with different values, with the same
    // value, as a flag without one, and in the two spellings "--driver x" and "--driver=x". Two
    // equal values are refused as well, so the check does not depend on what they say.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // the first line on stderr
    const QStringList serve { "serve", "--mqtt", "mqtt://127.0.0.1:1" };
    QTest::newRow("set --port") << QStringList { "set", "--port", "lpt1", "--port", "lpt2", "1" }
                                << "zrl8 set: --port given more than once";
    QTest::newRow("set --driver") << QStringList { "set", "--driver", "trace:a", "--driver=trace:b", "1" }
                                  << "zrl8 set: --driver given more than once";
    QTest::newRow("set --active-low") << QStringList { "set", "--active-low", "1", "--active-low" }
                                      << "zrl8 set: --active-low given more than once";
    QTest::newRow("play --repeat") << QStringList { "play", "--repeat", "--repeat", "p.abl" }
                                   << "zrl8 play: --repeat given more than once";
    QTest::newRow("play --port") << QStringList { "play", "--port", "lpt1", "p.abl", "--port", "lpt1" }
                                 << "zrl8 play: --port given more than once";
    QTest::newRow("clock --off-at-exit") << QStringList { "clock", "--off-at-exit", "--off-at-exit" }
                                         << "zrl8 clock: --off-at-exit given more than once";
    QTest::newRow("clock --driver") << QStringList { "clock", "--driver", "trace:a", "--driver", "trace:a" }
                                    << "zrl8 clock: --driver given more than once";
    // Given once, --help ends with status 0; given twice, it is refused like any other option.
    QTest::newRow("boards --help") << QStringList { "boards", "--help", "--help" }
                                   << "zrl8 boards: --help given more than once";
    QTest::newRow("serve --port") << serve + QStringList { "--port", "lpt1", "--port", "lpt2" }
                                  << "zrl8 serve: --port given more than once";
    QTest::newRow("serve --mqtt") << serve + QStringList { "--mqtt", "mqtt://127.0.0.1:2" }
                                  << "zrl8 serve: --mqtt given more than once";
    QTest::newRow("serve --name") << serve + QStringList { "--name", "a", "--name", "b" }
                                  << "zrl8 serve: --name given more than once";
    // A clock that is given a broker runs as serve with its clock switched on, which is why the
    // message names serve. The verb has already counted as --clock, so the one written out is the
    // second.
    QTest::newRow("clock with a broker") << QStringList { "clock", "--mqtt", "mqtt://127.0.0.1:1", "--clock" }
                                         << "zrl8 serve: --clock given more than once";
}

void TestCli::repeatedOptionsAreRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Both files are valid, so the repeated option is the only reason to refuse. If a verb went
    // ahead all the same, it would run on and write to the trace, and both would be noticed.
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0xAA, 0, 1) })));
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QCOMPARE(Run(args), 2);
    QVERIFY(Trace().empty());
    QCOMPARE(QString::fromLocal8Bit(err_.split('\n').first()), message);
}

void TestCli::boardsListsWhatItSees()
{
    // No board is plugged in here; whatever is seen, each line says how to reach it.
    QCOMPARE(Run({ "boards" }), 0);
    const QList<QByteArray> lines = out_.trimmed().split('\n');
    // Splitting an empty text still gives one element, so the loop alone could not tell silence
    // from a listing. The program has to print something even when it finds nothing.
    QVERIFY2(!out_.trimmed().isEmpty(), err_.constData());
    for (const QByteArray &line : lines)
        QVERIFY2(line.startsWith("No relay board found") || line.contains(" --driver "), out_.constData());
    QVERIFY(Trace().empty());
}

void TestCli::setReachesAModbusBoardBeforeExit()
{
    ModbusTestServer board(ModbusTestServer::Transport::Tcp);
    QVERIFY(board.Start());
    // The driver text names the test server's address, and --driver puts it in place of the trace
    // driver from the environment. The trace therefore stays empty, and the results are read from
    // the coils.
    const QString driver = QString::fromStdString(board.Driver());
    // Checked at once: the coils must be set when the process is gone.
    QVERIFY2(Run({ "set", "--driver", driver, "0x5A" }) == 0, err_.constData());
    QCOMPARE(board.Coils(), 0x5A);
    QVERIFY2(Run({ "set", "--driver", driver, "--active-low", "0x0F" }) == 0, err_.constData());
    // The board receives the inverted pattern: 0x0F asks for the lower four relays, and active low
    // turns that into 0xF0.
    QCOMPARE(board.Coils(), 0xF0);
    QVERIFY(Trace().empty());

    // A coil that does not follow is reported.
    board.SetStuckOff(0x01);
    // With the lowest coil held off, writing 0x03 leaves 0x02 to be read back. The difference is
    // only reported: the status stays 0 because the board did accept the write.
    QCOMPARE(Run({ "set", "--driver", driver, "0x03" }), 0);
    QVERIFY2(err_.contains("shows 0x02 after 0x03"), err_.constData());

    // A board that does not answer fails the verb with the reason.
    board.Stop();
    // Status 1 and not 2, since the command line was in order. The single line names the driver as
    // it was given, which tells a user with several boards which one is meant, and adds the cause
    // after it.
    QCOMPARE(Run({ "set", "--driver", driver, "0x01" }), 1);
    const QList<QByteArray> lines = err_.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        lines[0].startsWith("zrl8 set: ") && lines[0].contains("cannot be opened: " + driver.toUtf8() + ": "),
        err_.constData());
}

void TestCli::modbusBoardFaultsAreLogged()
{
    ModbusTestServer board(ModbusTestServer::Transport::Tcp);
    QVERIFY(board.Start());
    // The program repeats with steps of 100 ms, so there is always a write due shortly. That is
    // how the outage, and later the return of the board, comes to light soon after the test causes
    // it.
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0x01, 100), Step(0x02, 100) })));
    extra_.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
    QProcess *p = Start({ "play", "--repeat", "--driver", QString::fromStdString(board.Driver()), "p.abl" });
    QTRY_VERIFY_WITH_TIMEOUT(board.Coils() != 0, Patience);
    // Each read takes the pending output away from the process, so the pieces are gathered here.
    // Otherwise a line split over two reads would never match, and the lines could not be examined
    // again below.
    QByteArray err;
    board.Stop();
    QTRY_VERIFY_WITH_TIMEOUT((err += p->readAllStandardError()).contains(" failed: "), Patience);
    QVERIFY(board.Start());
    QTRY_VERIFY_WITH_TIMEOUT((err += p->readAllStandardError()).contains(" is back; "), Patience);
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitCode(), 0);
    // Stopped as Stop does: all off, on the board before the process ended.
    QCOMPARE(board.Coils(), 0x00);
    // The board's lines are the log's like any other: a failure among the warnings.
    const QRegularExpression timed(
        QStringLiteral("^<(\\d)>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    // The digit in angle brackets is the syslog priority: 4 is a warning, 5 a notice. A lost board
    // is thus a warning and its return a notice. Other lines are not judged here.
    for (const QByteArray &line : err.split('\n')) {
        const QRegularExpressionMatch match = timed.match(QString::fromLocal8Bit(line));
        if (line.contains(" failed: "))
            QVERIFY2(match.hasMatch() && match.captured(1) == QLatin1String("4"), line.constData());
        if (line.contains(" is back; "))
            QVERIFY2(match.hasMatch() && match.captured(1) == QLatin1String("5"), line.constData());
    }
}

void TestCli::lastPatternWaitsForABusyModbusBoard_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("play to the end") << QStringList { "play", "p.abl" };
    QTest::newRow("clock --off-at-exit, SIGTERM") << QStringList { "clock", "--off-at-exit" };
}

void TestCli::lastPatternWaitsForABusyModbusBoard()
{
    QFETCH(QStringList, args);
    ModbusTestServer board(ModbusTestServer::Transport::Tcp);
    QVERIFY(board.Start());
    // Both files are written for every row, and the verb picks its own. The step of 1.5 s keeps
    // play alive long enough for the test to see the first pattern and make the board busy before
    // the program ends by itself.
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0x79, 1500) })));
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    // The driver is slipped in behind the verb, which has to stay the first argument; the rest of
    // the row's arguments follow.
    QProcess *p = Start(
        QStringList { args.first(), "--driver", QString::fromStdString(board.Driver()) } + args.mid(1));
    QTRY_VERIFY_WITH_TIMEOUT(board.Coils() != 0, Patience);
    // Busy when the run ends: the all-off write and the first tries after it.
    board.AnswerBusy(4);
    if (args.first() == QLatin1String("clock"))
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    // No signal is sent to play, which simply reaches its end. In both rows the process may only
    // finish once its last write has got through, which the coils show right afterwards.
    QVERIFY(p->waitForFinished(Patience));
    const QByteArray err = p->readAllStandardError();
    QVERIFY2(p->exitCode() == 0, err.constData());
    QCOMPARE(board.Coils(), 0x00);
    QVERIFY2(!err.contains("did not reach"), err.constData());
}

void TestCli::playRunsAProgramToItsEnd()
{
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0x01, 20), Step(0x03, 20), Step(0x80, 20) })));
    QCOMPARE(Run({ "play", "p.abl" }), 0);
    // The program's three steps, then the all-off write that ends a run without --repeat.
    QCOMPARE(Values(Trace()), (std::vector<int> { 0x01, 0x03, 0x80, 0x00 }));
    // One line per switching, naming what went on and off.
    QVERIFY2(err_.contains("step 2 0x03 on 2"), err_.constData());
    QVERIFY2(err_.contains("step 3 0x80 on 8 off 1 2"), err_.constData());
    QVERIFY2(err_.contains("end 0x00 off 8"), err_.constData());
}

void TestCli::playRefusesABadFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "gone.abl" << QByteArray() << "gone.abl: No such file";
    // The length is passed along because the bytes contain zeros, at which a plain string literal
    // would be cut off. The mark is in lower case here, and the comparison is exact.
    QTest::newRow("wrong mark") << "p.abl" << QByteArray("zrl8\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00", 14)
                                << "p.abl: Invalid file type";
    QTest::newRow("short") << "p.abl" << QByteArray("ZRL") << "p.abl: Invalid file type";
    QTest::newRow("no steps") << "p.abl" << QByteArray("ZRL8") << "p.abl: the program has no steps";
    // No bytes are given, so nothing is written; the directory that init made is already there
    // under that name.
    QTest::newRow("a directory") << "locks" << QByteArray() << "locks:";
}

void TestCli::playRefusesABadFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    // Null and empty are different things for a QByteArray: null means that the test creates no
    // file, while an empty one would create a file without content.
    if (!bytes.isNull())
        QVERIFY(WriteFile(Path(file), bytes));
    QCOMPARE(Run({ "play", file }), 1);
    QVERIFY2(QString::fromLocal8Bit(err_).contains(reason), err_.constData());
    // Counting line breaks after trimming gives the number of lines less one. A bad file is
    // answered with a single line and without the usage text, since the command was well formed.
    QCOMPARE(err_.trimmed().count('\n'), 0);
    QVERIFY(Trace().empty());
}

// A closed terminal (SIGHUP) too: the relays must not stay on.
void TestCli::playEndsLikeStopOnASignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGQUIT") << int(SIGQUIT);
}

void TestCli::playEndsLikeStopOnASignal()
{
    QFETCH(int, signal);
    // Each step lasts an hour, so the signal surely arrives in the middle of the first one and has
    // to cut a long wait short.
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0xAA, 0, 1), Step(0x55, 0, 1) })));
    QProcess *p = Start({ "play", "--repeat", "p.abl" });
    QTRY_VERIFY_WITH_TIMEOUT(Values(Trace()) == std::vector<int> { 0xAA }, Patience);
    ::kill(static_cast<pid_t>(p->processId()), signal);
    QVERIFY(p->waitForFinished(Patience));
    // A process killed by the signal itself would count as crashed here. A normal exit with status
    // 0 shows that the program caught the signal and ended in its own way, and the 0x00 below that
    // it switched the relays off before leaving.
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
    QCOMPARE(Values(Trace()), (std::vector<int> { 0xAA, 0x00 }));
}

void TestCli::clockStartsInTheScheduledState()
{
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    // The time is taken before and after, because the half hour may turn while the program starts.
    // Either state is right then; in all other cases both times give the same one.
    const QTime before = QTime::currentTime();
    QProcess *p = Start({ "clock" });
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);
    const QTime after = QTime::currentTime();
    const int first = Trace().front().value;
    QVERIFY2(first == HalfHourlyState(0, 1, before) || first == HalfHourlyState(0, 1, after),
        qPrintable(QString::number(first, 16)));
    QCOMPARE(Trace().front().address, Lpt1);
    p->terminate();
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitCode(), 0);
}

void TestCli::clockReloadsASavedSchedule()
{
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QProcess *p = Start({ "clock", "Switch.tim" });
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);

    // Saved as the desktop program saves: a new file renamed over the old.
    QSaveFile save(Path("Switch.tim"));
    QVERIFY(save.open(QIODevice::WriteOnly));
    save.write(HalfHourly(4, 5));
    QVERIFY(save.commit());
    // The new schedule uses channels 4 and 5, whose bits the old one never sets, so any of them in
    // the last write means the new file is in force. The mask accepts both, as the time of day
    // decides which one is on. The check after it makes sure that exactly one is on and nothing
    // remains of the old channels.
    QTRY_VERIFY_WITH_TIMEOUT(Trace().back().value & 0x30, Patience);
    const int reloaded = Trace().back().value;
    QVERIFY2(reloaded == 0x10 || reloaded == 0x20, qPrintable(QString::number(reloaded, 16)));

    // A file cut short leaves the running schedule in force and says why.
    const qsizetype writesBefore = static_cast<qsizetype>(Trace().size());
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(2, 3).left(100)));
    QByteArray log;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (log += p->readAllStandardError()).contains("Switch.tim: 100 bytes"), log.constData(), Patience);
    QCOMPARE(static_cast<qsizetype>(Trace().size()), writesBefore);

    // Written in place by an editor.
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(6, 7)));
    // Channels 6 and 7 this time, for the same reason as before. The clock has to pick this up
    // although the file before it was refused: a bad save must not end its watching. It is left
    // running, and cleanup ends it.
    QTRY_VERIFY_WITH_TIMEOUT(Trace().back().value & 0xC0, Patience);
    QCOMPARE(p->state(), QProcess::Running);
}

void TestCli::clockLeavesTheRelaysOrSwitchesThemOffAtExit_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("off");
    QTest::addColumn<int>("signal");
    QTest::newRow("default") << QStringList {} << false << int(SIGINT);
    QTest::newRow("--off-at-exit") << QStringList { "--off-at-exit" } << true << int(SIGINT);
    QTest::newRow("default, SIGHUP") << QStringList {} << false << int(SIGHUP);
    QTest::newRow("--off-at-exit, SIGHUP") << QStringList { "--off-at-exit" } << true << int(SIGHUP);
    QTest::newRow("--off-at-exit, SIGQUIT") << QStringList { "--off-at-exit" } << true << int(SIGQUIT);
}

void TestCli::clockLeavesTheRelaysOrSwitchesThemOffAtExit()
{
    QFETCH(QStringList, options);
    QFETCH(bool, off);
    QFETCH(int, signal);

    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QProcess *p = Start(QStringList { "clock" } + options);
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);
    ::kill(static_cast<pid_t>(p->processId()), signal);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
    const auto values = Values(Trace());
    // One of the two channels is on at any time, so a last value of 0 can only be the switch-off
    // at exit. Without the option the last scheduled pattern stays on the relays, whichever signal
    // ended the clock.
    QCOMPARE(values.back() == 0, off);
}

void TestCli::clockRefusesABadSchedule_data()
{
    QTest::addColumn<QByteArray>("bytes"); // null: no file
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray() << "Switch.tim: No such file";
    // An empty but non-null array, so the file is created with no content. The row above passes a
    // null one and gets no file.
    QTest::newRow("empty") << QByteArray("") << "Switch.tim: the file is empty";
    QTest::newRow("no points") << QByteArray(1, '\0') << "Switch.tim: the file holds no switch points";
    QTest::newRow("short") << QByteArray(160, '\x01') << "Switch.tim: 160 bytes, but 1 switch points";
}

void TestCli::clockRefusesABadSchedule()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    if (!bytes.isNull())
        QVERIFY(WriteFile(Path("Switch.tim"), bytes));
    // Status 1, as for a bad program file: the command line is correct and the file is what fails.
    // At the start there is no earlier schedule to fall back on, so the clock ends instead of
    // running on as it does after a bad reload.
    QCOMPARE(Run({ "clock" }), 1);
    QVERIFY2(QString::fromLocal8Bit(err_).contains(reason), err_.constData());
    QVERIFY(Trace().empty());
}

// Something that is no file put at the schedule's path while the clock runs
// (nobody writes to the FIFO; the link leads to an endless device): one line
// says so, the running schedule stays, and a stop request still ends the
// process: no read waits for a writer.
void TestCli::clockKeepsItsScheduleWhenAFifoTakesThePlace_data()
{
    QTest::addColumn<QString>("make");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero";
    QTest::newRow("folder") << "folder";
}

void TestCli::clockKeepsItsScheduleWhenAFifoTakesThePlace()
{
    QFETCH(QString, make);
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QProcess *p = Start({ "clock" });
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);

    // Made beside it and renamed over it, as a save would be.
    const QByteArray other = QFile::encodeName(Path("other"));
    if (make == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(other.constData(), 0600), 0);
    else if (make == QLatin1String("folder"))
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("other")));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Path("other")));
    // rename cannot put a directory over a regular file, so the schedule is removed first in this
    // case. For the FIFO and the link one rename replaces it in a single step, and the path is
    // never vacant.
    if (make == QLatin1String("folder"))
        QVERIFY(QFile::remove(Path("Switch.tim")));
    QCOMPARE(::rename(other.constData(), QFile::encodeName(Path("Switch.tim")).constData()), 0);

    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += p->readAllStandardError()).contains("the running schedule stays in force"), Patience);
    const QList<QByteArray> lines = err.trimmed().split('\n');
    // Only the last line is compared, because the clock's start and its first switching were
    // logged before it.
    QVERIFY2(lines.back().contains("Switch.tim: Not a file; the running schedule stays in force"),
        err.constData());
    // Taken before the stop. Without --off-at-exit leaving writes nothing, so the count has to be
    // the same afterwards.
    const std::size_t writes = Trace().size();

    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
    QCOMPARE(Trace().size(), writes);
}

// The system clock set forward and back under a running process (by
// libfaketime, whose offset the test changes): each jump is noticed by reading
// the clock, logged once, and the relays follow the schedule at once.
void TestCli::clockFollowsJumpsOfTheSystemClock()
{
    const QString faketime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");
    if (!QFile::exists(faketime))
        QSKIP("needs libfaketime");
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("libfaketime cannot be preloaded ahead of the AddressSanitizer runtime");
#endif
    const QString offset = Path("offset");
    QVERIFY(WriteFile(offset, "+0\n"));
    // Preloaded into the started program only. The test process keeps the true time, so its own
    // timeouts are not affected by the jumps.
    extra_.insert(QStringLiteral("LD_PRELOAD"), faketime);
    extra_.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offset);
    // Makes the library read the offset file again each time instead of keeping an earlier value
    // for a while, so a changed offset takes effect at once. The monotonic clock, left alone by
    // the next setting, goes on at its true pace.
    extra_.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
    extra_.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    // File times stay true, or the schedule would look saved anew at each jump.
    extra_.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
    // A jump is a trouble of the machine: the journal shows it among the warnings.
    extra_.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
    // Both channels on for half an hour, so whichever half the run falls in
    // a jump of half an hour and more changes the state.
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QProcess *p = Start({ "clock" });
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);

    QByteArray err;
    // Adds what has arrived to err and searches all of it. The texts looked for below are
    // therefore chosen so that none can be satisfied by an earlier jump.
    const auto logged = [&](const char *text) { return (err += p->readAllStandardError()).contains(text); };
    // The offsets are counted from the true time and not from the previous one. After a whole day
    // the minute of the hour is the same, so the schedule still asks for the same channel.
    QVERIFY(WriteFile(offset, "+1d\n"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        logged("clock jumped forward by 1 d, switched to the schedule's state"), err.constData(), Patience);
    // 1470 minutes are one day and 30 minutes. Measured from the offset of one day set before, the
    // clock moves by 30 minutes, and that is what the log has to say.
    QVERIFY(WriteFile(offset, "+1470m\n"));
    QTRY_VERIFY2_WITH_TIMEOUT(logged("clock jumped forward by 30 min, switched to the schedule's state"),
        err.constData(), Patience);
    // The half-hourly channels take turns: a jump of half an hour swaps them.
    QTRY_VERIFY_WITH_TIMEOUT(Trace().size() >= 2, Patience);
    const std::vector<int> values = Values(Trace());
    // Going from 0x01 to 0x02, or the other way round, changes both bits: the exclusive or of the
    // last two values is 0x03. This holds in whichever half hour the test was started.
    QCOMPARE(values[values.size() - 1] ^ values[values.size() - 2], 0x03);

    // Back to the true time, from one day and 30 minutes ahead of it. The next change goes another
    // hour back and gets a different text: instead of switching to the schedule's state the clock
    // says until when nothing switches.
    QVERIFY(WriteFile(offset, "+0\n"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        logged("clock went back by 1 d 30 min, switched to the schedule's state"), err.constData(), Patience);
    QVERIFY(WriteFile(offset, "-1h\n"));
    QTRY_VERIFY2_WITH_TIMEOUT(
        logged("clock went back by 1 h; nothing switches again before"), err.constData(), Patience);
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitCode(), 0);
    err += p->readAllStandardError();
    // Two jumps forward and, further down, two back, each reported exactly once. A clock that
    // noticed the same jump again on its next look would raise the count.
    QCOMPARE(err.count("clock jumped"), 2);
    for (const QByteArray &line : err.split('\n')) {
        if (line.contains(" clock jumped ") || line.contains(" clock went back "))
            QVERIFY2(line.startsWith("<4>"), line.constData());
    }
    QCOMPARE(err.count("clock went back"), 2);
}

// Stopped while its board does not answer, the service has still done what
// it was asked: status 0 (a service manager must not start it again), and
// the stop is its last line.
void TestCli::clockStopsCleanlyWhileTheBoardIsAway()
{
    ModbusTestServer board(ModbusTestServer::Transport::Tcp);
    QVERIFY(board.Start());
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    // With --off-at-exit the clock still has a write to make when it is stopped, and here the
    // board is gone by then. Without the option the stop would need nothing from the board, and
    // the test would show little.
    QProcess *p = Start({ "clock", "--off-at-exit", "--driver", QString::fromStdString(board.Driver()) });
    QTRY_VERIFY_WITH_TIMEOUT(board.Coils() != 0, Patience);
    board.Stop();
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    // The wait is limited, so this also checks that the attempts to reach the absent board come to
    // an end.
    QVERIFY(p->waitForFinished(Patience));
    const QByteArray err = p->readAllStandardError();
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QVERIFY2(p->exitCode() == 0, err.constData());
    QVERIFY2(err.trimmed().split('\n').last().endsWith(" zrl8 clock stopped on SIGTERM"), err.constData());
}

// `zrl8 clock 2>&1 | tee log` after tee has gone: the log cannot be written,
// and the clock switches all the same.
void TestCli::clockGoesOnWhenItsLogIsGone()
{
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    int fds[2];
    // The reading end is closed before the program starts, so its very first line already meets a
    // broken pipe. By default a write to such a pipe raises SIGPIPE, which ends a process.
    QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    // Replaces the stderr that QProcess prepared with the broken pipe. The copy made by dup2 does
    // not inherit close-on-exec and so survives the start of the program, while the original
    // descriptor is closed there. The number is captured by value, since the child runs on its own
    // copy of the memory.
    QProcess *p = Start({ "clock", "--off-at-exit" }, [fd = fds[1]] { ::dup2(fd, STDERR_FILENO); });
    ::close(fds[1]);
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QCOMPARE(p->exitCode(), 0);
    // The off write at the end shows that the clock did its work to the last, and did not merely
    // survive.
    QCOMPARE(Values(Trace()).back(), 0);
}

void TestCli::secondProcessIsTurnedAwayNamingTheHolder()
{
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QVERIFY(WriteFile(Path("p.abl"), EncodeAbl({ Step(0xAA, 0, 1) })));
    // A step of an hour keeps the holder alive, and the port locked, for the whole test. Waiting
    // for its first write makes sure that it holds the lock before the others try.
    QProcess *holder = Start({ "play", "p.abl" });
    QTRY_VERIFY_WITH_TIMEOUT(!Trace().empty(), Patience);
    const auto writes = Trace().size();

    // The trace file is the output, whatever the address.
    for (const QStringList &args : { QStringList { "set", "1" }, QStringList { "set", "--port", "lpt2", "1" },
             QStringList { "clock" } }) {
        QCOMPARE(Run(args), 1);
        // The message names the process to look for, which is compared with the real process id.
        // The holder is still running here; once it has ended, QProcess would report 0.
        QVERIFY2(
            err_.contains("in use by process " + QByteArray::number(holder->processId())), err_.constData());
    }
    // None of those turned away may have written anything, not even before they found out that the
    // port was taken.
    QCOMPARE(Trace().size(), writes);

    // A holder that dies without cleaning up leaves nothing in the way.
    holder->kill();
    QVERIFY(holder->waitForFinished(Patience));
    QCOMPARE(Run({ "set", "0x42" }), 0);
    QCOMPARE(Trace().back().value, 0x42);
}

void TestCli::verbsLeaveAPortAloneTheyCannotLock_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("reason");

    // What another user could leave in a shared lock directory.
    QTest::newRow("a planted link") << "link"
                                    << "Too many levels of symbolic links";
    QTest::newRow("no lock directory") << "missing"
                                       << "No such file or directory";
}

void TestCli::verbsLeaveAPortAloneTheyCannotLock()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, reason);
    // The lock's name is derived from the driver setting together with the address, so this text
    // has to be the same as the one the environment gives the program. With a different one the
    // link would lie beside the real lock, and nothing would be in the way.
    const QString setting = QStringLiteral("trace:") + Path(QStringLiteral("trace.txt"));
    const QString lock
        = Path(QStringLiteral("locks/")) + QString::fromStdString(PortLockName(setting.toStdString(), Lpt1));
    if (obstacle == QLatin1String("link"))
        QVERIFY(QFile::link(Path(QStringLiteral("elsewhere")), lock));
    else
        QVERIFY(QDir(Path(QStringLiteral("locks"))).removeRecursively());
    // A valid schedule, so that the lock is the only thing that can stop the clock.
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));

    for (const QStringList &args : { QStringList { "set", "1" }, QStringList { "clock" } }) {
        QCOMPARE(Run(args), 1);
        const QString err = QString::fromLocal8Bit(err_);
        QVERIFY2(err.contains(QStringLiteral("cannot be locked against other processes")), err_.constData());
        QVERIFY2(err.contains(reason), err_.constData());
    }
    QVERIFY(Trace().empty());
    QVERIFY(!QFile::exists(Path(QStringLiteral("elsewhere"))));
}

void TestCli::journalReadsThePriorityOfEachLine()
{
    // What systemd sets for a service whose stderr goes to the journal.
    extra_.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
    // 0x05 has the bits of channels 1 and 3. This is the first switching of the process, so the
    // line lists all eight channels as on or off and not only those that changed.
    QCOMPARE(Run({ "set", "0x05" }), 0);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^<6>\\d{4}-\\d\\d-\\d\\d [\\d:.]+ 0x05 on 1 3 off 2 4 5 6 7 8\n$"))
            .match(QString::fromLocal8Bit(err_))
            .hasMatch(),
        err_.constData());
    QCOMPARE(Run({ "set", "--port", "lpt3", "1" }), 2);
    // A refused command line has the priority of an error, 3, and no time after it: the name of
    // the program follows directly.
    QVERIFY2(err_.startsWith("<3>zrl8 set: "), err_.constData());

    // The service's last line says it stopped, and why.
    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QProcess *p = Start({ "clock" });
    QTRY_VERIFY_WITH_TIMEOUT(Trace().size() > 1, Patience);
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(p->readAllStandardError()).trimmed().split('\n');
    // Priorities from 3, an error, to 6, plain information, are allowed, and each line has to
    // begin with the year after its priority. The pattern has no end mark, so the rest of the line
    // is free.
    for (const QString &line : lines)
        QVERIFY2(
            QRegularExpression(QStringLiteral("^<[3-6]>\\d{4}-")).match(line).hasMatch(), qPrintable(line));
    QVERIFY2(lines.last().startsWith(QStringLiteral("<5>"))
            && lines.last().endsWith(QStringLiteral(" zrl8 clock stopped on SIGTERM")),
        qPrintable(lines.last()));
}

void TestCli::serviceLinesCarryTheirTimeAndPriority_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("change"); // what the test does once the line before it is out
    QTest::addColumn<QString>("rules"); // QT_LOGGING_RULES
    QTest::addColumn<QString>("text"); // a part of the line looked for
    QTest::addColumn<int>("priority");
    QTest::addColumn<bool>("timed"); // a wrong command line is answered before the service runs

    // Port 0 lets the system choose a free one, so tests running side by side do not collide. This
    // is why the expected text stops right after the colon.
    const QStringList web { "serve", "--http", "127.0.0.1:0" };
    QTest::newRow("clock start") << QStringList { "clock" } << ""
                                 << ""
                                 << "switch clock from Switch.tim, 1 point per channel" << 6 << true;
    QTest::newRow("refused reload") << QStringList { "clock" } << "folder"
                                    << ""
                                    << "Switch.tim: Not a file; the running schedule stays in force" << 4
                                    << true;
    // The usage comes after the error message and belongs to it, so it has the same priority, and
    // each of its lines needs the prefix too.
    QTest::newRow("usage after a wrong option") << QStringList { "clock", "--bogus" } << ""
                                                << ""
                                                << "Usage: zrl8 clock " << 3 << false;
    QTest::newRow("start refused") << web + QStringList { "--clock", "missing.tim" } << ""
                                   << ""
                                   << "zrl8 serve: missing.tim: " << 3 << true;
    QTest::newRow("web page served") << web << ""
                                     << ""
                                     << "serving the web page on http://127.0.0.1:" << 6 << true;
    QTest::newRow("HTTP password readable by others")
        << web + QStringList { "--http-password-file", "pw" } << ""
        << ""
        << "warning: pw can be read by other users" << 4 << true;
    QTest::newRow("MQTT password readable by others")
        << QStringList { "serve", "--mqtt", "mqtt://user@127.0.0.1:1", "--mqtt-password-file", "pw" } << ""
        << ""
        << "warning: pw can be read by other users" << 4 << true;
    // The start succeeds even though no broker answers: being unable to reach one is a warning,
    // and the service stays up until the test ends it.
    QTest::newRow("broker out of reach") << QStringList { "serve", "--mqtt", "mqtt://127.0.0.1:1" } << ""
                                         << ""
                                         << "cannot reach the MQTT broker 127.0.0.1:1" << 4 << true;
    // Such messages are normally switched off, so the rule turns one debug category on. They have
    // to pass through the same log and come out with priority 7.
    QTest::newRow("Qt's own messages") << web << ""
                                       << "qt.core.plugin.factoryloader.debug=true"
                                       << "qt.core.plugin.factoryloader: " << 7 << true;
}

// Under systemd: each line on its own in the journal, with its time and its priority.
void TestCli::serviceLinesCarryTheirTimeAndPriority()
{
    QFETCH(QStringList, args);
    QFETCH(QString, change);
    QFETCH(QString, rules);
    QFETCH(QString, text);
    QFETCH(int, priority);
    QFETCH(bool, timed);

    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    QVERIFY(WriteFile(Path("pw"), "user:secret\n"));
    // Readable by others is what the two password rows warn about. The rows that do not use the
    // file are not affected by it.
    QVERIFY(QFile::setPermissions(
        Path("pw"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    extra_.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
    if (!rules.isEmpty())
        extra_.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    QProcess *p = Start(args);
    QByteArray err;
    const auto logged = [&](const QString &what) {
        return QString::fromLocal8Bit(err += p->readAllStandardError()).contains(what);
    };
    // The folder may only take the schedule's place once the clock has loaded it. If it were there
    // earlier, the clock would refuse to start, and the line about the running schedule would
    // never come.
    if (change == QLatin1String("folder")) {
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("switch clock from")), Patience);
        QVERIFY(QFile::remove(Path("Switch.tim")));
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("Switch.tim")));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(logged(text), err.constData(), Patience);
    // Rows that are refused end by themselves. QProcess then reports 0 as the process id, and a
    // signal sent to 0 goes to the whole process group, the test included.
    if (p->state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    // Compares the state instead of calling waitForFinished, which returns false for a process
    // that has already ended.
    QTRY_COMPARE_WITH_TIMEOUT(p->state(), QProcess::NotRunning, Patience);
    err += p->readAllStandardError();

    const QString time
        = timed ? QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ") : QString();
    const QRegularExpression line(QStringLiteral("^<([2-7])>") + time);
    bool found = false;
    // The last line break is cut off first; otherwise the split would give an empty last piece,
    // which has no prefix and would fail the check. Every line has to match, not only the one
    // looked for, so a message that bypassed the log would be caught here.
    for (const QString &each : QString::fromLocal8Bit(err).chopped(1).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(each);
        QVERIFY2(match.hasMatch(), qPrintable(each));
        // The text may occur in several lines, and the priority is taken from the first of them.
        if (!found && each.contains(text)) {
            found = true;
            QCOMPARE(match.captured(1).toInt(), priority);
        }
    }
    QVERIFY(found);
}

void TestCli::serviceManagerHearsReadyWatchdogAndStopping_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("abstract"); // an abstract socket name rather than a path

    QTest::newRow("clock") << QStringList { "clock" } << false;
    QTest::newRow("clock, abstract socket") << QStringList { "clock" } << true;
    // Without the clock the event loop pings; with it, the clock's runner.
    QTest::newRow("serve") << QStringList { "serve", "--http", "127.0.0.1:0" } << false;
    QTest::newRow("serve with the clock")
        << QStringList { "serve", "--http", "127.0.0.1:0", "--clock" } << true;
}

void TestCli::serviceManagerHearsReadyWatchdogAndStopping()
{
    QFETCH(QStringList, args);
    QFETCH(bool, abstract);

    QVERIFY(WriteFile(Path("Switch.tim"), HalfHourly(0, 1)));
    // The process id makes the abstract name unique, since such names are shared by the whole
    // system and do not lie in the temporary directory as the path does.
    const QByteArray name = abstract ? "@zrl8-test-" + QByteArray::number(QCoreApplication::applicationPid())
                                     : QFile::encodeName(Path("notify"));
    // Bound before the program starts, because a message sent to a socket that does not exist yet
    // is lost, and READY=1 is sent only once.
    NotifyListener manager(name);
    QVERIFY(manager.Bound());
    extra_.insert(QStringLiteral("NOTIFY_SOCKET"), QFile::decodeName(name));
    // In microseconds, so the service manager expects a sign of life every 0.2 s. That is short
    // enough for a ping to arrive soon after the start.
    extra_.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
    QProcess *p = Start(args);
    // True once message stands somewhere behind the first occurrence of previous. If either is
    // missing, indexOf returns -1 and the result is false, so it can be polled from the beginning.
    // A ping sent before READY=1 does not count.
    const auto after = [&manager](const QByteArray &message, const QByteArray &previous) {
        const QList<QByteArray> &messages = manager.Messages();
        const qsizetype from = messages.indexOf(previous);
        return from >= 0 && messages.indexOf(message, from) > from;
    };
    QTRY_VERIFY_WITH_TIMEOUT(manager.Messages().contains("READY=1"), Patience);
    QTRY_VERIFY_WITH_TIMEOUT(after("WATCHDOG=1", "READY=1"), Patience);
    ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    QVERIFY(p->waitForFinished(Patience));
    QCOMPARE(p->exitCode(), 0);
    // Read after the process has ended, so everything it sent is already waiting in the socket.
    const QList<QByteArray> messages = manager.Messages();
    const qsizetype stopping = messages.indexOf("STOPPING=1");
    // Together with the waits above this fixes the order: ready, at least one ping, then stopping.
    // If STOPPING=1 were missing, its index of -1 would fail here as well.
    QVERIFY2(stopping > messages.indexOf("WATCHDOG=1", messages.indexOf("READY=1")),
        messages.join(' ').constData());
    QCOMPARE(messages.count("READY=1"), 1);
    QCOMPARE(messages.count("STOPPING=1"), 1);
}

void TestCli::verbsRefuseWhatIsNoProgramOrSchedule_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("make"); // what the test puts at file first
    QTest::addColumn<QString>("reason");

    // The same obstacles for both verbs. Only the name of the file and the verb in the message
    // differ, so a new obstacle added to this loop is tried with play and clock alike.
    for (const char *verb : { "play", "clock" }) {
        const QString file = QLatin1String(verb) == QLatin1String("play") ? "p.abl" : "Switch.tim";
        // An absolute name passes through Path unchanged, so this is the device itself and the
        // test creates nothing. The next row reaches the same device through a link in the test's
        // directory.
        QTest::addRow("%s an endless device", verb) << verb << "/dev/zero"
                                                    << ""
                                                    << "/dev/zero: Not a file";
        QTest::addRow("%s a link to an endless device", verb)
            << verb << file << "link to /dev/zero" << file + ": Not a file";
        // Nobody writes to it: the verb must not wait for a writer.
        QTest::addRow("%s a FIFO", verb) << verb << file << "fifo" << file + ": Not a file";
        QTest::addRow("%s a folder", verb) << verb << "locks"
                                           << ""
                                           << "locks: Not a file";
    }
    QTest::newRow("play larger than any program")
        << "play"
        << "p.abl"
        << "too large"
        << "p.abl: Too large for a program file (more than 1000000 steps)";
}

void TestCli::verbsRefuseWhatIsNoProgramOrSchedule()
{
    QFETCH(QString, verb);
    QFETCH(QString, file);
    QFETCH(QString, make);
    QFETCH(QString, reason);

    const QByteArray path = QFile::encodeName(Path(file));
    if (make == QLatin1String("link to /dev/zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), Path(file)));
    } else if (make == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (make == QLatin1String("too large")) {
        // The mark is correct, so only the size can be at fault. truncate then extends the file to
        // one byte above the limit without writing any data, which keeps the test fast and takes
        // hardly any disk space.
        QVERIFY(WriteFile(Path(file), "ZRL8"));
        QCOMPARE(::truncate(path.constData(), static_cast<off_t>(AblMaxFileSize + 1)), 0);
    }
    // A verb that tried to read the endless device to its end, or waited for a writer to the FIFO,
    // would run into Patience and give -1 here.
    QCOMPARE(Run({ verb, file }), 1);
    // A line of the service's log: its time first.
    const QString err = QString::fromLocal8Bit(err_);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "))
                 .match(err)
                 .hasMatch(),
        err_.constData());
    // Leaves out the first two fields, the date and the time, and compares the rest exactly,
    // including the final line break. There must be no second line, neither usage nor a follow-up
    // message.
    QCOMPARE(err.section(QLatin1Char(' '), 2), QStringLiteral("zrl8 %1: %2\n").arg(verb, reason));
    QVERIFY(Trace().empty());
}

// Provides a QCoreApplication, which the event loop behind the waiting macros and QProcess needs,
// but no window system. The tests can therefore run without a display, just as the programs they
// start do.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
