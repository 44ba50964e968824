/*
 * Runs BoardPort on an FtdiBoard over a fake libftdi and compares the calls that reach the
 * library. FakeFtdi logs them as lines of text, so a test checks order and arguments alike: a find
 * for each known product, one open by serial, the bit mode, then a write per pattern. LostCounter
 * collects the port's events. The port works on a thread of its own, hence the mutexes in both,
 * and the tests flush or poll before they look at what a write has led to.
 */
#include "core/port/drivers/FtdiBoard.h"

#include <QTest>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// libftdi as a bit-bang chip answers it, recording every call.
class FakeFtdi final : public FtdiApi {
public:
    explicit FakeFtdi(Strings serials)
        : serials_(std::move(serials))
    {
    }

    void SetPlugged(bool plugged)
    {
        std::lock_guard lock(m_);
        plugged_ = plugged;
    }
    Strings Calls()
    {
        std::lock_guard lock(m_);
        return calls_;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_);
        calls_.clear();
    }

    // A chip is given by its serial, and "@6014" after it for an FT232H.
    std::vector<FtdiDeviceInfo> Find(UsbId id) override
    {
        std::lock_guard lock(m_);
        calls_.push_back("find " + id.Text());
        std::vector<FtdiDeviceInfo> found;
        if (plugged_) {
            for (const auto &chip : serials_) {
                // A chip answers under its own product alone: "H1@6014" turns up in the search for
                // 0403:6014 and not in the one for 0403:6001.
                if (Product(chip) == id.product)
                    found.push_back({ Serial(chip), "FT245R USB FIFO", id });
            }
        }
        return found;
    }
    int Open(UsbId id, const std::string &serial) override
    {
        std::lock_guard lock(m_);
        calls_.push_back("open " + id.Text() + " " + serial);
        // Serial and product must belong to the same chip: opening 0403:6001 with H1 fails when H1
        // is a 6014.
        const bool there = std::any_of(serials_.begin(), serials_.end(),
            [&](const std::string &chip) { return Serial(chip) == serial && Product(chip) == id.product; });
        return plugged_ && there ? 0 : -3;
    }
    int SetBitmode(std::uint8_t outputs, std::uint8_t mode) override
    {
        std::lock_guard lock(m_);
        calls_.push_back(QStringLiteral("bitmode %1 %2")
                             .arg(outputs, 2, 16, QLatin1Char('0'))
                             .arg(mode, 2, 16, QLatin1Char('0'))
                             .toStdString());
        return plugged_ ? 0 : -1;
    }
    int WriteData(const std::uint8_t *data, int size) override
    {
        std::lock_guard lock(m_);
        // All bytes of a call go into one line, so a call with two bytes would read "write 05 00"
        // and not match the single writes the tests expect.
        calls_.push_back(
            "write " + QByteArray(reinterpret_cast<const char *>(data), size).toHex(' ').toStdString());
        return plugged_ ? size : -666;
    }
    void Close() override
    {
        std::lock_guard lock(m_);
        calls_.push_back("close");
    }
    std::string Error() override { return plugged_ ? "device not found" : "USB device unavailable"; }

private:
    // Without an '@', find gives npos and substr takes the whole text: "A1" stays "A1", and
    // "H1@6014" becomes "H1".
    static std::string Serial(const std::string &chip) { return chip.substr(0, chip.find('@')); }
    // What follows the '@' is read as hex, so "H1@6014" gives 0x6014; a chip without it counts as
    // 0x6001.
    static std::uint16_t Product(const std::string &chip)
    {
        const auto at = chip.find('@');
        return at == std::string::npos
            ? 0x6001
            : static_cast<std::uint16_t>(std::stoi(chip.substr(at + 1), nullptr, 16));
    }

    std::mutex m_;
    Strings serials_;
    bool plugged_ = true;
    Strings calls_;
};

// Counts losses and restorations through the port event handler and keeps the text of the latest
// loss. The handler holds a pointer to this object, so the destructor takes it out again. Declare
// the counter before the rig, so that the port is gone first.
class LostCounter {
public:
    LostCounter()
    {
        SetPortEventHandler([this](const PortEvent &event) {
            std::lock_guard lock(m_);
            if (event.kind == PortEvent::Kind::Lost) {
                ++lost_;
                message_ = event.message;
            }
            if (event.kind == PortEvent::Kind::Restored)
                ++restored_;
        });
    }
    ~LostCounter() { SetPortEventHandler({}); }
    int Lost()
    {
        std::lock_guard lock(m_);
        return lost_;
    }
    int Restored()
    {
        std::lock_guard lock(m_);
        return restored_;
    }
    std::string Message()
    {
        std::lock_guard lock(m_);
        return message_;
    }

private:
    std::mutex m_;
    int lost_ = 0;
    int restored_ = 0;
    std::string message_;
};

// The port owns the board, which owns the fake, so the raw pointer is good as long as the port is.
struct Rig {
    FakeFtdi *ftdi;
    std::unique_ptr<BoardPort> port;
};

// An empty serial leaves the choice of the chip to the board. The short retry interval replaces
// whatever the options held, so that the test of a lost chip finishes soon.
Rig MakeRig(Strings serials, const std::string &serial = {}, PortOptions options = {})
{
    auto owned = std::make_unique<FakeFtdi>(std::move(serials));
    FakeFtdi *ftdi = owned.get();
    options.retryInterval = 5ms;
    return { ftdi,
        std::make_unique<BoardPort>("ftdi", std::make_unique<FtdiBoard>(std::move(owned), serial), options) };
}

// Flushes after each pattern, because the port keeps just the latest one and could skip those
// written in quick succession. A failed QVERIFY returns from this helper and not from the test
// that calls it.
void Write(BoardPort &port, std::uint8_t pattern)
{
    port.WriteByte(0x378, pattern);
    QVERIFY(port.Flush(10s));
}

} // namespace

class TestFtdi : public QObject {
    Q_OBJECT
private slots:
    void bitbangOnAllPinsThenOneWritePerPattern_data();
    void bitbangOnAllPinsThenOneWritePerPattern();
    void unpluggedChipIsReportedAndSetAgainWhenBack();
    void choosingAmongSeveralChips();
    void everyChipOfTheListIsFound_data();
    void everyChipOfTheListIsFound();
};

void TestFtdi::bitbangOnAllPinsThenOneWritePerPattern_data()
{
    QTest::addColumn<bool>("activeLow");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("writes");
    QTest::newRow("plain") << false << 8 << QStringList { "write 05", "write 00", "write ff" };
    QTest::newRow("active low") << true << 8 << QStringList { "write fa", "write ff", "write 00" };
    // 0xFF is cut to its low six bits, 0x3f, while 0x05 and 0x00 fit as they are.
    QTest::newRow("six channels") << false << 6 << QStringList { "write 05", "write 00", "write 3f" };
}

void TestFtdi::bitbangOnAllPinsThenOneWritePerPattern()
{
    QFETCH(bool, activeLow);
    QFETCH(int, channels);
    QFETCH(QStringList, writes);
    PortOptions options;
    options.activeLow = activeLow;
    options.channels = channels;
    Rig rig = MakeRig({ "A50285BI" }, {}, options);
    QVERIFY(rig.port->Open());
    for (std::uint8_t pattern : { 0x05, 0x00, 0xFF })
        Write(*rig.port, pattern);
    // Both products are searched before the open, and the bit mode covers all eight pins even with
    // six channels. The whole log is compared, so one extra call would fail the test.
    Strings expected { "find 0403:6001", "find 0403:6014", "open 0403:6001 A50285BI", "bitmode ff 01" };
    for (const QString &write : writes)
        expected.push_back(write.toStdString());
    QCOMPARE(rig.ftdi->Calls(), expected);
}

void TestFtdi::unpluggedChipIsReportedAndSetAgainWhenBack()
{
    LostCounter events;
    Rig rig = MakeRig({ "A50285BI" });
    QVERIFY(rig.port->Open());
    Write(*rig.port, 0x01);
    rig.ftdi->SetPlugged(false);
    // Not through Write(): its Flush would fail, as this pattern cannot arrive.
    rig.port->WriteByte(0x378, 0x02);
    QTRY_COMPARE_WITH_TIMEOUT(events.Lost(), 1, 10000);
    QVERIFY2(QString::fromStdString(events.Message()).contains(QStringLiteral("USB device unavailable")),
        events.Message().c_str());
    rig.port->WriteByte(0x378, 0x03);
    // Opening and the first write make five calls and the failed write a sixth; further attempts
    // take the log past eight.
    QTRY_VERIFY_WITH_TIMEOUT(rig.ftdi->Calls().size() > 8, 10000); // still looking for it
    rig.ftdi->ClearCalls();
    rig.ftdi->SetPlugged(true);
    QTRY_COMPARE_WITH_TIMEOUT(events.Restored(), 1, 10000);
    Strings calls = rig.ftdi->Calls();
    // Whatever retries the log caught before the plug, it ends with a clean open and the current pattern.
    QVERIFY(calls.size() >= 5);
    // The size check above keeps end() - 5 inside the list. The write that remains is 03 and not
    // 02, as the later pattern replaced the one that failed.
    calls.erase(calls.begin(), calls.end() - 5);
    QCOMPARE(calls,
        (Strings {
            "find 0403:6001", "find 0403:6014", "open 0403:6001 A50285BI", "bitmode ff 01", "write 03" }));
    QCOMPARE(events.Lost(), 1);
}

void TestFtdi::choosingAmongSeveralChips()
{
    // With two chips and no serial the port refuses to open instead of picking one, and the
    // message names both chips and the way to choose.
    Rig several = MakeRig({ "A1", "B2" });
    QVERIFY(!several.port->Open());
    const QString error = QString::fromStdString(several.port->OpenError());
    QVERIFY2(error.contains(QStringLiteral("A1, B2")) && error.contains(QStringLiteral("ftdi:SERIAL")),
        qPrintable(error));

    // Chips of every kind in the list are listed for choosing.
    Rig kinds = MakeRig({ "R1", "H1@6014" });
    QVERIFY(!kinds.port->Open());
    QVERIFY2(
        kinds.port->OpenError().find("serials R1, H1") != std::string::npos, kinds.port->OpenError().c_str());

    Rig chosen = MakeRig({ "A1", "B2" }, "B2");
    QVERIFY(chosen.port->Open());
    QCOMPARE(chosen.ftdi->Calls(),
        (Strings { "find 0403:6001", "find 0403:6014", "open 0403:6001 B2", "bitmode ff 01" }));

    // A serial that is not there is not opened; the message lists those that are.
    Rig missing = MakeRig({ "A1", "B2" }, "C3");
    QVERIFY(!missing.port->Open());
    const QString notFound = QString::fromStdString(missing.port->OpenError());
    QVERIFY2(notFound.contains(QStringLiteral("serial C3 (found A1, B2)")), qPrintable(notFound));
    QCOMPARE(missing.ftdi->Calls(), (Strings { "find 0403:6001", "find 0403:6014" }));

    // A chip whose serial cannot be read may be the one: opening it says why.
    Rig unreadable = MakeRig({ "", "A1" }, "C3");
    QVERIFY(!unreadable.port->Open());
    // The fake has no C3, so this open fails and no bit mode follows it.
    QCOMPARE(unreadable.ftdi->Calls(), (Strings { "find 0403:6001", "find 0403:6014", "open 0403:6001 C3" }));

    Rig none = MakeRig({});
    QVERIFY(!none.port->Open());
    const QString noBoard = QString::fromStdString(none.port->OpenError());
    QVERIFY2(
        noBoard.contains(QStringLiteral("no FTDI board (0403:6001, 0403:6014) found")), qPrintable(noBoard));
}

void TestFtdi::everyChipOfTheListIsFound_data()
{
    QTest::addColumn<Strings>("chips");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("opened");
    QTest::newRow("an FT232H alone") << Strings { "H1@6014" } << QString() << "open 0403:6014 H1";
    // The serial decides the product as well: H1 must be opened as 0403:6014 although R1 is found
    // first.
    QTest::newRow("an FT232H beside an FT232R")
        << Strings { "R1", "H1@6014" } << QStringLiteral("H1") << "open 0403:6014 H1";
    QTest::newRow("an FT232R beside an FT232H")
        << Strings { "R1", "H1@6014" } << QStringLiteral("R1") << "open 0403:6001 R1";
}

void TestFtdi::everyChipOfTheListIsFound()
{
    QFETCH(Strings, chips);
    QFETCH(QString, serial);
    QFETCH(QString, opened);
    Rig rig = MakeRig(chips, serial.toStdString());
    QVERIFY2(rig.port->Open(), rig.port->OpenError().c_str());
    // The second search is made even when the first has already found the chip asked for, as with
    // R1.
    QCOMPARE(rig.ftdi->Calls(),
        (Strings { "find 0403:6001", "find 0403:6014", opened.toStdString(), "bitmode ff 01" }));
    Write(*rig.port, 0x81);
    QCOMPARE(rig.ftdi->Calls().back(), std::string("write 81"));
}

QTEST_GUILESS_MAIN(TestFtdi)
#include "tst_ftdi.moc"
