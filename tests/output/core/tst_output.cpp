/*
 * Follows the port option from the settings store to the byte that is sent. ReadConfig loads the
 * stored number into Config->LptPort, and WriteOutputs turns that number into an address and hands
 * address and byte to the installed port. Config and the installed port are shared by the tests,
 * so a test that looks at writes installs its own port first.
 */
#include "core/Settings.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"

#include "TestSupport.h"

#include <QFile>
#include <QTest>

class TestOutput : public QObject {
    Q_OBJECT
private slots:
    void storedValueSelectsThePort_data();
    void storedValueSelectsThePort();
    void addressIsTakenAtEveryWrite();
    void writeConfigStoresAndReportsFailure();
    void writesAreDroppedWithoutAnOpenPort();
};

void TestOutput::storedValueSelectsThePort_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("lptPort");
    QTest::addColumn<int>("address");
    QTest::newRow("absent") << QVariant() << 0 << 0x378;
    QTest::newRow("0") << QVariant(0) << 0 << 0x378;
    QTest::newRow("1") << QVariant(1) << 1 << 0x278;
    QTest::newRow("2") << QVariant(2) << 2 << 0x278;
    QTest::newRow("5") << QVariant(5) << 5 << 0x278;
    // Text that is not a number reads as 0, so LPT2 gives address 0x378 and not the one of port 2.
    QTest::newRow("not a number") << QVariant(QStringLiteral("LPT2")) << 0 << 0x378;
}

void TestOutput::storedValueSelectsThePort()
{
    QFETCH(QVariant, stored);
    QFETCH(int, lptPort);
    QFETCH(int, address);
    TemporarySettings settings;
    // An invalid QVariant leaves the key unwritten, which is a different case from a stored 0.
    if (stored.isValid())
        OpenSettingsStore()->setValue(QStringLiteral("Options/LPT_Port"), stored);
    auto log = InstallRecordingPort();
    ReadConfig();
    QCOMPARE(Config->LptPort.load(), lptPort);
    WriteOutputs(0x81);
    QCOMPARE(log->Writes(), (std::vector<PortLog::Write> { { address, 0x81 } }));
}

void TestOutput::addressIsTakenAtEveryWrite()
{
    TemporarySettings settings;
    auto log = InstallRecordingPort();
    ReadConfig();
    WriteOutputs(0x01);
    // Neither ReadConfig nor a new port comes between the writes, so the next write itself must
    // pick up the change.
    Config->LptPort = 1;
    WriteOutputs(0x80);
    Config->LptPort = 0;
    WriteOutputs(0xFF);
    QCOMPARE(
        log->Writes(), (std::vector<PortLog::Write> { { 0x378, 0x01 }, { 0x278, 0x80 }, { 0x378, 0xFF } }));
}

void TestOutput::writeConfigStoresAndReportsFailure()
{
    TemporarySettings settings;
    ReadConfig();
    Config->LptPort = 1;
    QCOMPARE(WriteConfig(), QString());
    // Overwrites the value in memory, so that the 1 checked below can only come from the store.
    Config->LptPort = 0;
    ReadConfig();
    QCOMPARE(Config->LptPort.load(), 1);
    QCOMPARE(OpenSettingsStore()->value(QStringLiteral("Options/LPT_Port")).toInt(), 1);

    // A settings folder that is a plain file cannot hold the settings.
    const QString blocked = settings.Directory() + QStringLiteral("/blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked);
    Config->LptPort = 0;
    const QString failure = WriteConfig();
    QVERIFY2(!failure.isEmpty(), "a failed store must be reported");
    // The message has to name the place that failed.
    QVERIFY(failure.contains(QStringLiteral("blocked")));
}

void TestOutput::writesAreDroppedWithoutAnOpenPort()
{
    InstallOutputPort(std::make_unique<TSmallPort>(MakePortDriver("none")));
    // Asking for the port to open is not enough: with this driver it stays closed.
    SmallPort->SetOpened(true);
    QVERIFY(!SmallPort->Opened());
    WriteOutputs(0xFF); // silently nothing
}

QTEST_MAIN(TestOutput)
#include "tst_output.moc"
