/*
 * Tests the port component that stands between its callers and a driver: it passes bytes on only
 * once it has been opened, and it lets one write at a time into the driver. MakePortDriver builds
 * a driver from a setting text, while the thread test hands over a driver of its own and watches
 * it through a plain pointer.
 */
#include "platform/SmallPort.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// Fails the test if two writes are ever inside the driver at once.
class OverlapDetectingDriver final : public PortDriver {
public:
    // Threads that are within WriteByte at this moment.
    std::atomic<int> inside{0};
    // Stays true once set, so a single overlap among thousands of writes is enough to fail.
    std::atomic<bool> overlapped{false};
    std::atomic<int> writes{0};
    bool Open() override { return true; }
    void WriteByte(std::uint16_t, std::uint8_t) override
    {
        // fetch_add returns the count before the addition: 0 for a thread that is alone, 1 for one
        // that enters before the other has left.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield(); // widen the window in which an overlap would show
        ++writes;
        inside.fetch_sub(1);
    }
};

} // namespace

class TestSmallPort : public QObject {
    Q_OBJECT
private slots:
    void traceDriverWritesOneFlushedLinePerByte();
    void closedComponentDropsWrites_data();
    void closedComponentDropsWrites();
    void writesFromTwoThreadsNeverOverlap();
};

void TestSmallPort::traceDriverWritesOneFlushedLinePerByte()
{
    // Declared before the port, so the folder is removed only after the port is destroyed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("port.trace"));
    TSmallPort port(MakePortDriver("trace:" + path.toStdString()));
    QVERIFY(!port.Opened());
    port.SetOpened(true);
    QVERIFY(port.Opened());
    port.WriteByte(0x378, 0x05);
    port.WriteByte(0x278, 0xFF);

    // Read while the component is still open: every line must be there already.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Fixed widths and lower case: 5 must appear as 0x05 and 255 as 0xff.
    const QRegularExpression line(QStringLiteral("^(\\d+) (0x[0-9a-f]{3}) (0x[0-9a-f]{2})$"));
    const auto first = line.match(lines[0]);
    const auto second = line.match(lines[1]);
    QVERIFY(first.hasMatch() && second.hasMatch());
    QCOMPARE(first.captured(2), QStringLiteral("0x378"));
    QCOMPARE(first.captured(3), QStringLiteral("0x05"));
    QCOMPARE(second.captured(2), QStringLiteral("0x278"));
    QCOMPARE(second.captured(3), QStringLiteral("0xff"));
    // Equal numbers are accepted, since the two writes follow each other closely.
    QVERIFY(first.captured(1).toLongLong() <= second.captured(1).toLongLong());
}

void TestSmallPort::closedComponentDropsWrites_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("none") << QStringLiteral("none");
    QTest::newRow("unknown name") << QStringLiteral("serial");
    // The missing folder makes the open itself fail, so the component has to stay closed.
    QTest::newRow("trace into a missing folder") << QStringLiteral("trace:/nonexistent/dir/port.trace");
    QTest::newRow("trace without a path") << QStringLiteral("trace:");
}

void TestSmallPort::closedComponentDropsWrites()
{
    QFETCH(QString, setting);
    TSmallPort port(MakePortDriver(setting.toStdString()));
    port.SetOpened(true);
    QVERIFY(!port.Opened());
    port.WriteByte(0x378, 1); // must neither crash nor report
}

void TestSmallPort::writesFromTwoThreadsNeverOverlap()
{
    auto driver = std::make_unique<OverlapDetectingDriver>();
    // Taken before the move, which leaves driver empty. It stays usable as long as port keeps the
    // driver.
    OverlapDetectingDriver *probe = driver.get();
    TSmallPort port(std::move(driver));
    port.SetOpened(true);
    auto hammer = [&port] {
        // The cast wraps at 256, which does no harm because the driver ignores the value.
        for (int i = 0; i < 20000; ++i)
            port.WriteByte(0x378, static_cast<std::uint8_t>(i));
    };
    std::thread a(hammer);
    std::thread b(hammer);
    // Both threads must end before the counters are read and before port, which they use by
    // reference, goes away.
    a.join();
    b.join();
    QVERIFY(!probe->overlapped);
    // Two threads with 20000 writes each: waiting for the other thread must not lose a byte.
    QCOMPARE(probe->writes.load(), 40000);
}

QTEST_MAIN(TestSmallPort)
#include "tst_smallport.moc"
