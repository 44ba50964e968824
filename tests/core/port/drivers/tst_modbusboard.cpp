/*
 * Runs the Modbus relay driver end to end against a test server, over TCP and over a serial line.
 * A test starts the server, opens a port from the driver string the server gives, writes patterns,
 * and then compares the server's coils and the events logged on the way. Flush makes a write's
 * result comparable at once, while polling is used where the port has to get there by itself. The
 * EventLog is declared before the port and outlives it.
 */
#include "ModbusTestServer.h"
#include "PortEventLog.h"
#include "core/port/SmallPort.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;
using Transport = ModbusTestServer::Transport;

// The component as the program makes it, from a driver string, with a short
// retry so that a test of reconnecting does not wait two seconds per round.
std::unique_ptr<TSmallPort> OpenPort(
    const std::string &driver, PortOptions options = {}, std::chrono::milliseconds retry = 20ms)
{
    // The retry argument wins over any retryInterval in the options. Tests pass 1h to rule out a
    // timed retry, so that whatever succeeds did so without one.
    options.retryInterval = retry;
    auto port = std::make_unique<TSmallPort>(MakePortDriver(driver, options));
    // This only tries to open. A failure shows in Opened() and OpenError(), which the caller has
    // to check.
    port->SetOpened(true);
    return port;
}

// Shared by the _data slots whose tests run unchanged on both transports. Qt Test calls the _data
// slot first and then runs the test once per row.
void AddTransports()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("tcp") << Transport::Tcp;
    QTest::newRow("rtu") << Transport::Rtu;
}

} // namespace

class TestModbusBoard : public QObject {
    Q_OBJECT
private slots:
    void patternsReachTheCoils_data() { AddTransports(); }
    void patternsReachTheCoils();
    void serverStoppedAndRestartedMidRun_data() { AddTransports(); }
    void serverStoppedAndRestartedMidRun();
    void activeLowAndFewerChannels_data() { AddTransports(); }
    void activeLowAndFewerChannels();
    void coilThatDoesNotFollowIsReported();
    void quietBoardThatRestartsGetsItsPatternBack_data();
    void quietBoardThatRestartsGetsItsPatternBack();
    void noBoardAtStartIsNotOpened_data() { AddTransports(); }
    void noBoardAtStartIsNotOpened();
    void hostThatDoesNotResolveIsNamedSo();
    void lastPatternWaitsOutABusyBoard_data() { AddTransports(); }
    void lastPatternWaitsOutABusyBoard();
    void noiseOnTheSerialLine_data();
    void noiseOnTheSerialLine();
    void serverThatClosesAfterEachAnswer();
};

void TestModbusBoard::patternsReachTheCoils()
{
    QFETCH(Transport, transport);
    ModbusTestServer server(transport);
    QVERIFY(server.Start());
    auto port = OpenPort(server.Driver());
    QVERIFY2(port->Opened(), port->OpenError().c_str());
    // The lowest coil alone, the highest alone, then a mix, so swapped or shifted coils would
    // show.
    for (std::uint8_t pattern : { 0x01, 0x80, 0xA5 }) {
        port->WriteByte(0x378, pattern);
        QVERIFY(port->Flush(10s));
        QCOMPARE(server.Coils(), pattern);
    }
    // Unflushed writes in a burst: the last one is what stays.
    for (int pattern = 0; pattern < 200; ++pattern)
        port->WriteByte(0x378, static_cast<std::uint8_t>(pattern));
    QTRY_COMPARE_WITH_TIMEOUT(server.Coils(), std::uint8_t { 199 }, 10000);
}

void TestModbusBoard::serverStoppedAndRestartedMidRun()
{
    QFETCH(Transport, transport);
    EventLog events;
    ModbusTestServer server(transport);
    QVERIFY(server.Start());
    auto port = OpenPort(server.Driver());
    QVERIFY(port->Opened());
    port->WriteByte(0x378, 0x0F);
    QVERIFY(port->Flush(10s));

    server.Stop();
    // A run goes on writing while the board is gone; none of this may wait for it.
    for (std::uint8_t pattern : { 0x10, 0x20, 0x30 })
        port->WriteByte(0x378, pattern);
    // The loss is awaited before the next write, so 0x3C is surely written while the board is
    // known to be gone. It must win over the 0x10, 0x20 and 0x30 before it.
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Lost), 1, 15000);
    QVERIFY2(QString::fromStdString(events.Last()).contains(QString::fromStdString(server.Driver())),
        events.Last().c_str());
    port->WriteByte(0x378, 0x3C);

    QVERIFY(server.Start()); // all coils off, as after power-up
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Restored), 1, 15000);
    // Restarting cleared the coils, so 0x3C can only be there because the port sent it again
    // without a new write from the test.
    QTRY_COMPARE_WITH_TIMEOUT(server.Coils(), std::uint8_t { 0x3C }, 15000);
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 1);
    // Ordinary writing has to work again after the recovery, not just the one restored pattern.
    port->WriteByte(0x378, 0x00);
    QVERIFY(port->Flush(10s));
    QCOMPARE(server.Coils(), std::uint8_t { 0x00 });
}

void TestModbusBoard::activeLowAndFewerChannels()
{
    QFETCH(Transport, transport);
    ModbusTestServer server(transport);
    QVERIFY(server.Start());
    // Set after Start(), which turns all coils off. The high nibble is the marker that shows
    // whether coils 4-7 were touched.
    server.SetCoils(0xF0);
    PortOptions options;
    options.activeLow = true;
    options.channels = 4;
    auto port = OpenPort(server.Driver(), options);
    QVERIFY(port->Opened());
    // The low nibble 0x5 inverts to 0xA. The 0x3 above it is outside the four channels and is
    // dropped, so 0xF0 on the board becomes 0xFA.
    port->WriteByte(0x378, 0x35);
    QVERIFY(port->Flush(10s));
    // Coils 0-3 get the inverted low nibble; coils 4-7 are never written.
    QCOMPARE(server.Coils(), std::uint8_t { 0xFA });
}

void TestModbusBoard::coilThatDoesNotFollowIsReported()
{
    EventLog events;
    ModbusTestServer server(Transport::Tcp);
    QVERIFY(server.Start());
    server.SetStuckOff(0x04);
    auto port = OpenPort(server.Driver());
    QVERIFY(port->Opened());
    // The repeated 0x04 is one occurrence, 0x01 matches and ends it, and 0x05 starts the second.
    // That makes two mismatches for four writes.
    for (std::uint8_t pattern : { 0x04, 0x04, 0x01, 0x05 }) {
        port->WriteByte(0x378, pattern);
        QVERIFY(port->Flush(10s));
    }
    QCOMPARE(events.Count(PortEvent::Kind::Mismatch), 2);
    QVERIFY2(QString::fromStdString(events.Last()).contains(QStringLiteral("shows 0x01 after 0x05")),
        events.Last().c_str());
    // A coil that does not follow is reported while the link is fine, so it must not count as a
    // lost board.
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 0);
}

void TestModbusBoard::quietBoardThatRestartsGetsItsPatternBack_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<bool>("restart"); // else its coils are cleared under the open link
    QTest::newRow("tcp restarted") << Transport::Tcp << true;
    QTest::newRow("tcp cleared") << Transport::Tcp << false;
    QTest::newRow("rtu restarted") << Transport::Rtu << true;
    QTest::newRow("rtu cleared") << Transport::Rtu << false;
}

void TestModbusBoard::quietBoardThatRestartsGetsItsPatternBack()
{
    QFETCH(Transport, transport);
    QFETCH(bool, restart);
    EventLog events;
    ModbusTestServer server(transport);
    QVERIFY(server.Start());
    server.SetCoils(0x81);
    PortOptions options;
    // With no writes to reveal a change, the periodic read is what notices that the board has lost
    // its pattern.
    options.readBackInterval = 20ms;
    auto port = OpenPort(server.Driver(), options);
    QVERIFY(port->Opened());
    // What the board showed before anything was written.
    std::uint8_t shown = 0;
    // Asked before the first write, so the value can only come from reading the board.
    QVERIFY(port->ShownPattern(shown));
    QCOMPARE(shown, std::uint8_t { 0x81 });

    port->WriteByte(0x378, 0x5A);
    QVERIFY(port->Flush(10s));
    QCOMPARE(server.Coils(), std::uint8_t { 0x5A });
    // Nothing is written from here on.
    const int requests = server.Requests();
    if (restart) {
        QVERIFY(server.Start()); // all coils off, as after power-up
    } else {
        // Waits for a request that no write caused, which proves that the periodic reading runs
        // before the coils are cleared.
        QTRY_VERIFY_WITH_TIMEOUT(server.Requests() > requests, 10000); // it is being read
        server.SetCoils(0x00);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.Coils(), std::uint8_t { 0x5A }, 10000);
    // The pattern the port reports as shown is polled separately, as it may lag behind the coils
    // themselves.
    QTRY_VERIFY_WITH_TIMEOUT(port->ShownPattern(shown) && shown == 0x5A, 10000);
    // Only the cleared case has an exact count. After a restart the port may notice the broken
    // link or the changed coils, so both counts are merely bounded further down.
    if (!restart) {
        QCOMPARE(events.Count(PortEvent::Kind::Mismatch), 1);
        QVERIFY2(QString::fromStdString(events.Last()).contains(QStringLiteral("shows 0x00 instead of 0x5a")),
            events.Last().c_str());
    }
    // Read again and again, but reported no more.
    const int more = server.Requests() + 5;
    // More requests have to go by first, or a report repeated on each read could be missed by the
    // checks that follow.
    QTRY_VERIFY_WITH_TIMEOUT(server.Requests() > more, 10000);
    QVERIFY(events.Count(PortEvent::Kind::Mismatch) <= 1);
    QVERIFY(events.Count(PortEvent::Kind::Lost) <= 1);
    QCOMPARE(server.Coils(), std::uint8_t { 0x5A });
}

void TestModbusBoard::noBoardAtStartIsNotOpened()
{
    QFETCH(Transport, transport);
    ModbusTestServer server(transport);
    QVERIFY(server.Start());
    // Taken while the server runs, since the string has to name an address or line that did exist.
    const std::string driver = server.Driver();
    server.Stop(); // the address (or line) exists, nobody answers
    auto port = OpenPort(driver);
    QVERIFY(!port->Opened());
    const QString error = QString::fromStdString(port->OpenError());
    QVERIFY2(error.startsWith(QString::fromStdString(driver) + QStringLiteral(": ")), qPrintable(error));
}

void TestModbusBoard::hostThatDoesNotResolveIsNamedSo()
{
    // Not "Connection refused": nothing was ever asked.
    auto port = OpenPort("modbus-tcp:no-such-board.invalid");
    QVERIFY(!port->Opened());
    const QString error = QString::fromStdString(port->OpenError());
    QVERIFY2(error.contains(QStringLiteral("cannot resolve no-such-board.invalid: ")), qPrintable(error));
    QVERIFY2(!error.contains(QStringLiteral("refused")), qPrintable(error));
}

void TestModbusBoard::lastPatternWaitsOutABusyBoard()
{
    QFETCH(Transport, transport);
    EventLog events;
    ModbusTestServer server(transport);
    QVERIFY(server.Start());
    // The board sits in its retry wait (never over within this test) when
    // the run ends: waiting for the last pattern tries it again all the same.
    auto port = OpenPort(server.Driver(), {}, 1h);
    QVERIFY(port->Opened());
    port->WriteByte(0x378, 0x79);
    QVERIFY(port->Flush(10s));
    server.AnswerBusy(3);
    port->WriteByte(0x378, 0x7B);
    // Once the loss is logged the port is in its one-hour wait, so the flush below is what gets
    // 0x00 to the board.
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Lost), 1, 10000);
    port->WriteByte(0x378, 0x00);
    QVERIFY(port->Flush(10s));
    QCOMPARE(server.Coils(), std::uint8_t { 0x00 });
}

void TestModbusBoard::noiseOnTheSerialLine_data()
{
    QTest::addColumn<bool>("beforeOpening");
    QTest::newRow("before opening") << true;
    QTest::newRow("while running") << false;
}

void TestModbusBoard::noiseOnTheSerialLine()
{
    // Noise before opening is already on the line when the first exchange starts. Noise while
    // running comes between patterns on a working link.
    QFETCH(bool, beforeOpening);
    const std::vector<std::uint8_t> noise { 0x55, 0xAA, 0x13 };
    EventLog events;
    ModbusTestServer server(Transport::Rtu);
    QVERIFY(server.Start());
    if (beforeOpening)
        server.SendNoise(noise);
    // No retry within the test: the noise must cost no lost board.
    PortOptions options;
    // No periodic read falls within the test, which leaves the writes to meet the noise.
    options.readBackInterval = 1h;
    auto port = OpenPort(server.Driver(), options, 1h);
    QVERIFY2(port->Opened(), port->OpenError().c_str());
    port->WriteByte(0x378, 0x21);
    // Polling the coils, unlike Flush, does not make the port try a lost board again. With a
    // one-hour retry, a board lost to noise would miss the pattern and time out here.
    QTRY_COMPARE_WITH_TIMEOUT(server.Coils(), std::uint8_t { 0x21 }, 10000);
    if (!beforeOpening)
        server.SendNoise(noise);
    for (std::uint8_t pattern : { 0x30, 0x31 }) {
        port->WriteByte(0x378, pattern);
        QTRY_COMPARE_WITH_TIMEOUT(server.Coils(), pattern, 10000);
    }
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 0);
}

void TestModbusBoard::serverThatClosesAfterEachAnswer()
{
    EventLog events;
    ModbusTestServer server(Transport::Tcp);
    QVERIFY(server.Start());
    // Every request after the first answer meets a closed connection. The port has to connect anew
    // within the write itself, because the retry is an hour away, and must not log the board as
    // lost.
    server.SetCloseAfterEachAnswer(true);
    auto port = OpenPort(server.Driver(), {}, 1h);
    QVERIFY(port->Opened());
    for (std::uint8_t pattern : { 0x01, 0x80, 0xA5 }) {
        port->WriteByte(0x378, pattern);
        QVERIFY(port->Flush(10s));
        QCOMPARE(server.Coils(), pattern);
    }
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 0);
}

QTEST_GUILESS_MAIN(TestModbusBoard)
#include "tst_modbusboard.moc"
