#include "cli/mqtt/MqttMessages.h"
#include "cli/mqtt/MqttOptions.h"

#include <QTest>

Q_DECLARE_METATYPE(TRemoteCommand::Kind)

class TestMqttMessages : public QObject {
    Q_OBJECT

private slots:
    void parseCommand_data()
    {
        QTest::addColumn<QByteArray>("subtopic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<TRemoteCommand::Kind>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("value"); // on/off as 1/0 for channels

        QTest::newRow("channel 1 ON")
            << QByteArray("channel/1/set") << QByteArray("ON") << TRemoteCommand::Channel << 0 << 1;
        QTest::newRow("channel 8 off")
            << QByteArray("channel/8/set") << QByteArray("off") << TRemoteCommand::Channel << 7 << 0;
        QTest::newRow("mixed case") << QByteArray("channel/4/set") << QByteArray("oN")
                                    << TRemoteCommand::Channel << 3 << 1;
        QTest::newRow("line end") << QByteArray("channel/4/set") << QByteArray("OFF\r\n")
                                  << TRemoteCommand::Channel << 3 << 0;
        QTest::newRow("2") << QByteArray("channel/4/set") << QByteArray("2") << TRemoteCommand::BadPayload
                           << 0 << 0;
        QTest::newRow("1") << QByteArray("channel/4/set") << QByteArray("1") << TRemoteCommand::BadPayload
                           << 0 << 0;
        QTest::newRow("empty") << QByteArray("channel/4/set") << QByteArray() << TRemoteCommand::BadPayload
                               << 0 << 0;
        QTest::newRow("ON after junk") << QByteArray("channel/4/set") << QByteArray(100, ' ') + "ON"
                                       << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("nul inside") << QByteArray("channel/4/set") << QByteArray("ON\0", 3)
                                    << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("channel 9") << QByteArray("channel/9/set") << QByteArray("ON")
                                   << TRemoteCommand::UnknownTopic << 0 << 0;
        QTest::newRow("channel 0") << QByteArray("channel/0/set") << QByteArray("ON")
                                   << TRemoteCommand::UnknownTopic << 0 << 0;
        QTest::newRow("channel 10") << QByteArray("channel/10/set") << QByteArray("ON")
                                    << TRemoteCommand::UnknownTopic << 0 << 0;
        QTest::newRow("no number") << QByteArray("channel//set") << QByteArray("ON")
                                   << TRemoteCommand::UnknownTopic << 0 << 0;
        QTest::newRow("state topic") << QByteArray("channel/1") << QByteArray("ON")
                                     << TRemoteCommand::UnknownTopic << 0 << 0;
        QTest::newRow("other") << QByteArray("lamp/set") << QByteArray("ON") << TRemoteCommand::UnknownTopic
                               << 0 << 0;
        QTest::newRow("pattern 0") << QByteArray("pattern/set") << QByteArray("0") << TRemoteCommand::Pattern
                                   << 0 << 0;
        QTest::newRow("pattern 255") << QByteArray("pattern/set") << QByteArray("255")
                                     << TRemoteCommand::Pattern << 0 << 255;
        QTest::newRow("pattern 007") << QByteArray("pattern/set") << QByteArray("007")
                                     << TRemoteCommand::Pattern << 0 << 7;
        QTest::newRow("pattern hex") << QByteArray("pattern/set") << QByteArray("0xA5")
                                     << TRemoteCommand::Pattern << 0 << 0xa5;
        QTest::newRow("pattern binary")
            << QByteArray("pattern/set") << QByteArray("0b101") << TRemoteCommand::Pattern << 0 << 5;
        QTest::newRow("pattern 256") << QByteArray("pattern/set") << QByteArray("256")
                                     << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern 300") << QByteArray("pattern/set") << QByteArray("300")
                                     << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern huge") << QByteArray("pattern/set") << QByteArray("99999999999999999999")
                                      << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern -1") << QByteArray("pattern/set") << QByteArray("-1")
                                    << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern 0x") << QByteArray("pattern/set") << QByteArray("0x")
                                    << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern 0b2") << QByteArray("pattern/set") << QByteArray("0b2")
                                     << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern 1 2") << QByteArray("pattern/set") << QByteArray("1 2")
                                     << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern ON") << QByteArray("pattern/set") << QByteArray("ON")
                                    << TRemoteCommand::BadPayload << 0 << 0;
        QTest::newRow("pattern 10 kB")
            << QByteArray("pattern/set") << QByteArray(10240, '1') << TRemoteCommand::BadPayload << 0 << 0;
    }

    void parseCommand()
    {
        QFETCH(QByteArray, subtopic);
        QFETCH(QByteArray, payload);
        QFETCH(TRemoteCommand::Kind, kind);
        QFETCH(int, channel);
        QFETCH(int, value);

        const TRemoteCommand command = ParseCommand(subtopic, payload);
        QCOMPARE(command.What, kind);
        if (kind == TRemoteCommand::Channel) {
            QCOMPARE(command.ChannelIndex, channel);
            QCOMPARE(command.On, value == 1);
        } else if (kind == TRemoteCommand::Pattern) {
            QCOMPARE(int(command.Value), value);
        }
    }

    // A channel for a while, and back to the schedule.
    void parseTimedCommand_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<TRemoteCommand::Kind>("kind");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("seconds");

        QTest::newRow("ON 600") << QByteArray("ON 600") << TRemoteCommand::Channel << true << 600;
        QTest::newRow("off 1") << QByteArray("off 1") << TRemoteCommand::Channel << false << 1;
        QTest::newRow("a week") << QByteArray(" ON 604800\n") << TRemoteCommand::Channel << true << 604800;
        QTest::newRow("plain ON has no end") << QByteArray("ON") << TRemoteCommand::Channel << true << 0;
        QTest::newRow("AUTO") << QByteArray("AUTO") << TRemoteCommand::Release << false << 0;
        QTest::newRow("auto") << QByteArray("auto") << TRemoteCommand::Release << false << 0;
        for (const char *bad : { "ON 604801", "ON 0", "ON 0600", "ON -5", "ON +5", "ON 60s", "ON  600",
                 "ON 1e3", "ON 9999999", "AUTO 5", "ONN 5", "5" })
            QTest::newRow(bad) << QByteArray(bad) << TRemoteCommand::BadPayload << false << 0;
    }

    void parseTimedCommand()
    {
        QFETCH(QByteArray, payload);
        QFETCH(TRemoteCommand::Kind, kind);
        QFETCH(bool, on);
        QFETCH(int, seconds);

        const TRemoteCommand command = ParseCommand("channel/3/set", payload);
        QCOMPARE(command.What, kind);
        if (kind != TRemoteCommand::BadPayload)
            QCOMPARE(command.ChannelIndex, 2);
        if (kind == TRemoteCommand::Channel) {
            QCOMPARE(command.On, on);
            QCOMPARE(command.Seconds, seconds);
        }
    }

    void payloadForLogIsShortAndPrintable()
    {
        QCOMPARE(PayloadForLog("ON"), QStringLiteral("\"ON\""));
        QCOMPARE(PayloadForLog(QByteArray("a\nb\"", 4)), QStringLiteral("\"a\\x0ab\\x22\""));
        const QString junk = PayloadForLog(QByteArray(10240, 'x'));
        QVERIFY(junk.size() < 80);
        QVERIFY(junk.endsWith("(10240 bytes)"));
    }

    void parseBrokerUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");

        QTest::newRow("plain") << "mqtt://broker" << true << "broker" << 1883 << false << ""
                               << "";
        QTest::newRow("port") << "mqtt://10.0.0.2:1884" << true << "10.0.0.2" << 1884 << false << ""
                              << "";
        QTest::newRow("tls default port")
            << "mqtts://broker.lan" << true << "broker.lan" << 8883 << true << ""
            << "";
        QTest::newRow("user") << "mqtt://zrl8@broker" << true << "broker" << 1883 << false << "zrl8"
                              << "";
        QTest::newRow("user and password")
            << "mqtt://zrl8:p%40ss@broker:1" << true << "broker" << 1 << false << "zrl8"
            << "p@ss";
        QTest::newRow("upper-case scheme") << "MQTT://broker" << true << "broker" << 1883 << false << ""
                                           << "";
        QTest::newRow("ipv6") << "mqtt://[::1]:1883" << true << "::1" << 1883 << false << ""
                              << "";
        QTest::newRow("trailing slash") << "mqtt://broker/" << true << "broker" << 1883 << false << ""
                                        << "";
        QTest::newRow("http") << "http://broker" << false << "" << 0 << false << ""
                              << "";
        QTest::newRow("no host") << "mqtt://" << false << "" << 0 << false << ""
                                 << "";
        QTest::newRow("bare host") << "broker" << false << "" << 0 << false << ""
                                   << "";
        QTest::newRow("path") << "mqtt://broker/topic" << false << "" << 0 << false << ""
                              << "";
        QTest::newRow("port 0") << "mqtt://broker:0" << false << "" << 0 << false << ""
                                << "";
        QTest::newRow("port too large") << "mqtt://broker:70000" << false << "" << 0 << false << ""
                                        << "";
    }

    void parseBrokerUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, ok);
        TMqttOptions options;
        QString error;
        QCOMPARE(ParseBrokerUrl(url, options, error), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QTEST(options.Host, "host");
        QTEST(int(options.Port), "port");
        QTEST(options.Tls, "tls");
        QTEST(options.User, "user");
        QTEST(options.Password, "password");
    }

    void badUrlErrorNeverShowsThePassword()
    {
        TMqttOptions options;
        QString error;
        QVERIFY(!ParseBrokerUrl(QStringLiteral("http://me:hunter2@broker"), options, error));
        QVERIFY(!error.contains("hunter2"));
        QVERIFY(!ParseBrokerUrl(QStringLiteral("mqtt://me:hunter2@broker:99999"), options, error));
        QVERIFY(!error.contains("hunter2"));
    }

    void serviceNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("cleaned");

        QTest::newRow("plain") << "shed"
                               << "shed";
        QTest::newRow("upper case") << "Garden-PI"
                                    << "garden-pi";
        QTest::newRow("domain") << "pi.home.lan"
                                << "pi_home_lan";
        QTest::newRow("topic characters") << "a/b+c#"
                                          << "a_b_c_";
        QTest::newRow("empty") << ""
                               << "zrl8";
        QTest::newRow("umlaut") << QString::fromUtf8("küche") << "k_che";
    }

    void serviceNames()
    {
        QFETCH(QString, host);
        QFETCH(QString, cleaned);
        QCOMPARE(CleanServiceName(host), cleaned);
        QVERIFY(IsServiceName(cleaned));
    }

    void userNamesThatBreakTopics()
    {
        for (const char *name : { "a/b", "a+", "#", "", "Upper", "with space" })
            QVERIFY2(!IsServiceName(QString::fromUtf8(name)), name);
        QVERIFY(IsServiceName("board_2-west"));
    }
};

QTEST_GUILESS_MAIN(TestMqttMessages)
#include "tst_mqttmessages.moc"
