/*
 * Checks that BoardPort takes patterns from a caller without waiting for the board, and that it
 * outlasts a board that goes away. WriteByte leaves a pattern with the port, whose own thread
 * passes it to Board::Write, and Flush waits until the latest one has arrived or the time is up.
 * FakeBoard can hold a write midway or fail it, and records what arrives. The port owns the board,
 * so each test keeps a raw pointer to it, taken before the move and good while the port lives.
 */
#include "PortEventLog.h"
#include "core/port/drivers/BoardPort.h"

#include <QTest>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A board whose writes can be held inside the library call, and which can be
// unplugged: then opening and writing fail.
class FakeBoard final : public Board {
public:
    // Fails while the board is unplugged, without using up the countdown, and after that for the
    // next failingOpens calls: following ReplugAfter(2), 2 > 0 and 1 > 0 fail and the third call
    // succeeds. Failed tries count in opens too.
    bool Open(std::string &error) override
    {
        std::lock_guard lock(m);
        ++opens;
        if (unplugged || failingOpens-- > 0) {
            error = "no such device";
            return false;
        }
        return true;
    }
    bool Write(std::uint8_t lines, std::string &error) override
    {
        std::unique_lock lock(m);
        inside = true;
        changed.notify_all();
        // Waiting gives up m, so the test can call Release or SetUnplugged meanwhile; unplugged is
        // looked at afterwards and can still fail a held write.
        changed.wait(lock, [this] { return !held; });
        inside = false;
        if (unplugged) {
            error = "no such device";
            return false;
        }
        written.push_back(lines);
        return true;
    }
    void Close() override { }
    std::uint8_t LineMask() const override { return 0xFF; }

    void Hold()
    {
        std::lock_guard lock(m);
        held = true;
    }
    void Release()
    {
        std::lock_guard lock(m);
        held = false;
        changed.notify_all();
    }
    // Needs Hold before the write: one that is not held may be over, with inside false again,
    // before this looks.
    void WaitInside()
    {
        std::unique_lock lock(m);
        changed.wait(lock, [this] { return inside; });
    }
    void SetUnplugged(bool value)
    {
        std::lock_guard lock(m);
        unplugged = value;
    }
    // Plugged in again after this many more attempts to open it.
    void ReplugAfter(int opens)
    {
        std::lock_guard lock(m);
        unplugged = false;
        failingOpens = opens;
    }
    std::vector<std::uint8_t> Written()
    {
        std::lock_guard lock(m);
        return written;
    }
    int Opens()
    {
        std::lock_guard lock(m);
        return opens;
    }

private:
    std::mutex m;
    std::condition_variable changed;
    bool held = false;
    bool inside = false;
    bool unplugged = false;
    int failingOpens = 0;
    int opens = 0;
    std::vector<std::uint8_t> written;
};

} // namespace

class TestBoardPort : public QObject {
    Q_OBJECT
private slots:
    void callerNeverWaitsForTheBoardAndTheLatestPatternWins();
    void lostBoardIsReportedOnceAndGetsThePatternWhenBack();
    void optionsShapeTheLines_data();
    void optionsShapeTheLines();
    void boardMissingAtStartIsNotOpened();
    void waitingForTheLastPatternKeepsTrying();
};

void TestBoardPort::callerNeverWaitsForTheBoardAndTheLatestPatternWins()
{
    auto owned = std::make_unique<FakeBoard>();
    FakeBoard *board = owned.get();
    BoardPort port("fake", std::move(owned), PortOptions {});
    QVERIFY(port.Open());

    board->Hold();
    port.WriteByte(0x378, 0x01);
    // Makes sure 0x01 has reached the board; otherwise 0x02 could replace it while it still waits
    // its turn.
    board->WaitInside();
    // The board is stuck in its first write; these must return all the same.
    port.WriteByte(0x378, 0x02);
    port.WriteByte(0x378, 0x03);
    port.WriteByte(0x378, 0x04);
    QVERIFY(!port.Flush(0ms));
    board->Release();
    QVERIFY(port.Flush(10s));
    // 0x02 and 0x03 were each replaced while the board was stuck.
    QCOMPARE(board->Written(), (std::vector<std::uint8_t> { 0x01, 0x04 }));
}

void TestBoardPort::lostBoardIsReportedOnceAndGetsThePatternWhenBack()
{
    // Declared before the port and so destroyed after it, which keeps the log there for as long as
    // the port can report.
    EventLog events;
    auto owned = std::make_unique<FakeBoard>();
    FakeBoard *board = owned.get();
    PortOptions options;
    options.retryInterval = 5ms;
    BoardPort port("fake", std::move(owned), options);
    QVERIFY(port.Open());
    port.WriteByte(0x378, 0x11);
    QVERIFY(port.Flush(10s));

    board->SetUnplugged(true);
    port.WriteByte(0x378, 0x22);
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Lost), 1, 10000);
    QVERIFY(!port.Flush(20ms)); // nothing reached the board
    QVERIFY(QString::fromStdString(events.Last()).contains(QStringLiteral("no such device")));
    port.WriteByte(0x378, 0x33);
    // Three more opens show that the port keeps trying, while the loss is still reported once.
    const int opensSoFar = board->Opens();
    QTRY_VERIFY_WITH_TIMEOUT(board->Opens() >= opensSoFar + 3, 10000);
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 1);

    board->SetUnplugged(false);
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Restored), 1, 10000);
    // 0x22 failed and was replaced by 0x33 during the outage, so the board gets the current
    // pattern alone.
    QCOMPARE(board->Written(), (std::vector<std::uint8_t> { 0x11, 0x33 }));
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 1);
}

void TestBoardPort::optionsShapeTheLines_data()
{
    QTest::addColumn<bool>("activeLow");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<int>("lines");
    QTest::newRow("plain") << false << 8 << 0xA5 << 0xA5;
    QTest::newRow("active low") << true << 8 << 0xA5 << 0x5A;
    QTest::newRow("four channels drop the high bits") << false << 4 << 0xA5 << 0x05;
    // Masking comes before inverting: 0xA5 with four channels is 0x05, and all eight bits inverted
    // give 0xFA. The unused high lines end up at 1, which is off when active low.
    QTest::newRow("four channels, active low: unused lines stay off") << true << 4 << 0xA5 << 0xFA;
    QTest::newRow("one channel") << false << 1 << 0xFF << 0x01;
}

void TestBoardPort::optionsShapeTheLines()
{
    QFETCH(bool, activeLow);
    QFETCH(int, channels);
    QFETCH(int, pattern);
    QFETCH(int, lines);
    auto owned = std::make_unique<FakeBoard>();
    FakeBoard *board = owned.get();
    PortOptions options;
    options.activeLow = activeLow;
    options.channels = channels;
    BoardPort port("fake", std::move(owned), options);
    QVERIFY(port.Open());
    port.WriteByte(0x378, static_cast<std::uint8_t>(pattern));
    QVERIFY(port.Flush(10s));
    QCOMPARE(board->Written(), (std::vector<std::uint8_t> { static_cast<std::uint8_t>(lines) }));
}

void TestBoardPort::boardMissingAtStartIsNotOpened()
{
    auto owned = std::make_unique<FakeBoard>();
    owned->SetUnplugged(true);
    FakeBoard *board = owned.get();
    BoardPort port("fake:X", std::move(owned), PortOptions {});
    QVERIFY(!port.Open());
    QCOMPARE(QString::fromStdString(port.OpenError()), QStringLiteral("fake:X: no such device"));
    port.WriteByte(0x378, 1);
    QCOMPARE(board->Opens(), 1); // no retries for a board that never opened
}

void TestBoardPort::waitingForTheLastPatternKeepsTrying()
{
    EventLog events;
    auto owned = std::make_unique<FakeBoard>();
    FakeBoard *board = owned.get();
    PortOptions options;
    // With an hour between retries, the last Flush can succeed within 10 s only if it makes the
    // port try at once instead of waiting out the interval.
    options.retryInterval = 1h; // the run ends in the middle of this wait
    BoardPort port("fake", std::move(owned), options);
    QVERIFY(port.Open());
    port.WriteByte(0x378, 0x79);
    QVERIFY(port.Flush(10s));

    board->SetUnplugged(true);
    port.WriteByte(0x378, 0x7B);
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Lost), 1, 10000);
    board->ReplugAfter(2);
    port.WriteByte(0x378, 0x00);
    QVERIFY(port.Flush(10s));
    QCOMPARE(board->Written(), (std::vector<std::uint8_t> { 0x79, 0x00 }));
    // One open at the start, two refused after ReplugAfter(2), and the one that succeeds.
    QCOMPARE(board->Opens(), 4);
}

QTEST_GUILESS_MAIN(TestBoardPort)
#include "tst_boardport.moc"
