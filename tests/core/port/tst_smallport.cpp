/*
 * Exercises TSmallPort through drivers built from strings, and the rules that pick such a string.
 * ParseDriverString splits a string into kind, target, number and unit; MakePortDriver turns it
 * into a driver the port owns, and SetOpened(true) must come before bytes get through. The trace
 * driver makes the written bytes visible in a file, while a driver defined here watches for
 * overlapping writes. The process choice and the environment variable outlive the test objects, so
 * the test that changes them clears them first and puts them back.
 */
#include "core/port/PortChoice.h"
#include "core/port/SmallPort.h"
#include "core/port/drivers/DriverTable.h"

#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// Fails the test if two writes are ever inside the driver at once.
class OverlapDetectingDriver final : public PortDriver {
public:
    // Number of threads between the two ends of WriteByte. It is atomic because it must count
    // correctly in the very case where the port fails to keep the threads apart.
    std::atomic<int> inside { 0 };
    // Stays set once an overlap was seen, so one look after both threads have ended is enough.
    std::atomic<bool> overlapped { false };
    std::atomic<int> writes { 0 };
    bool Open() override { return true; }
    void WriteByte(std::uint16_t, std::uint8_t) override
    {
        // fetch_add returns the value from before the addition: a lone writer gets 0, while a
        // second one entering before the first has subtracted gets 1.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield(); // widen the window in which an overlap would show
        ++writes;
        inside.fetch_sub(1);
    }
};

} // namespace

// The class is defined in a .cpp file, so the moc output has to be included at the end for the
// Q_OBJECT code to be compiled. Qt Test runs the private slots in order and calls a slot ending in
// _data to fill the table for the test of the same name.
class TestSmallPort : public QObject {
    Q_OBJECT
private slots:
    void traceDriverWritesOneFlushedLinePerByte();
    void closedComponentDropsWrites_data();
    void closedComponentDropsWrites();
    void writesFromTwoThreadsNeverOverlap();
    void driverStrings_data();
    void driverStrings();
    void aBareNameIsRefusedWhereTheRowAsksForMore();
    void driverIsChosenByOverrideThenEnvironmentThenSetting();
    void traceShowsTheLinesOfActiveLowAndChannels();
    void everyListedBoardHasAUsableDriverString();
};

void TestSmallPort::traceDriverWritesOneFlushedLinePerByte()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("port.trace"));
    TSmallPort port(MakePortDriver("trace:" + path.toStdString()));
    // Building the port does not open it.
    QVERIFY(!port.Opened());
    port.SetOpened(true);
    QVERIFY(port.Opened());
    port.WriteByte(0x378, 0x05);
    port.WriteByte(0x278, 0xFF);

    // Read while the component is still open: every line must be there already.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The newline that ends the last entry leaves an empty part, which SkipEmptyParts drops; two
    // writes therefore give exactly two lines.
    QCOMPARE(lines.size(), 2);
    // A decimal number, then the port as three and the value as two lower-case hex digits, which
    // is why 0xFF is expected back as 0xff.
    const QRegularExpression line(QStringLiteral("^(\\d+) (0x[0-9a-f]{3}) (0x[0-9a-f]{2})$"));
    const auto first = line.match(lines[0]);
    const auto second = line.match(lines[1]);
    QVERIFY(first.hasMatch() && second.hasMatch());
    QCOMPARE(first.captured(2), QStringLiteral("0x378"));
    QCOMPARE(first.captured(3), QStringLiteral("0x05"));
    QCOMPARE(second.captured(2), QStringLiteral("0x278"));
    QCOMPARE(second.captured(3), QStringLiteral("0xff"));
    // The leading number may stay equal between two writes but must not go back.
    QVERIFY(first.captured(1).toLongLong() <= second.captured(1).toLongLong());
}

// Settings that must all end in a port that stays closed: no driver wanted, a name that is no
// kind, a file that cannot be created, and a kind without its target.
void TestSmallPort::closedComponentDropsWrites_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("none") << QStringLiteral("none");
    QTest::newRow("unknown name") << QStringLiteral("serial");
    QTest::newRow("trace into a missing folder") << QStringLiteral("trace:/nonexistent/dir/port.trace");
    QTest::newRow("trace without a path") << QStringLiteral("trace:");
}

void TestSmallPort::closedComponentDropsWrites()
{
    QFETCH(QString, setting);
    TSmallPort port(MakePortDriver(setting.toStdString()));
    // A failed open shows only in Opened() staying false; the call itself gives nothing back to
    // check.
    port.SetOpened(true);
    QVERIFY(!port.Opened());
    port.WriteByte(0x378, 1); // must neither crash nor report
}

void TestSmallPort::writesFromTwoThreadsNeverOverlap()
{
    auto driver = std::make_unique<OverlapDetectingDriver>();
    // The port takes over the driver, so the test keeps a plain pointer to read the counters. It
    // is valid as long as port lives, which covers the checks at the end.
    OverlapDetectingDriver *probe = driver.get();
    TSmallPort port(std::move(driver));
    port.SetOpened(true);
    auto hammer = [&port] {
        for (int i = 0; i < 20000; ++i)
            port.WriteByte(0x378, static_cast<std::uint8_t>(i));
    };
    // Both threads use port by reference and must be joined before it goes out of scope. No check
    // may stand between here and the joins, because a failing one returns at once and destroying a
    // joinable std::thread ends the program.
    std::thread a(hammer);
    std::thread b(hammer);
    a.join();
    b.join();
    QVERIFY(!probe->overlapped);
    // Two threads with 20000 writes give 40000; a smaller count would mean that a write was
    // dropped rather than made to wait.
    QCOMPARE(probe->writes.load(), 40000);
}

void TestSmallPort::driverStrings_data()
{
    QTest::addColumn<QString>("text");
    // For a valid string "kind|target|number|unit", else a part of the error.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("valid");
    // A kind without a number shows 0 there, and a unit that is not given becomes 1.
    QTest::newRow("empty is auto") << ""
                                   << "auto||0|1" << true;
    QTest::newRow("ppdev") << "ppdev"
                           << "ppdev||0|1" << true;
    // Only the first colon separates the kind; later ones belong to the path.
    QTest::newRow("trace") << "trace:/tmp/a:b.txt"
                           << "trace|/tmp/a:b.txt|0|1" << true;
    QTest::newRow("ftdi, any") << "ftdi"
                               << "ftdi||0|1" << true;
    QTest::newRow("ftdi, serial") << "ftdi:A50285BI"
                                  << "ftdi|A50285BI|0|1" << true;
    QTest::newRow("hidrelay, serial") << "hidrelay:QAAMZ"
                                      << "hidrelay|QAAMZ|0|1" << true;
    // Without a port the number becomes 502.
    QTest::newRow("tcp, host only") << "modbus-tcp:relays.local"
                                    << "modbus-tcp|relays.local|502|1" << true;
    QTest::newRow("tcp, port and unit") << "modbus-tcp:10.0.0.7:1502@17"
                                        << "modbus-tcp|10.0.0.7|1502|17" << true;
    QTest::newRow("tcp, unit 0 and 255") << "modbus-tcp:h@255"
                                         << "modbus-tcp|h|502|255" << true;
    // The brackets keep the colons of the address apart from the one before the port: [::1]:5020
    // gives target ::1 and number 5020.
    QTest::newRow("tcp, IPv6") << "modbus-tcp:[::1]:5020"
                               << "modbus-tcp|::1|5020|1" << true;
    // The number is the baud rate for this kind, 9600 when left out.
    QTest::newRow("rtu, device only") << "modbus-rtu:/dev/ttyUSB0"
                                      << "modbus-rtu|/dev/ttyUSB0|9600|1" << true;
    QTest::newRow("rtu, all") << "modbus-rtu:/dev/ttyUSB0:19200@3"
                              << "modbus-rtu|/dev/ttyUSB0|19200|3" << true;

    QTest::newRow("tcp without host")
        << "modbus-tcp:"
        << "driver \"modbus-tcp:\": the host is missing (modbus-tcp:HOST[:PORT][@UNIT])" << false;
    QTest::newRow("tcp bare") << "modbus-tcp"
                              << "needs an argument" << false;
    QTest::newRow("port too big") << "modbus-tcp:h:99999"
                                  << "port 99999 is not a number from 1 to 65535" << false;
    QTest::newRow("port zero") << "modbus-tcp:h:0"
                               << "port 0 is not" << false;
    QTest::newRow("port empty") << "modbus-tcp:h:"
                                << "port (empty)" << false;
    QTest::newRow("port not a number") << "modbus-tcp:h:50x"
                                       << "port 50x is not" << false;
    QTest::newRow("unit too big") << "modbus-tcp:h@300"
                                  << "unit 300 is not a number from 0 to 255" << false;
    // The unit range depends on the kind: over TCP 0 to 255 is accepted, over RTU 1 to 247.
    QTest::newRow("rtu unit 0") << "modbus-rtu:/dev/ttyS0@0"
                                << "unit 0 is not a number from 1 to 247" << false;
    QTest::newRow("rtu odd baud") << "modbus-rtu:/dev/ttyS0:99999"
                                  << "baud rate 99999 is not one of" << false;
    // Two colons in a row leave the device empty, and the valid baud rate behind them does not
    // make up for it.
    QTest::newRow("rtu without device") << "modbus-rtu::9600"
                                        << "the serial device is missing" << false;
    QTest::newRow("trace without path") << "trace:"
                                        << "the trace file is missing" << false;
    QTest::newRow("ppdev with argument") << "ppdev:1"
                                         << "ppdev takes nothing after it" << false;
    // The bare name is valid and means any device, but a colon promises a serial.
    QTest::newRow("ftdi, empty serial") << "ftdi:"
                                        << "the serial after the colon is missing" << false;
    QTest::newRow("unknown") << "serial:/dev/ttyS0"
                             << "unknown kind \"serial\" (known: auto, ppdev" << false;
}

// The row's syntax alone decides, so that a new kind is one row.
void TestSmallPort::aBareNameIsRefusedWhereTheRowAsksForMore()
{
    for (const DriverKind &kind : DriverKinds()) {
        std::string error;
        const bool parsed = ParseDriverString(kind.name, error).has_value();
        QCOMPARE(kind.NeedsArgument(), kind.ShortSyntax() != kind.name);
        // The "needs an argument" error must appear for exactly the kinds whose syntax demands
        // one. A bare name may pass or fail for another reason without upsetting this comparison.
        QCOMPARE(!parsed && error.find("needs an argument") != std::string::npos, kind.NeedsArgument());
    }
    // The two made-up rows differ in their syntax alone, so the square brackets must be what turns
    // the answer from true to false.
    const DriverKind given { "x", ":N", {}, OutputKind::Board, nullptr, nullptr, nullptr, nullptr };
    const DriverKind optional { "x", "[:N]", {}, OutputKind::Board, nullptr, nullptr, nullptr, nullptr };
    QVERIFY(given.NeedsArgument());
    QVERIFY(!optional.NeedsArgument());
}

void TestSmallPort::driverStrings()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, valid);
    std::string error;
    const auto choice = ParseDriverString(text.toStdString(), error);
    QCOMPARE(choice.has_value(), valid);
    // DriverStringError must agree with the parser: its text is empty exactly when a choice comes
    // back.
    QCOMPARE(DriverStringError(text.toStdString()).empty(), valid);
    if (valid) {
        QCOMPARE(QStringLiteral("%1|%2|%3|%4")
                     .arg(QString::fromStdString(choice->kind), QString::fromStdString(choice->target))
                     .arg(choice->number)
                     .arg(choice->unit),
            expected);
        // What follows is for invalid strings, where choice holds no value and must not be
        // dereferenced.
        return;
    }
    QVERIFY2(QString::fromStdString(error).contains(expected), error.c_str());
    QVERIFY(error.find('\n') == std::string::npos);
    // An invalid string never opens, and says why.
    TSmallPort port(MakePortDriver(text.toStdString()));
    port.SetOpened(true);
    QVERIFY(!port.Opened());
    // The port passes the parser's message on word for word.
    QCOMPARE(port.OpenError(), error);
}

void TestSmallPort::driverIsChosenByOverrideThenEnvironmentThenSetting()
{
    TemporarySettings settings;
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing; the end of the test needs that difference to restore the right state.
    const QByteArray saved = qgetenv("ZRL8_PORT_DRIVER");
    qunsetenv("ZRL8_PORT_DRIVER");
    SetProcessPortChoice({});
    QCOMPARE(CurrentPortSelection().driver, std::string("auto"));
    QCOMPARE(CurrentPortSelection().options.channels, 8);
    {
        // The inner scope matters: destroying store writes the values out before the selection is
        // read again.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Varnik Electronic"),
            QStringLiteral("ZRL 8"));
        store.setValue(QStringLiteral("Options/Driver"), QStringLiteral("hidrelay:QAAMZ"));
        store.setValue(QStringLiteral("Options/ActiveLow"), 1);
        store.setValue(QStringLiteral("Options/Channels"), 4);
    }
    PortSelection selection = CurrentPortSelection();
    QCOMPARE(selection.driver, std::string("hidrelay:QAAMZ"));
    QVERIFY(selection.options.activeLow);
    QCOMPARE(selection.options.channels, 4);

    qputenv("ZRL8_PORT_DRIVER", "none");
    QCOMPARE(CurrentPortSelection().driver, std::string("none"));
    PortChoice choice;
    choice.driver = "modbus-tcp:10.0.0.7";
    // An explicit false must beat the stored 1, so an unset choice and a false one are different
    // things.
    choice.activeLow = false;
    SetProcessPortChoice(choice);
    selection = CurrentPortSelection();
    QCOMPARE(selection.driver, std::string("modbus-tcp:10.0.0.7"));
    QVERIFY(!selection.options.activeLow);

    SetProcessPortChoice({});
    if (saved.isNull())
        qunsetenv("ZRL8_PORT_DRIVER");
    else
        qputenv("ZRL8_PORT_DRIVER", saved);
}

void TestSmallPort::traceShowsTheLinesOfActiveLowAndChannels()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("port.trace"));
    PortOptions options;
    options.activeLow = true;
    options.channels = 6;
    TSmallPort port(MakePortDriver("trace:" + path.toStdString(), options));
    port.SetOpened(true);
    QVERIFY(port.Opened());
    // With active low, pattern 0x00 leaves the lines at 0xff. 0xC1 is 1100 0001; six channels keep
    // 0x01, and inverting gives 0xfe. Masking has to come before inverting: the other way round
    // gives 0x3e, which would switch the two unused lines on.
    port.WriteByte(0x378, 0x00);
    port.WriteByte(0x278, 0xC1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].endsWith(QStringLiteral(" 0x378 0xff")));
    QVERIFY(lines[1].endsWith(QStringLiteral(" 0x278 0xfe"))); // channels 7 and 8 ignored, channel 1 on
}

void TestSmallPort::everyListedBoardHasAUsableDriverString()
{
    // Real libraries, whatever this machine has plugged in (usually nothing).
    for (const BoardInfo &board : ListBoards()) {
        // A board without a serial is named by its kind alone, so that kind must accept a bare
        // name.
        const std::string driver = board.serial.empty() ? board.kind : board.kind + ":" + board.serial;
        QVERIFY2(DriverStringError(driver).empty(), driver.c_str());
        QVERIFY(board.channels >= 1 && board.channels <= 8);
    }
}

QTEST_MAIN(TestSmallPort)
#include "tst_smallport.moc"
