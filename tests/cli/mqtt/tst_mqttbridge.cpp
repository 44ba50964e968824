#include "MqttTestSupport.h"
#include "cli/mqtt/MqttBridge.h"
#include "cli/mqtt/RelayControl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Relays that do what they are told and remember every command.
class FakeRelays final : public TRelayControl {
public:
    std::uint8_t Pattern() const override { return pattern_; }
    void SetPattern(std::uint8_t pattern) override
    {
        commands.push_back(pattern);
        Change(pattern);
    }
    // A change from elsewhere, the switch clock say.
    void Change(std::uint8_t pattern)
    {
        pattern_ = pattern;
        emit PatternChanged(pattern);
    }

    std::vector<std::uint8_t> commands;

private:
    std::uint8_t pattern_ = 0;
};

TMqttOptions Options(const TestBroker &broker, const QString &name = QStringLiteral("shed"))
{
    TMqttOptions options;
    options.Host = QStringLiteral("127.0.0.1");
    options.Port = broker.Port();
    options.Name = name;
    options.ChannelNames[1] = QStringLiteral("Pond pump");
    return options;
}

// A bridge with its log lines collected.
struct Service {
    Service(const TMqttOptions &options)
        : bridge(relays, options)
        , log(&bridge, &TMqttBridge::Logged)
        , serving(&bridge, &TMqttBridge::ServingStarted)
        , failed(&bridge, &TMqttBridge::Failed)
    {
        QString error;
        started = bridge.Start(error);
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (const QList<QVariant> &args : log)
            lines << args.at(0).toString();
        return lines;
    }

    // Of the first line that holds text.
    std::optional<LogPriority> PriorityOf(const QString &text) const
    {
        for (const QList<QVariant> &args : log) {
            if (args.at(0).toString().contains(text))
                return args.at(1).value<LogPriority>();
        }
        return std::nullopt;
    }

    FakeRelays relays;
    TMqttBridge bridge;
    QSignalSpy log;
    QSignalSpy serving;
    QSignalSpy failed;
    bool started = false;
};
} // namespace

class TestMqttBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(broker.Start(), "mosquitto does not start"); }

    void publishesRetainedStateAndDiscovery()
    {
        Service service(Options(broker));
        QVERIFY(service.started);
        service.relays.Change(0x05);
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);

        // A client that comes later still learns everything: it is all retained.
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/shed/#");
        client.Subscribe("homeassistant/switch/zrl8_shed/#");
        QVERIFY(client.WaitFor("zrl8/shed/pattern", "5"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !client.Last("homeassistant/switch/zrl8_shed/channel_8/config").isEmpty(), BrokerTimeout);
        QVERIFY(client.LastRetained("zrl8/shed/pattern"));
        QCOMPARE(client.Last("zrl8/shed/status"), QByteArray("online"));
        QVERIFY(client.LastRetained("zrl8/shed/status"));
        QCOMPARE(client.Last("zrl8/shed/board"), QByteArray("online"));
        QVERIFY(client.LastRetained("zrl8/shed/board"));
        for (int c = 1; c <= 8; ++c) {
            const QByteArray topic = "zrl8/shed/channel/" + QByteArray::number(c);
            QCOMPARE(client.Last(topic), QByteArray(c == 1 || c == 3 ? "ON" : "OFF"));
            QVERIFY(client.LastRetained(topic));
            const QByteArray config
                = "homeassistant/switch/zrl8_shed/channel_" + QByteArray::number(c) + "/config";
            QVERIFY(client.LastRetained(config));
            const QJsonObject json = QJsonDocument::fromJson(client.Last(config)).object();
            QCOMPARE(json.value("unique_id").toString(), QStringLiteral("zrl8_shed_channel_%1").arg(c));
            QCOMPARE(
                json.value("command_topic").toString(), QStringLiteral("zrl8/shed/channel/%1/set").arg(c));
            QCOMPARE(json.value("state_topic").toString(), QStringLiteral("zrl8/shed/channel/%1").arg(c));
            // Unavailable when either the service or the board is gone.
            QCOMPARE(json.value("availability_mode").toString(), QStringLiteral("all"));
            const QJsonArray availability = json.value("availability").toArray();
            QCOMPARE(availability.size(), 2);
            QCOMPARE(
                availability.at(0).toObject().value("topic").toString(), QStringLiteral("zrl8/shed/status"));
            QCOMPARE(
                availability.at(1).toObject().value("topic").toString(), QStringLiteral("zrl8/shed/board"));
            QCOMPARE(json.value("device").toObject().value("manufacturer").toString(),
                QStringLiteral("Varnik Electronic"));
            QVERIFY(!json.value("device").toObject().value("sw_version").toString().isEmpty());
            QCOMPARE(json.value("device").toObject().value("identifiers").toArray().first().toString(),
                QStringLiteral("zrl8_shed"));
            QCOMPARE(json.value("name").toString(),
                c == 2 ? QStringLiteral("Pond pump") : QStringLiteral("Channel %1").arg(c));
        }

        // Leaving says so, for the home automation to grey the switches out.
        service.bridge.Stop();
        QVERIFY(client.WaitFor("zrl8/shed/status", "offline"));
    }

    void commandsSwitch_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("expected");

        QTest::newRow("channel on") << QByteArray("channel/3/set") << QByteArray("ON") << 0x15;
        QTest::newRow("any case") << QByteArray("channel/8/set") << QByteArray("on") << 0x91;
        QTest::newRow("off") << QByteArray("channel/1/set") << QByteArray("Off") << 0x10;
        QTest::newRow("blanks") << QByteArray("channel/5/set") << QByteArray(" OFF\n") << 0x01;
        QTest::newRow("pattern") << QByteArray("pattern/set") << QByteArray("255") << 0xff;
        QTest::newRow("pattern zero") << QByteArray("pattern/set") << QByteArray("0") << 0x00;
        QTest::newRow("pattern hex") << QByteArray("pattern/set") << QByteArray("0x0f") << 0x0f;
    }

    void commandsSwitch()
    {
        QFETCH(QByteArray, topic);
        QFETCH(QByteArray, payload);
        QFETCH(int, expected);

        Service service(Options(broker));
        service.relays.Change(0x11);
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/shed/pattern");
        client.Publish("zrl8/shed/" + topic, payload);

        QTRY_COMPARE_WITH_TIMEOUT(service.relays.commands.size(), size_t(1), BrokerTimeout);
        QCOMPARE(service.relays.commands.front(), std::uint8_t(expected));
        // And the state goes back out for the home automation to show.
        QVERIFY(client.WaitFor("zrl8/shed/pattern", QByteArray::number(expected)));
    }

    void badCommandsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<QByteArray>("payload");

        QTest::newRow("2 on a channel") << QByteArray("channel/1/set") << QByteArray("2");
        QTest::newRow("empty on a channel") << QByteArray("channel/1/set") << QByteArray();
        QTest::newRow("ONN") << QByteArray("channel/1/set") << QByteArray("ONN");
        QTest::newRow("300") << QByteArray("pattern/set") << QByteArray("300");
        QTest::newRow("negative") << QByteArray("pattern/set") << QByteArray("-1");
        QTest::newRow("empty pattern") << QByteArray("pattern/set") << QByteArray();
        QTest::newRow("10 kB of junk") << QByteArray("pattern/set") << QByteArray(10240, '7');
        QTest::newRow("channel 9") << QByteArray("channel/9/set") << QByteArray("ON");
        QTest::newRow("channel 0") << QByteArray("channel/0/set") << QByteArray("ON");
        QTest::newRow("channel 01") << QByteArray("channel/01/set") << QByteArray("ON");
        QTest::newRow("unknown") << QByteArray("lamp/set") << QByteArray("ON");
        QTest::newRow("below a channel's command") << QByteArray("channel/1/set/x") << QByteArray("ON");
        QTest::newRow("below the pattern's command") << QByteArray("pattern/set/x") << QByteArray("1");
    }

    void badCommandsAreIgnored()
    {
        QFETCH(QByteArray, topic);
        QFETCH(QByteArray, payload);

        Service service(Options(broker));
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        const qsizetype linesBefore = service.log.size();
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Publish("zrl8/shed/" + topic, payload);
        // A good command behind it: once it is through, the bad one was handled.
        client.Publish("zrl8/shed/channel/2/set", "ON");

        QTRY_COMPARE_WITH_TIMEOUT(service.relays.commands.size(), size_t(1), BrokerTimeout);
        QCOMPARE(service.relays.commands.front(), std::uint8_t(0x02));
        const QStringList lines = service.Lines().mid(linesBefore);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("ignored zrl8/shed/" + QString::fromUtf8(topic)),
            qPrintable(lines.first()));
        QVERIFY(lines.first().size() < 200);
        QCOMPARE(service.failed.size(), 0);
    }

    // A board with four relays: only four switches, and commands for the
    // others switch nothing and say so.
    void onlyTheBoardsChannelsAreServed()
    {
        TMqttOptions options = Options(broker, QStringLiteral("four"));
        options.Channels = 4;
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        // What a service with eight channels left behind.
        client.Publish("homeassistant/switch/zrl8_four/channel_6/config", "{}", true);
        Service service(options);
        service.relays.Change(0x31);
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        client.Subscribe("zrl8/four/#");
        client.Subscribe("homeassistant/switch/zrl8_four/#");
        QVERIFY(client.WaitFor("zrl8/four/pattern", "1"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !client.Last("homeassistant/switch/zrl8_four/channel_4/config").isEmpty(), BrokerTimeout);
        for (int c = 1; c <= 8; ++c) {
            const QByteArray config
                = "homeassistant/switch/zrl8_four/channel_" + QByteArray::number(c) + "/config";
            const QByteArray state = "zrl8/four/channel/" + QByteArray::number(c);
            QCOMPARE(client.Last(config).isEmpty(), c > 4);
            QCOMPARE(client.Last(state).isEmpty(), c > 4);
        }

        const qsizetype linesBefore = service.log.size();
        client.Publish("zrl8/four/channel/5/set", "ON");
        client.Publish("zrl8/four/pattern/set", "0xff");
        QTRY_COMPARE_WITH_TIMEOUT(service.relays.commands.size(), size_t(1), BrokerTimeout);
        QCOMPARE(service.relays.commands.front(), std::uint8_t(0x0f));
        QVERIFY(client.WaitFor("zrl8/four/pattern", "15"));
        QVERIFY(client.Last("zrl8/four/channel/5").isEmpty());
        const QStringList lines = service.Lines().mid(linesBefore);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains("the board has 4 channels"), qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).contains("the board has 4 channels"), qPrintable(lines.at(1)));
    }

    // The board's own availability and what it shows reach the broker.
    void boardStateIsPublished()
    {
        Service service(Options(broker, QStringLiteral("brd")));
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/brd/#");
        QVERIFY(client.WaitFor("zrl8/brd/board", "online"));
        emit service.relays.BoardOnlineChanged(false);
        QVERIFY(client.WaitFor("zrl8/brd/board", "offline"));
        QCOMPARE(client.Last("zrl8/brd/status"), QByteArray("online"));
        emit service.relays.BoardOnlineChanged(true);
        QVERIFY(client.WaitFor("zrl8/brd/board", "online"));
        // A relay that did not follow: what the board holds is published.
        service.relays.Change(0x03);
        QVERIFY(client.WaitFor("zrl8/brd/pattern", "3"));
        emit service.relays.BoardShows(0x01);
        QVERIFY(client.WaitFor("zrl8/brd/pattern", "1"));
        QCOMPARE(client.Last("zrl8/brd/channel/2"), QByteArray("OFF"));
    }

    void leftRetainedCommandIsNotObeyed()
    {
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Publish("zrl8/stale/channel/4/set", "ON", true);
        client.Subscribe("zrl8/stale/channel/4/set");
        QVERIFY(client.WaitFor("zrl8/stale/channel/4/set", "ON"));

        Service service(Options(broker, QStringLiteral("stale")));
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        client.Publish("zrl8/stale/channel/2/set", "ON");
        QTRY_COMPARE_WITH_TIMEOUT(service.relays.commands.size(), size_t(1), BrokerTimeout);
        QCOMPARE(service.relays.commands.front(), std::uint8_t(0x02));
        QVERIFY(service.Lines().filter("a retained command").size() == 1);
        client.Publish("zrl8/stale/channel/4/set", QByteArray(), true);
    }

    void changesFromElsewhereArePublished()
    {
        Service service(Options(broker));
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/shed/#");
        QVERIFY(client.WaitFor("zrl8/shed/pattern", "0"));

        service.relays.Change(0x81);
        QVERIFY(client.WaitFor("zrl8/shed/pattern", "129"));
        QCOMPARE(client.Last("zrl8/shed/channel/1"), QByteArray("ON"));
        QCOMPARE(client.Last("zrl8/shed/channel/8"), QByteArray("ON"));
        QCOMPARE(client.Last("zrl8/shed/channel/2"), QByteArray("OFF"));
        QVERIFY(service.relays.commands.empty());
    }

    void sameNameTwiceGivesWay()
    {
        Service first(Options(broker, QStringLiteral("twin")));
        QTRY_COMPARE_WITH_TIMEOUT(first.serving.size(), 1, BrokerTimeout);

        Service second(Options(broker, QStringLiteral("twin")));
        QTRY_COMPARE_WITH_TIMEOUT(second.failed.size(), 1, BrokerTimeout);
        QVERIFY2(second.failed.first().at(0).toString().contains("zrl8/twin is served already by process"),
            qPrintable(second.failed.first().at(0).toString()));
        QCOMPARE(second.serving.size(), 0);
        second.bridge.Stop();

        // The first goes on undisturbed and still obeys.
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/twin/status");
        client.Publish("zrl8/twin/channel/6/set", "ON");
        QTRY_COMPARE_WITH_TIMEOUT(first.relays.commands.size(), size_t(1), BrokerTimeout);
        QCOMPARE(client.Last("zrl8/twin/status"), QByteArray("online"));
        QCOMPARE(first.failed.size(), 0);

        // Once the first has left, the name is free again.
        first.bridge.Stop();
        QVERIFY(client.WaitFor("zrl8/twin/status", "offline"));
        Service third(Options(broker, QStringLiteral("twin")));
        QTRY_COMPARE_WITH_TIMEOUT(third.serving.size(), 1, BrokerTimeout);
    }

    void claimAfterServingNeverDisplaces_data()
    {
        QTest::addColumn<QByteArray>("foreignClient");
        QTest::addColumn<bool>("keeps");

        // Client ids are zrl8-race-<8 hex digits>: "-0" sorts before any of them, "-z" after.
        // A claim after the service serves never takes the name, whatever its id.
        QTest::newRow("smaller id") << QByteArray("zrl8-race-0") << true;
        QTest::newRow("larger id") << QByteArray("zrl8-race-z") << true;
    }

    void claimAfterServingNeverDisplaces()
    {
        QFETCH(QByteArray, foreignClient);
        QFETCH(bool, keeps);

        Service service(Options(broker, QStringLiteral("race")));
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/race/owner");
        client.Publish("zrl8/race/owner", foreignClient + " otherhost 4242", true);
        if (keeps) {
            QTRY_VERIFY_WITH_TIMEOUT(
                client.Last("zrl8/race/owner").startsWith(service.bridge.ClientId().toUtf8() + ' '),
                BrokerTimeout);
            QCOMPARE(service.failed.size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(service.failed.size(), 1, BrokerTimeout);
            QVERIFY(service.failed.first().at(0).toString().contains("process 4242 on otherhost"));
        }
        service.bridge.Stop();
        client.Publish("zrl8/race/owner", QByteArray(), true);
    }

    // A flood of commands: every one is obeyed, in order, but the state is published
    // coalesced, so the broker's queue keeps up, and the last state is the
    // one retained.
    void floodOfCommandsIsPublishedCoalesced()
    {
        Service service(Options(broker, QStringLiteral("flood")));
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/flood/pattern");
        QVERIFY(client.WaitFor("zrl8/flood/pattern", "0"));
        constexpr int Count = 3000;
        for (int i = 1; i <= Count; ++i)
            client.Publish("zrl8/flood/pattern/set", QByteArray::number(i % 256));
        QTRY_COMPARE_WITH_TIMEOUT(service.relays.commands.size(), size_t(Count), 3 * BrokerTimeout);
        // Handed over in batches, in the order they came.
        for (int i = 1; i <= Count; ++i)
            QCOMPARE(service.relays.commands[size_t(i - 1)], std::uint8_t(i % 256));
        QVERIFY(client.WaitFor("zrl8/flood/pattern", QByteArray::number(Count % 256)));
        const auto messages = client.Messages();
        const auto published = std::count_if(messages.begin(), messages.end(),
            [](const auto &m) { return m.Topic == QByteArray("zrl8/flood/pattern"); });
        QVERIFY2(published < Count / 2, qPrintable(QString::number(published)));
        TestClient later(broker.Port());
        QVERIFY(later.WaitConnected());
        later.Subscribe("zrl8/flood/pattern");
        QVERIFY(later.WaitFor("zrl8/flood/pattern", QByteArray::number(Count % 256)));
    }

    // Commands some 150 ms apart: each echo goes out at once, whatever came
    // between that changed nothing.
    void echoIsNotHeldBackByWhatChangedNothing_data()
    {
        QTest::addColumn<bool>("readBack"); // else a change undone before its turn
        QTest::newRow("the board's read-back of the last command") << true;
        QTest::newRow("a change undone before it went out") << false;
    }

    void echoIsNotHeldBackByWhatChangedNothing()
    {
        QFETCH(bool, readBack);
        using namespace std::chrono_literals;
        const QString name = readBack ? QStringLiteral("echo1") : QStringLiteral("echo2");
        const QByteArray base = "zrl8/" + name.toUtf8() + "/";
        Service service(Options(broker, name));
        auto now = std::chrono::steady_clock::now();
        service.bridge.SetClock([&now] { return now; });
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe((base + "#").constData());
        QVERIFY(client.WaitFor(base + "pattern", "0"));

        now += 1s;
        service.relays.Change(0x01);
        now += 5ms;
        if (readBack) {
            emit service.relays.BoardShows(0x01);
        } else {
            service.relays.Change(0x02);
            now += 5ms;
            service.relays.Change(0x01);
        }
        now += 150ms;
        service.relays.Change(0x03);
        // Published after the echo, so it arrives after it if the echo went out at once.
        emit service.relays.BoardOnlineChanged(false);
        QVERIFY(client.WaitFor(base + "pattern", "3"));
        QVERIFY(client.WaitFor(base + "board", "offline"));
        const auto messages = client.Messages();
        const auto at = [&](const QByteArray &topic, const QByteArray &payload) {
            return std::find_if(messages.begin(), messages.end(),
                [&](const auto &m) { return m.Topic == base + topic && m.Payload == payload; });
        };
        QVERIFY(at("pattern", "3") < at("board", "offline"));
        QVERIFY(at("pattern", "2") == messages.end());
    }

    // Two services of one name started at the same moment: one serves, the
    // other gives way before it ever served, so its relays were never touched.
    void simultaneousStartsServeOnce()
    {
        for (int round = 0; round < 5; ++round) {
            const QString name = QStringLiteral("twin%1").arg(round);
            Service first(Options(broker, name));
            Service second(Options(broker, name));
            QTRY_COMPARE_WITH_TIMEOUT(first.serving.size() + second.serving.size(), 1, BrokerTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(first.failed.size() + second.failed.size(), 1, BrokerTimeout);
            Service &winner = first.serving.size() == 1 ? first : second;
            Service &loser = first.serving.size() == 1 ? second : first;
            QCOMPARE(loser.serving.size(), 0);
            QCOMPARE(winner.failed.size(), 0);
            TestClient client(broker.Port());
            QVERIFY(client.WaitConnected());
            client.Subscribe(("zrl8/" + name + "/owner").toUtf8());
            QTRY_VERIFY_WITH_TIMEOUT(client.Last(("zrl8/" + name + "/owner").toUtf8())
                                         .startsWith(winner.bridge.ClientId().toUtf8() + ' '),
                BrokerTimeout);
            winner.bridge.Stop();
        }
    }

    void brokerRestartRepublishes()
    {
        TestBroker own;
        QVERIFY(own.Start());
        TMqttOptions options = Options(own);
        Service service(options);
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);

        own.Kill();
        QTRY_VERIFY_WITH_TIMEOUT(service.Lines().filter("lost the MQTT broker").size() == 1, BrokerTimeout);
        QCOMPARE(service.PriorityOf("lost the MQTT broker"), LogPriority::Warning);
        // The relays change while nobody listens; this must not wait for the broker.
        service.relays.Change(0x42);
        QCOMPARE(service.relays.Pattern(), std::uint8_t(0x42));

        // The new broker knows nothing (no persistence): all of it comes again.
        QVERIFY(own.Start());
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 2, BrokerTimeout);
        TestClient client(own.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/shed/#");
        client.Subscribe("homeassistant/#");
        QVERIFY(client.WaitFor("zrl8/shed/pattern", "66"));
        QVERIFY(client.WaitFor("zrl8/shed/status", "online"));
        QVERIFY(client.WaitFor("zrl8/shed/channel/7", "ON"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !client.Last("homeassistant/switch/zrl8_shed/channel_1/config").isEmpty(), BrokerTimeout);

        client.Publish("zrl8/shed/channel/7/set", "OFF");
        QTRY_COMPARE_WITH_TIMEOUT(service.relays.commands.size(), size_t(1), BrokerTimeout);
        QCOMPARE(service.relays.commands.front(), std::uint8_t(0x02));
    }

    void brokerAwayAtStart()
    {
        TestBroker own;
        Service service(Options(own));
        QVERIFY(service.started);
        // Nothing there yet; the relays are not held up by it.
        service.relays.Change(0x03);
        QVERIFY(own.Start());
        QTRY_COMPARE_WITH_TIMEOUT(service.serving.size(), 1, BrokerTimeout);
        TestClient client(own.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/shed/pattern");
        QVERIFY(client.WaitFor("zrl8/shed/pattern", "3"));
    }

    // A broker that takes the connection in and drops it at once was never
    // there: said once, and never as a loss.
    void brokerThatDropsEveryConnection()
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(listen(listener, 4) == 0);
        QVERIFY(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        int accepted = 0;
        QSocketNotifier notifier(listener, QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                ++accepted;
                close(fd);
            }
        });

        TMqttOptions options;
        options.Host = QStringLiteral("127.0.0.1");
        options.Port = ntohs(address.sin_port);
        options.Name = QStringLiteral("drop");
        Service service(options);
        QVERIFY(service.started);
        QTRY_VERIFY_WITH_TIMEOUT(accepted >= 3, 3 * BrokerTimeout);
        service.bridge.Stop();
        close(listener);
        QCoreApplication::processEvents();
        const QStringList lines = service.Lines();
        QVERIFY2(lines.filter("lost the MQTT broker").isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter("closed the connection before accepting it").size() == 1,
            qPrintable(lines.join('\n')));
    }

    void passwordAuthentication()
    {
        TestBroker secured;
        secured.AddUser(QStringLiteral("zrl8"), QStringLiteral("s3cret pass"));
        QVERIFY(secured.Start());

        TMqttOptions options = Options(secured);
        options.User = QStringLiteral("zrl8");
        options.Password = QStringLiteral("s3cret pass");
        {
            Service good(options);
            QTRY_COMPARE_WITH_TIMEOUT(good.serving.size(), 1, BrokerTimeout);
            TestClient client(secured.Port(), "zrl8", "s3cret pass");
            QVERIFY(client.WaitConnected());
            client.Publish("zrl8/shed/channel/4/set", "ON");
            QTRY_COMPARE_WITH_TIMEOUT(good.relays.commands.size(), size_t(1), BrokerTimeout);
            good.bridge.Stop();
            QVERIFY(good.Lines().filter("s3cret").isEmpty());
        }

        options.Password = QStringLiteral("wrong");
        Service bad(options);
        QTRY_COMPARE_WITH_TIMEOUT(bad.failed.size(), 1, BrokerTimeout);
        QVERIFY2(bad.failed.first().at(0).toString().contains("refused the login"),
            qPrintable(bad.failed.first().at(0).toString()));
        QVERIFY(bad.Lines().filter("wrong").isEmpty());
        // The refusal is the whole story: nothing about reaching the broker after it.
        bad.bridge.Stop();
        QCoreApplication::processEvents();
        QVERIFY2(bad.Lines().filter("cannot reach").isEmpty(), qPrintable(bad.Lines().join('\n')));

        options.User.clear();
        options.Password.clear();
        Service anonymous(options);
        QTRY_COMPARE_WITH_TIMEOUT(anonymous.failed.size(), 1, BrokerTimeout);
    }

    void tlsWithTheBrokersAuthority()
    {
        TestBroker secured;
        QVERIFY(MakeCertificates(secured.Directory()));
        secured.AddConfig("cafile " + secured.Directory().toUtf8() + "/ca.pem\ncertfile "
            + secured.Directory().toUtf8() + "/server.pem\nkeyfile " + secured.Directory().toUtf8()
            + "/server.key\n");
        QVERIFY(secured.Start());

        TMqttOptions options = Options(secured);
        options.Tls = true;
        options.CaFile = secured.Directory() + "/ca.pem";
        {
            Service good(options);
            QVERIFY(good.started);
            QTRY_COMPARE_WITH_TIMEOUT(good.serving.size(), 1, BrokerTimeout);
        }

        // A broker whose certificate no trusted authority signed is never served.
        options.CaFile = secured.Directory() + "/other-ca.pem";
        Service doubtful(options);
        QTRY_VERIFY_WITH_TIMEOUT(
            !doubtful.Lines().filter("cannot reach the MQTT broker").isEmpty(), BrokerTimeout);
        QCOMPARE(doubtful.serving.size(), 0);
        // Says what is wrong, not only that TLS went wrong.
        QVERIFY2(doubtful.Lines().filter("certificate").size() == 1, qPrintable(doubtful.Lines().join('\n')));

        options.CaFile = secured.Directory() + "/missing.pem";
        TMqttBridge missing(doubtful.relays, options);
        QString error;
        QVERIFY(!missing.Start(error));
        QVERIFY(error.contains("missing.pem"));
    }

private:
    // A certificate authority, a server certificate for 127.0.0.1 signed by
    // it, and a second authority that signed nothing.
    static bool MakeCertificates(const QString &dir)
    {
        auto run = [&](const QStringList &args) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir);
            openssl.start(QStringLiteral("openssl"), args);
            return openssl.waitForFinished(BrokerTimeout) && openssl.exitCode() == 0;
        };
        QFile extensions(dir + "/san.cnf");
        if (!extensions.open(QIODevice::WriteOnly) || extensions.write("subjectAltName=IP:127.0.0.1\n") < 0)
            return false;
        extensions.close();
        const QStringList authority { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj" };
        return run(authority
                   + QStringList { "/CN=zrl8 test authority", "-keyout", "ca.key", "-out", "ca.pem" })
            && run(authority
                + QStringList { "/CN=someone else", "-keyout", "other-ca.key", "-out", "other-ca.pem" })
            && run({ "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                "server.key", "-out", "server.csr" })
            && run({ "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", "san.cnf", "-out", "server.pem" });
    }

    TestBroker broker;
};

QTEST_GUILESS_MAIN(TestMqttBridge)
#include "tst_mqttbridge.moc"
