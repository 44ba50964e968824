// The watchdog interval systemd asks for, read from its environment values.

#include "cli/ServiceNotify.h"

#include <QtTest>

class TestServiceNotify : public QObject {
    Q_OBJECT
private slots:
    void watchdogIntervalIsOnlyOurs_data();
    void watchdogIntervalIsOnlyOurs();
};

void TestServiceNotify::watchdogIntervalIsOnlyOurs_data()
{
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<QByteArray>("pid");
    QTest::addColumn<qint64>("expected"); // microseconds; 0: no watchdog

    QTest::newRow("none asked") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("for whoever runs") << QByteArray("30000000") << QByteArray() << qint64(30000000);
    QTest::newRow("for us") << QByteArray("30000000") << QByteArray("4242") << qint64(30000000);
    // A child or a helper started by the service must not ping for it.
    QTest::newRow("for another process") << QByteArray("30000000") << QByteArray("4243") << qint64(0);
    QTest::newRow("zero") << QByteArray("0") << QByteArray() << qint64(0);
    QTest::newRow("negative") << QByteArray("-5") << QByteArray() << qint64(0);
    QTest::newRow("not a number") << QByteArray("30s") << QByteArray() << qint64(0);
    QTest::newRow("pid not a number") << QByteArray("30000000") << QByteArray("me") << qint64(0);
}

void TestServiceNotify::watchdogIntervalIsOnlyOurs()
{
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    QFETCH(qint64, expected);
    QCOMPARE(WatchdogInterval(usec, pid, 4242).count(), expected);
}

QTEST_GUILESS_MAIN(TestServiceNotify)
#include "tst_servicenotify.moc"
