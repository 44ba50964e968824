/*
 * Runs the HID relay driver through BoardPort against a hidapi kept in memory. A test puts devices
 * into the fake, opens a port on it and writes patterns. The fake applies the reports to the
 * device's state and also keeps them as text, so a test can compare what was sent with what the
 * relays ended up showing. Where lost, restored or mismatched boards matter, an EventLog declared
 * before the port counts them and so outlives it.
 */
#include "PortEventLog.h"
#include "core/port/drivers/HidRelayBoard.h"

#include <QTest>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// hidapi as the relay boards answer it, recording every report sent.
class FakeHid final : public HidApi {
public:
    // The handles given out by Open() are pointers to these objects inside devices_. A std::map
    // does not move its elements, so a handle stays valid when another device is added.
    struct Device {
        std::string product;
        std::string serial;
        std::uint8_t state = 0;
        bool plugged = true;
        std::uint8_t stuckOff = 0; // relays that never pull in
        bool openable = true; // false: this user may not open it
    };

    void Add(const std::string &path, Device device)
    {
        std::lock_guard lock(m_);
        devices_[path] = std::move(device);
    }
    // Unplugging keeps the map entry, so a handle the port still holds points at a live object and
    // its next report fails with -1 instead of touching freed memory.
    void SetPlugged(const std::string &path, bool plugged)
    {
        std::lock_guard lock(m_);
        devices_[path].plugged = plugged;
        if (!plugged)
            devices_[path].state = 0; // a board powers up with every relay off
    }
    std::uint8_t State(const std::string &path)
    {
        std::lock_guard lock(m_);
        return devices_[path].state;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_);
        return calls_;
    }
    // The reports sent, as "on 2" / "off 1"; checked against the raw bytes.
    std::vector<std::string> Sent()
    {
        std::lock_guard lock(m_);
        return sent_;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_);
        calls_.clear();
        sent_.clear();
    }

    // Devices come out in path order because the map is sorted. Plugged devices are listed even if
    // they cannot be opened, so a locked board is found first and fails only in Open().
    std::vector<HidDeviceInfo> Enumerate() override
    {
        std::lock_guard lock(m_);
        std::vector<HidDeviceInfo> found;
        for (const auto &[path, device] : devices_) {
            if (device.plugged)
                found.push_back({ path, device.product });
        }
        return found;
    }
    Handle Open(const std::string &path) override
    {
        std::lock_guard lock(m_);
        // The attempt is recorded before its result is known, so failed opens appear in the calls
        // as well.
        calls_.push_back("open " + path);
        auto it = devices_.find(path);
        return it != devices_.end() && it->second.plugged && it->second.openable ? &it->second : nullptr;
    }
    int SendFeatureReport(Handle handle, const std::uint8_t *data, std::size_t length) override
    {
        std::lock_guard lock(m_);
        auto *device = static_cast<Device *>(handle);
        if (!device->plugged)
            return -1;
        QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(length));
        // A well-formed report is nine bytes: 0, then 0xFF for on or 0xFD for off, then the
        // channel from 1 to 8, then six zeros. Switching on channel 2 is 00 ff 02 followed by the
        // zeros and is kept as "on 2".
        if (length != HidRelayReportSize || data[0] != 0 || bytes.mid(3) != QByteArray(6, '\0')
            || (data[1] != 0xFF && data[1] != 0xFD) || data[2] < 1 || data[2] > 8)
            sent_.push_back("malformed " + bytes.toHex(' ').toStdString());
        else
            sent_.push_back((data[1] == 0xFF ? "on " : "off ") + std::to_string(data[2]));
        // Channels count from 1 and bits from 0, so channel 5 is bit 0x10.
        const auto bit = static_cast<std::uint8_t>(1u << (data[2] - 1));
        device->state
            = static_cast<std::uint8_t>(data[1] == 0xFF ? device->state | bit : device->state & ~bit);
        // The report still returns its full length for a stuck relay. Success of the send
        // therefore proves nothing, and only reading the state back shows that the relay did not
        // follow.
        device->state &= static_cast<std::uint8_t>(~device->stuckOff);
        return static_cast<int>(length);
    }
    int GetFeatureReport(Handle handle, std::uint8_t *data, std::size_t length) override
    {
        std::lock_guard lock(m_);
        auto *device = static_cast<Device *>(handle);
        if (!device->plugged || length < HidRelayReportSize)
            return -1;
        std::fill(data, data + length, 0);
        // The answer carries the serial from byte 0 and the relay state in byte 7. The
        // five-character serials used here leave bytes 5 and 6 at zero.
        std::copy(device->serial.begin(), device->serial.end(), data);
        data[7] = device->state;
        return 8;
    }
    void Close(Handle handle) override
    {
        std::lock_guard lock(m_);
        // A handle carries no path, so the path is found by comparing addresses.
        for (const auto &[path, device] : devices_) {
            if (&device == handle)
                calls_.push_back("close " + path);
        }
    }
    std::string Error(Handle) override { return "device disconnected"; }

private:
    // Guards everything below, so that a test can unplug a device or read its state while the port
    // is using it.
    std::mutex m_;
    std::map<std::string, Device> devices_;
    std::vector<std::string> calls_;
    std::vector<std::string> sent_;
};

// An empty serial asks for no board in particular. The fake is shared with the port, so the test
// can go on changing and inspecting it. Any retryInterval passed in is replaced by 5 ms to keep
// reconnecting quick.
std::unique_ptr<BoardPort> MakePort(
    std::shared_ptr<FakeHid> hid, const std::string &serial = {}, PortOptions options = {})
{
    options.retryInterval = 5ms;
    return std::make_unique<BoardPort>(
        "hidrelay", std::make_unique<HidRelayBoard>(hid, serial, options), options);
}

void Write(BoardPort &port, std::uint8_t pattern)
{
    // The flush waits until the pattern has been dealt with, so the reports and the state can be
    // compared right after this returns.
    port.WriteByte(0x378, pattern);
    QVERIFY(port.Flush(10s));
}

using Strings = std::vector<std::string>;

} // namespace

class TestHidRelay : public QObject {
    Q_OBJECT
private slots:
    void oneReportPerChangedChannelFromTheStateReadAtOpen();
    void boardsWithFewerChannelsGetOnlyTheirs();
    void unpluggedBoardIsReportedAndSetAgainWhenBack();
    void choosingAmongSeveralBoards();
    void relayThatDoesNotFollowIsReportedOncePerOccurrence();
    void boardThatCannotBeOpenedSaysSo();
};

void TestHidRelay::oneReportPerChangedChannelFromTheStateReadAtOpen()
{
    auto hid = std::make_shared<FakeHid>();
    hid->Add("/dev/hidraw3", { "USBRelay8", "QAAMZ", 0x81 });
    auto port = MakePort(hid);
    QVERIFY(port->Open());
    // 0x81 is on the board already: only channels 2 and 8 change.
    Write(*port, 0x03);
    // The same pattern again must add no report to the list below.
    Write(*port, 0x03);
    // From 0x03 to 0x10 the differing bits are 0x13, which gives "off 1", "off 2" and "on 5", in
    // channel order.
    Write(*port, 0x10);
    QCOMPARE(hid->Sent(), (Strings { "on 2", "off 8", "off 1", "off 2", "on 5" }));
    QCOMPARE(hid->State("/dev/hidraw3"), std::uint8_t { 0x10 });
}

void TestHidRelay::boardsWithFewerChannelsGetOnlyTheirs()
{
    auto hid = std::make_shared<FakeHid>();
    hid->Add("/dev/hidraw0", { "USBRelay2", "AB12C", 0x00 });
    auto port = MakePort(hid);
    QVERIFY(port->Open());
    // All eight bits are set, but a USBRelay2 has two channels, so bits 2 to 7 must cause no
    // report.
    Write(*port, 0xFF);
    QCOMPARE(hid->Sent(), (Strings { "on 1", "on 2" }));

    // Options/Channels=1 narrows it further; active-low inverts what is sent.
    auto narrow = std::make_shared<FakeHid>();
    narrow->Add("/dev/hidraw0", { "USBRelay4", "AB12C", 0x00 });
    PortOptions options;
    options.channels = 1;
    options.activeLow = true;
    auto second = MakePort(narrow, {}, options);
    QVERIFY(second->Open());
    // Inverted, 0x00 becomes 0xFF, of which one channel leaves "on 1". The 0x0F after it becomes
    // 0xF0, whose lowest bit is clear, hence "off 1".
    Write(*second, 0x00);
    Write(*second, 0x0F);
    QCOMPARE(narrow->Sent(), (Strings { "on 1", "off 1" }));
}

void TestHidRelay::unpluggedBoardIsReportedAndSetAgainWhenBack()
{
    EventLog events;
    auto hid = std::make_shared<FakeHid>();
    hid->Add("/dev/hidraw1", { "USBRelay8", "ZZ001", 0x00 });
    auto port = MakePort(hid);
    QVERIFY(port->Open());
    Write(*port, 0x05);
    hid->SetPlugged("/dev/hidraw1", false);
    port->WriteByte(0x378, 0x07);
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Lost), 1, 10000);
    // Written while the board is away, this replaces 0x07 as the pattern to set on return.
    port->WriteByte(0x378, 0x06);
    // Must come before the board is plugged in again, so that the list holds just the reports of
    // the restoration.
    hid->ClearCalls();

    hid->SetPlugged("/dev/hidraw1", true);
    QTRY_COMPARE_WITH_TIMEOUT(events.Count(PortEvent::Kind::Restored), 1, 10000);
    QCOMPARE(hid->State("/dev/hidraw1"), std::uint8_t { 0x06 });
    // Back from power-up with all relays off: exactly the channels of 0x06.
    QCOMPARE(hid->Sent(), (Strings { "on 2", "on 3" }));
    QCOMPARE(events.Count(PortEvent::Kind::Lost), 1);
}

void TestHidRelay::choosingAmongSeveralBoards()
{
    auto hid = std::make_shared<FakeHid>();
    hid->Add("/dev/hidraw1", { "USBRelay8", "AAAAA", 0x00 });
    hid->Add("/dev/hidraw2", { "USBRelay2", "BBBBB", 0x00 });
    hid->Add("/dev/hidraw3", { "USB-Keyboard", "", 0x00 }); // same numbers, not a relay board

    auto any = MakePort(hid);
    // Two relay boards and no serial leave the choice open, so opening fails and the error lists
    // the serials to choose from.
    QVERIFY(!any->Open());
    const QString error = QString::fromStdString(any->OpenError());
    QVERIFY2(error.contains(QStringLiteral("AAAAA, BBBBB")), qPrintable(error));

    auto missing = MakePort(hid, "CCCCC");
    QVERIFY(!missing->Open());
    const QString notFound = QString::fromStdString(missing->OpenError());
    QVERIFY2(notFound.contains(QStringLiteral("serial CCCCC (found AAAAA, BBBBB)")), qPrintable(notFound));

    auto chosen = MakePort(hid, "BBBBB");
    QVERIFY(chosen->Open());
    Write(*chosen, 0x01);
    QCOMPARE(hid->State("/dev/hidraw2"), std::uint8_t { 0x01 });
    QCOMPARE(hid->State("/dev/hidraw1"), std::uint8_t { 0x00 });

    const auto boards = FindHidRelays(*hid);
    QCOMPARE(boards.size(), std::size_t { 2 });
    QCOMPARE(boards[1].serial, std::string("BBBBB"));
    QCOMPARE(boards[1].channels, 2);
}

void TestHidRelay::relayThatDoesNotFollowIsReportedOncePerOccurrence()
{
    EventLog events;
    auto hid = std::make_shared<FakeHid>();
    FakeHid::Device device { "USBRelay8", "STUCK", 0x00 };
    // 0x04 is channel 3, the one relay that stays off whatever is sent.
    device.stuckOff = 0x04;
    hid->Add("/dev/hidraw0", device);
    auto port = MakePort(hid);
    QVERIFY(port->Open());
    Write(*port, 0x04);
    Write(*port, 0x04);
    QCOMPARE(events.Count(PortEvent::Kind::Mismatch), 1);
    // Here the board shows what was asked, which ends the first occurrence. The 0x05 after it asks
    // for channel 3 again and counts as a second one.
    Write(*port, 0x01);
    Write(*port, 0x05);
    QCOMPARE(events.Count(PortEvent::Kind::Mismatch), 2);
}

void TestHidRelay::boardThatCannotBeOpenedSaysSo()
{
    auto hid = std::make_shared<FakeHid>();
    FakeHid::Device device { "USBRelay4", "LOCKD", 0x00 };
    // The board is still enumerated, so the error can name its path instead of saying that no
    // board was found.
    device.openable = false;
    hid->Add("/dev/hidraw5", device);
    auto port = MakePort(hid);
    QVERIFY(!port->Open());
    const QString error = QString::fromStdString(port->OpenError());
    QVERIFY2(error.contains(QStringLiteral("/dev/hidraw5 cannot be opened")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestHidRelay)
#include "tst_hidrelay.moc"
