// The login guard on a clock of the test's own: the back-off of one
// address, the log of a burst, and a table that stays small.

#include "cli/http/LoginGuard.h"

#include <QTest>

class TestLoginGuard : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        now = 1'000'000;
        lines.clear();
    }

    void basicInAnyCase_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("credentials");

        const QByteArray token = QByteArray("anna:pw").toBase64();
        QTest::newRow("as written") << "Basic " + token << QByteArray("anna:pw");
        QTest::newRow("small letters") << "basic " + token << QByteArray("anna:pw");
        QTest::newRow("capitals, more spaces") << "BASIC   " + token + " " << QByteArray("anna:pw");
        QTest::newRow("another scheme") << "Bearer " + token << QByteArray();
        QTest::newRow("no space") << "Basic" + token << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }

    void basicInAnyCase()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, credentials);
        QCOMPARE(BasicCredentials(header), credentials);
    }

    // Five tries are free; then the waits double up to the longest, and the
    // right password of another address goes through meanwhile.
    void anAddressWaitsLongerAfterEachFailure()
    {
        LoginGuard guard = Guard();
        const QHostAddress guesser("192.168.1.66"), owner("192.168.1.10");
        for (int i = 0; i < LoginGuard::FreeFailures - 1; ++i) {
            QCOMPARE(guard.Wait(guesser), 0);
            guard.Failed(guesser);
        }
        QCOMPARE(guard.Wait(guesser), 0);
        guard.Failed(guesser);
        QList<qint64> waits;
        for (int i = 0; i < 8; ++i) {
            const qint64 wait = guard.Wait(guesser);
            waits << wait;
            QCOMPARE(guard.Wait(owner), 0);
            now += wait - 1;
            QVERIFY(guard.Wait(guesser) > 0);
            now += 1;
            QCOMPARE(guard.Wait(guesser), 0);
            guard.Failed(guesser);
        }
        QCOMPARE(waits, QList<qint64>({ 1000, 2000, 4000, 8000, 16'000, 32'000, 60'000, 60'000 }));

        // The right password ends the waits for good.
        now += LoginGuard::LongestWaitMs;
        guard.Succeeded(guesser);
        guard.Failed(guesser);
        QCOMPARE(guard.Wait(guesser), 0);
    }

    void anAddressIsForgottenAfterAQuietTime()
    {
        LoginGuard guard = Guard();
        const QHostAddress guesser("10.0.0.9");
        for (int i = 0; i < LoginGuard::FreeFailures; ++i)
            guard.Failed(guesser);
        QVERIFY(guard.Wait(guesser) > 0);
        now += LoginGuard::ForgetMs;
        guard.Flush();
        QCOMPARE(guard.Addresses(), 0);
        guard.Failed(guesser);
        QCOMPARE(guard.Wait(guesser), 0);
    }

    // One host is one client, whatever form of its address it connects with.
    void addressesOfOneHostCountTogether_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("together");

        QTest::newRow("IPv4 as IPv6") << "::ffff:192.168.1.66"
                                      << "192.168.1.66" << true;
        QTest::newRow("one /64") << "2001:db8:0:1::5"
                                 << "2001:db8:0:1:abcd::9" << true;
        QTest::newRow("another /64") << "2001:db8:0:1::5"
                                     << "2001:db8:0:2::5" << false;
        QTest::newRow("next IPv4 address") << "192.168.1.66"
                                           << "192.168.1.67" << false;
    }

    void addressesOfOneHostCountTogether()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, together);
        LoginGuard guard = Guard();
        for (int i = 0; i < LoginGuard::FreeFailures; ++i)
            guard.Failed(QHostAddress(first));
        QCOMPARE(guard.Wait(QHostAddress(second)) > 0, together);
    }

    // The first failure is told at once; the rest of the burst, refused
    // tries included, as one line with its count when its time comes.
    void aBurstIsOneLine()
    {
        LoginGuard guard = Guard();
        const QHostAddress guesser("192.168.1.66");
        for (int i = 0; i < 20; ++i) {
            if (guard.Wait(guesser) == 0)
                guard.Failed(guesser);
        }
        QCOMPARE(lines, QStringList({ "failed login from 192.168.1.66" }));
        now += LoginGuard::SummaryMs - 1;
        guard.Flush();
        QCOMPARE(lines.size(), 1);
        now += 1;
        guard.Flush();
        QCOMPARE(lines,
            QStringList({ "failed login from 192.168.1.66", "19 more failed logins from 192.168.1.66" }));
        guard.Flush();
        QCOMPARE(lines.size(), 2);

        // A single one more, and a login that ends a burst tells what is left.
        guard.Failed(QHostAddress("10.0.0.1"));
        guard.Failed(QHostAddress("10.0.0.1"));
        guard.Succeeded(QHostAddress("10.0.0.1"));
        QCOMPARE(
            lines.mid(2), QStringList({ "failed login from 10.0.0.1", "1 more failed login from 10.0.0.1" }));
    }

    // An attack from many addresses neither grows the table nor loses a
    // failure from the log.
    void manyAddressesKeepTheTableSmall()
    {
        LoginGuard guard = Guard();
        constexpr int Addresses = 2 * LoginGuard::MostAddresses;
        for (int i = 0; i < Addresses; ++i) {
            const QHostAddress address(quint32(0x0a000000 + i));
            guard.Failed(address);
            guard.Failed(address);
            now += 1;
        }
        QVERIFY(guard.Addresses() <= LoginGuard::MostAddresses);
        // Still counting: the most recent address's next failures wait.
        const QHostAddress last(quint32(0x0a000000 + Addresses - 1));
        for (int i = 0; i < LoginGuard::FreeFailures; ++i)
            guard.Failed(last);
        QVERIFY(guard.Wait(last) > 0);
        now += LoginGuard::SummaryMs;
        guard.Flush();
        int told = 0;
        for (const QString &line : std::as_const(lines))
            told += line.startsWith(QLatin1String("failed")) ? 1 : line.section(u' ', 0, 0).toInt();
        // The try it made while waiting was one more failure.
        QCOMPARE(told, 2 * Addresses + LoginGuard::FreeFailures + 1);
    }

private:
    LoginGuard Guard()
    {
        return LoginGuard([this](const QString &line) { lines << line; }, [this] { return now; });
    }

    qint64 now = 0;
    QStringList lines;
};

QTEST_GUILESS_MAIN(TestLoginGuard)
#include "tst_loginguard.moc"
