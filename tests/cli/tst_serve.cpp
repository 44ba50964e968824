/*
 * Tests the service that links the relays to an MQTT broker, a switching clock and a web page.
 * Cheap tests call the argument parser and the state file reader directly. Larger ones run
 * TServeService inside the test process, where a recording port keeps the written patterns in
 * order and a fake clock moves only when told to. The last ones start the built program and judge
 * it by its exit code, its stderr and a trace of port writes. In patterns, channel 1 is bit 0, so
 * 0x05 means channels 1 and 3, and MQTT carries the same number in decimal.
 */
#include "FakeLocalClock.h"
#include "ModbusTestServer.h"
#include "MqttTestSupport.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "WebTestSupport.h"
#include "cli/Serve.h"
#include "cli/ServeState.h"
#include "cli/http/WebServer.h"
#include "cli/mqtt/MqttMessages.h"
#include "core/Settings.h"
#include "output/core/PrinterPort.h"
#include "progflow/core/AblFormat.h"
#include "swclock/core/SchedulePreview.h"
#include "swclock/core/SwClockFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <future>

namespace {

// Builds a point that switches on and off within the hour from 12:00, from minutes and seconds
// alone: Daily(0, 20, 0, 30) is on from 12:00:20 to 12:00:30. Fields not set here keep
// SwitchPoint's defaults.
SwitchPoint Daily(int onMinute, int onSecond, int offMinute, int offSecond)
{
    SwitchPoint point;
    point.OnHour = point.OffHour = 12;
    point.OnMinute = static_cast<std::uint16_t>(onMinute);
    point.OnSecond = static_cast<std::uint16_t>(onSecond);
    point.OffMinute = static_cast<std::uint16_t>(offMinute);
    point.OffSecond = static_cast<std::uint16_t>(offSecond);
    return point;
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // WriteOnly empties an existing file first, so a second call replaces the content. A short
    // write counts as a failure, and the file is closed when it goes out of scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A request to the service in this process: sent from another thread while
// this one serves it.
HttpAnswer CallHere(
    quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {})
{
    // Call blocks its thread until the answer is there. Made on this thread, it would keep the
    // service from ever reading the request, so it runs on its own thread with copies of the
    // arguments.
    auto answer
        = std::async(std::launch::async, [=] { return Call(port, method, path, { Changing }, body); });
    // qWaitFor runs the event loop between its checks, and that is what lets the service answer.
    // The zero wait only asks whether the future is ready and does not hold up the loop.
    const bool answered = QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, BrokerTimeout);
    // After a timeout the caller gets a default HttpAnswer, which fails its comparison with status
    // 200. The future from std::async still joins its thread when it is destroyed, so Call has to
    // return by itself.
    return answered ? answer.get() : HttpAnswer {};
}
} // namespace

// The in-process tests share one global output port, so each of them installs its own and removes
// it after stopping the service. Tests on the shared broker use different service names (keep,
// save, noon, rainy, porch, proc, lpt2), which keeps one test's topics out of another's
// subscriptions.
class TestServe : public QObject {
    Q_OBJECT

private slots:
    // Started once for the whole class. Qt runs none of the test functions when this check fails.
    void initTestCase() { QVERIFY2(broker.Start(), "mosquitto does not start"); }

    // The success rows spell out three words: service name, clock file, and "clock" or "-". The
    // file is Switch.tim even when the clock is not asked for, as the first row shows.
    void arguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("detail"); // name/clock file on success, part of the error otherwise

        QTest::newRow("serve") << QStringList { "--mqtt", "mqtt://b", "--name", "shed" } << true
                               << "shed Switch.tim -";
        QTest::newRow("serve with clock")
            << QStringList { "--mqtt", "mqtt://b", "--name", "n", "--clock" } << true << "n Switch.tim clock";
        QTest::newRow("serve with clock file") << QStringList { "--mqtt", "mqtt://b", "--name", "n",
            "--clock", "a.tim" } << true << "n a.tim clock";
        QTest::newRow("file before the options") << QStringList { "--clock", "b.tim", "--mqtt", "mqtt://b",
            "--name", "n" } << true << "n b.tim clock";
        QTest::newRow("tls with ca") << QStringList { "--mqtt", "mqtts://b", "--mqtt-cafile", "ca.pem",
            "--name", "n" } << true << "n Switch.tim -";
        // This row and the next belong together: --off-at-exit is accepted with --clock and
        // refused without it, and the error then names the option that is needed.
        QTest::newRow("clock, off at exit") << QStringList { "--mqtt", "mqtt://b", "--name", "n", "--clock",
            "--off-at-exit" } << true << "n Switch.tim clock";
        QTest::newRow("off at exit without the clock")
            << QStringList { "--mqtt", "mqtt://b", "--off-at-exit" } << false << "--clock";
        QTest::newRow("no url") << QStringList { "--name", "n" } << false << "--mqtt";
        QTest::newRow("bad url") << QStringList { "--mqtt", "http://b" } << false << "mqtt://";
        QTest::newRow("bad name") << QStringList { "--mqtt", "mqtt://b", "--name", "a/b" } << false
                                  << "--name";
        QTest::newRow("file without clock")
            << QStringList { "--mqtt", "mqtt://b", "x.tim" } << false << "x.tim";
        // The first file goes to --clock, so the error has to name the second one, y.tim, as the
        // one too many.
        QTest::newRow("two files") << QStringList { "--clock", "x.tim", "y.tim", "--mqtt", "mqtt://b" }
                                   << false << "y.tim";
        QTest::newRow("ca without tls")
            << QStringList { "--mqtt", "mqtt://b", "--mqtt-cafile", "c" } << false << "mqtts";
        QTest::newRow("password file without user")
            << QStringList { "--mqtt", "mqtt://b", "--mqtt-password-file", "p" } << false << "user";
        // A password may come from the URL or from a file. Giving both is refused; neither of them
        // silently wins.
        QTest::newRow("two passwords")
            << QStringList { "--mqtt", "mqtt://u:pw@b", "--mqtt-password-file", "p" } << false << "either";
        QTest::newRow("bad port") << QStringList { "--mqtt", "mqtt://b", "--port", "lpt3" } << false
                                  << "lpt1";
        QTest::newRow("unknown option")
            << QStringList { "--mqtt", "mqtt://b", "--colour" } << false << "colour";
    }

    void arguments()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, ok);
        QFETCH(QString, detail);

        TServeOptions options;
        QString error;
        const TParseResult result = ParseServeArguments(args, options, error);
        // Any result other than Run counts as a refusal here, so a row with ok false only needs
        // the parser not to say Run.
        QCOMPARE(result == TParseResult::Run, ok);
        if (ok) {
            QCOMPARE(
                QStringLiteral("%1 %2 %3")
                    .arg(options.Mqtt.Name, options.ClockFile, options.Clock ? QStringLiteral("clock") : "-"),
                detail);
        } else {
            // Only a part of the message is compared, so its wording may change as long as it
            // still names the option or value at fault.
            QVERIFY2(error.contains(detail), qPrintable(error));
        }
    }

    // The expected name goes through the same CleanServiceName as the parser's default, so the
    // test does not depend on the host it runs on.
    void nameDefaultsToTheCleanedHostName()
    {
        TServeOptions options;
        QString error;
        QVERIFY(ParseServeArguments({ "--mqtt", "mqtt://b" }, options, error) == TParseResult::Run);
        QCOMPARE(options.Mqtt.Name, CleanServiceName(QSysInfo::machineHostName()));
    }

    // Without the clock, a board that can be read back keeps its relays
    // across a start of the service; an output that cannot be read is
    // switched off, and the log says which of the two happened.
    void startWithoutTheClockKeepsWhatTheBoardShows_data()
    {
        // The first column picks the output: a Modbus board whose coils can be read, or the
        // recording port, which cannot be read back. The last is the MQTT payload in decimal, so
        // 0x05 is expected as "5".
        QTest::addColumn<bool>("board");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QByteArray>("published");
        QTest::newRow("modbus board") << true << "start 0x05 kept as the board shows it" << QByteArray("5");
        QTest::newRow("output that cannot be read")
            << false << "start 0x00 all off: this output cannot be read back" << QByteArray("0");
    }

    void startWithoutTheClockKeepsWhatTheBoardShows()
    {
        QFETCH(bool, board);
        QFETCH(QString, logged);
        QFETCH(QByteArray, published);
        TemporarySettings settings;
        ModbusTestServer server(ModbusTestServer::Transport::Tcp);
        std::shared_ptr<PortLog> recorded;
        if (board) {
            QVERIFY(server.Start());
            // The coils are set before the service exists, so 0x05 can only come from reading the
            // board, not from anything the service wrote.
            server.SetCoils(0x05);
            InstallOutputPort(std::make_unique<TSmallPort>(MakePortDriver(server.Driver())));
            SmallPort->SetOpened(true);
            QVERIFY(SmallPort->Opened());
        } else {
            recorded = InstallRecordingPort();
        }

        TServeOptions options;
        QString error;
        QVERIFY(ParseServeArguments({ "--mqtt", broker.Url(), "--name", "keep" }, options, error)
            == TParseResult::Run);
        TServeService service(options);
        QStringList lines;
        // Connected before Start, because the line about the start state may be logged while Start
        // is still running.
        connect(&service, &TServeService::Logged, this, [&lines](const QString &line) { lines << line; });
        QVERIFY2(service.Start(error), qPrintable(error));
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/keep/#");
        QVERIFY(client.WaitFor("zrl8/keep/pattern", published));
        // Exactly one line may match. A service that logged its start state twice would fail here
        // as well.
        QVERIFY2(lines.filter(logged).size() == 1, qPrintable(lines.join('\n')));
        QVERIFY(lines.filter(QStringLiteral("unchanged")).isEmpty());
        if (board) {
            // Writes to the board may still be queued. Flush waits for them, so a write that
            // changed the relays would show up in the coils compared next.
            QVERIFY(SmallPort->Flush(std::chrono::seconds(10)));
            QCOMPARE(server.Coils(), std::uint8_t(0x05));
        } else {
            // The whole list is compared: one write of 0x00 and nothing after it.
            QCOMPARE(recorded->Values(), (std::vector<std::uint8_t> { 0x00 }));
        }
        // The order matters: the service is stopped while its port still exists, and only then is
        // the port taken away, so that the next test starts without it.
        service.Stop();
        InstallOutputPort(nullptr);
    }

    // The whole service in this process: a recording port, a clock the test
    // moves, and the real broker, killed and started again halfway.
    void clockCommandsAndAnOutage()
    {
        TemporarySettings settings;
        // Stored before the service starts, so that the first discovery message for channel 1
        // already carries this name.
        OpenSettingsStore()->setValue("Channels/Name1", "Porch light");
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        SwitchTable table = FreshTable();
        // Channel 1 gets two spans, 12:00:00 to 12:00:10 and 12:00:20 to 12:00:30. The loop below
        // gives the other channels an empty second point, so all the lists are two points long.
        table.Channels[0][0] = Daily(0, 0, 0, 10);
        table.Channels[0].push_back(Daily(0, 20, 0, 30));
        for (int c = 1; c < ChannelCount; ++c)
            table.Channels[c].push_back({});
        QVERIFY(WriteFile(dir.filePath("Switch.tim"), EncodeSwitchTim(table)));

        // This test kills its broker, so it brings its own. The shared one would take the
        // connections of the other tests down with it.
        TestBroker own;
        QVERIFY(own.Start());
        TServeOptions options;
        QString error;
        QVERIFY(ParseServeArguments(
                    { "--clock", dir.filePath("Switch.tim"), "--mqtt", own.Url(), "--name", "porch" },
                    options, error)
            == TParseResult::Run);
        // The time is exactly the first on-time, so the start state and a due switching fall
        // together. Both have to end up in a single write of 0x01.
        FakeLocalClock clock(LocalAt(2026, 5, 4, 12, 0, 0));
        TServeService service(options, clock);
        QVERIFY2(service.Start(error), qPrintable(error));
        // Nothing reaches the main thread before the event loop runs.
        QSignalSpy serving(&service.Bridge(), &TMqttBridge::ServingStarted);
        // The state at the start and the 12:00:00 switching, in one write.
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(1), BrokerTimeout);
        QCOMPARE(port->Values().front(), std::uint8_t(0x01));
        QTRY_COMPARE_WITH_TIMEOUT(serving.size(), 1, BrokerTimeout);

        TestClient client(own.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/porch/#");
        client.Subscribe("homeassistant/#");
        QVERIFY(client.WaitFor("zrl8/porch/pattern", "1"));
        QTRY_VERIFY_WITH_TIMEOUT(
            client.Last("homeassistant/switch/zrl8_porch/channel_1/config").contains("Porch light"),
            BrokerTimeout);

        client.Publish("zrl8/porch/channel/2/set", "ON");
        // Waiting for each write before the next command keeps the two commands from being merged,
        // so the list shows every step: 0x01, then 0x01 | 0x02 = 0x03, then 0x03 without bit 0 =
        // 0x02.
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(2), BrokerTimeout);
        client.Publish("zrl8/porch/channel/1/set", "OFF");
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(3), BrokerTimeout);
        QCOMPARE(port->Values(), (std::vector<std::uint8_t> { 0x01, 0x03, 0x02 }));

        // The broker goes; the clock does not wait for it. The off-time at
        // 12:00:10 ends the hold on channel 1 without a change, the on-time
        // at 12:00:20 switches it on; channel 2 was never scheduled and stays.
        own.Kill();
        clock.Set(LocalAt(2026, 5, 4, 12, 0, 10));
        QTRY_COMPARE_WITH_TIMEOUT(service.Relays().Pattern(), std::uint8_t(0x02), BrokerTimeout);
        clock.Set(LocalAt(2026, 5, 4, 12, 0, 20));
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(4), BrokerTimeout);
        // Channel 1 joins the held channel 2: 0x02 | 0x01 = 0x03. That this is the fourth write
        // also shows that 12:00:10 caused none, since such a write would have been 0x02.
        QCOMPARE(port->Values().back(), std::uint8_t(0x03));

        QVERIFY(own.Start());
        // Nothing in the test asks for a new connection, so the second signal means that the
        // bridge found the broker again by itself.
        QTRY_COMPARE_WITH_TIMEOUT(serving.size(), 2, BrokerTimeout);
        // The first client was connected to the broker that was killed. A fresh one has to be told
        // the state that was reached during the outage, 0x03, sent as "3".
        TestClient after(own.Port());
        QVERIFY(after.WaitConnected());
        after.Subscribe("zrl8/porch/#");
        QVERIFY(after.WaitFor("zrl8/porch/pattern", "3"));
        QCOMPARE(after.Last("zrl8/porch/channel/1"), QByteArray("ON"));
        QCOMPARE(after.Last("zrl8/porch/status"), QByteArray("online"));
        service.Stop();
        InstallOutputPort(nullptr);
    }

    // Started in the middle of a switched-on span, the service is right at
    // once; a save of the file while it serves puts the new schedule in
    // force, and the clock decides again every channel a command held.
    void clockStartsInTheSchedulesStateAndFollowsASave()
    {
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        const QString file = dir.filePath("Switch.tim");
        SwitchTable table = FreshTable();
        // On from 12:00 to 12:30, while the clock below starts at 12:10. No switching time falls
        // on the start, so 0x01 has to be worked out from the span.
        table.Channels[0][0] = Daily(0, 0, 30, 0);
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));

        TServeOptions options;
        QString error;
        QVERIFY(
            ParseServeArguments({ "--clock", file, "--mqtt", broker.Url(), "--name", "save" }, options, error)
            == TParseResult::Run);
        FakeLocalClock clock(LocalAt(2026, 5, 4, 12, 10, 0));
        TServeService service(options, clock);
        QVERIFY2(service.Start(error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(1), BrokerTimeout);
        QCOMPARE(port->Values().front(), std::uint8_t(0x01));

        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/save/#");
        QVERIFY(client.WaitFor("zrl8/save/pattern", "1"));
        // Puts a hold on channel 2, which the schedule never switches on. The pattern becomes
        // 0x03, and the save below has to end this hold.
        client.Publish("zrl8/save/channel/2/set", "ON");
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(2), BrokerTimeout);

        // Saved as the desktop program saves: a new file renamed over the old.
        table.Channels[0][0] = {};
        // Channel 3 is on from 12:05 to 12:20, which covers 12:10. The clock is not moved, so
        // whatever changes now comes from the new file alone.
        table.Channels[2][0] = Daily(5, 0, 20, 0);
        QSaveFile save(file);
        QVERIFY(save.open(QIODevice::WriteOnly));
        save.write(EncodeSwitchTim(table));
        // QSaveFile writes to a temporary file, and only commit puts it in place of the old one.
        // The service must therefore notice a replaced file, not just a changed one.
        QVERIFY(save.commit());
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(3), BrokerTimeout);
        // One write takes channels 1 and 2 off and puts channel 3 on: 0x03 becomes 0x04. A
        // separate write for the lifted hold would show up as an extra entry.
        QCOMPARE(port->Values(), (std::vector<std::uint8_t> { 0x01, 0x03, 0x04 }));
        QVERIFY(client.WaitFor("zrl8/save/pattern", "4"));
        QCOMPARE(client.Last("zrl8/save/channel/2"), QByteArray("OFF"));
        service.Stop();
        InstallOutputPort(nullptr);
    }

    // Channel 5 is on from 08:00 to 20:00; at 13:10 a program plays from the
    // page and ends or is stopped. Its channels go back to the schedule of
    // now in the write that ends the run; a channel held before it stays held.
    void programEndGivesTheChannelsBackToTheSchedule_data()
    {
        // The last step lasts 300 ms, so that the program ends by itself, or an hour, so that only
        // the stop request can end it within the test. Both rows must leave the same writes
        // behind.
        QTest::addColumn<int>("lastStepMs");
        QTest::addColumn<bool>("stop");
        QTest::newRow("ends by itself") << 300 << false;
        QTest::newRow("stopped") << 3'600'000 << true;
    }

    void programEndGivesTheChannelsBackToTheSchedule()
    {
        QFETCH(int, lastStepMs);
        QFETCH(bool, stop);
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        SwitchTable table = FreshTable();
        // Index 4 is channel 5, bit 0x10. At 13:10 it lies within its span.
        table.Channels[4][0].OnHour = 8;
        table.Channels[4][0].OffHour = 20;
        QVERIFY(WriteFile(dir.filePath("Switch.tim"), EncodeSwitchTim(table)));
        // Carries over whole hours and the part below a second only: 300 becomes 300 ms, and
        // 3'600'000 becomes 1 hour and 0 ms. Minutes and full seconds would be lost, so 5000 would
        // give a step of no length.
        const auto step = [](int pattern, int ms) {
            ProgramStep s;
            s.Pattern = static_cast<std::uint8_t>(pattern);
            s.Hours = static_cast<std::uint8_t>(ms / 3'600'000);
            s.Milliseconds = static_cast<std::uint16_t>(ms % 1000);
            return s;
        };
        // The two steps use channels 1 and 5. The second one turns channel 5 off although the
        // schedule has it on, which makes the return to the schedule visible at the end.
        QVERIFY(WriteFile(dir.filePath("show.abl"), EncodeAbl({ step(0x11, 300), step(0x01, lastStepMs) })));

        TServeOptions options;
        QString error;
        // Port 0 lets the system choose a free port. The real one is asked from the web server
        // after the start.
        QVERIFY(ParseServeArguments({ "--clock", dir.filePath("Switch.tim"), "--http", "127.0.0.1:0",
                                        "--programs", dir.path(), "--mqtt", broker.Url(), "--name", "noon" },
                    options, error)
            == TParseResult::Run);
        FakeLocalClock clock(LocalAt(2026, 5, 4, 13, 10, 0));
        TServeService service(options, clock);
        QVERIFY2(service.Start(error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(1), BrokerTimeout);
        QCOMPARE(port->Values().front(), std::uint8_t(0x10));
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/noon/#");
        QVERIFY(client.WaitFor("zrl8/noon/program", "0"));

        const quint16 web = service.Web()->Port();
        // The hold on channel 8 comes before the program. The program does not use that channel,
        // so its bit 0x80 has to stay in every later pattern.
        QCOMPARE(CallHere(web, "POST", "/api/channels/8", "{\"on\":true}").status, 200);
        QCOMPARE(CallHere(web, "POST", "/api/program/play", "{\"file\":\"show.abl\"}").status, 200);
        // Four writes by now: the start, the hold and the two steps. The second step has begun, so
        // a stop below always falls into the long step.
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(4), BrokerTimeout);
        // Looks through all the messages received and not only the last one: "17", which is 0x11,
        // stands for a step of 300 ms and may already have been replaced.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto messages = client.Messages();
                return std::any_of(messages.begin(), messages.end(), [](const TestClient::Message &m) {
                    return m.Topic == "zrl8/noon/program" && m.Payload == "17";
                });
            },
            BrokerTimeout));
        if (stop) {
            const QJsonArray channels
                = QJsonDocument::fromJson(CallHere(web, "GET", "/api/state").body)["channels"].toArray();
            // One letter for each channel: P for the program, H for a hold, - for neither. Channel
            // 5 is P although its relay is off in this step, so ownership goes by the whole
            // program and not by the pattern of the moment.
            QString owners;
            for (const QJsonValue &channel : channels)
                owners += channel["program"].toBool() ? 'P' : channel["held"].toBool() ? 'H' : '-';
            QCOMPARE(owners, "P---P--H");
            QCOMPARE(CallHere(web, "POST", "/api/program/stop").status, 200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(5), BrokerTimeout);
        // The schedule gives 0x10, and the hold adds 0x80 for 0x90. The steps give 0x80 | 0x11 =
        // 0x91 and 0x80 | 0x01 = 0x81. The end takes channel 1 off and puts channel 5 on in one
        // write, back to 0x90.
        QCOMPARE(port->Values(), (std::vector<std::uint8_t> { 0x10, 0x90, 0x91, 0x81, 0x90 }));
        QVERIFY(client.WaitFor("zrl8/noon/program", "0"));
        QVERIFY(client.WaitFor("zrl8/noon/pattern", "144"));
        service.Stop();
        InstallOutputPort(nullptr);
    }

    // Channel 5 is on from 08:00 to 20:00. At 07:50 the page pauses the
    // clock for 20 minutes with its channels off; the service restarts at
    // 08:05 and still keeps channel 5 off. MQTT holds channel 2 on for a
    // while and gives it back, and a resume gives the schedule back.
    void pauseOutlivesARestart()
    {
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        QTemporaryDir dir;
        // Both services find the same state folder here, which is how the pause gets from the
        // first to the second. It lies in the temporary folder, so the user's own state is not
        // touched.
        qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
        // Removed so that a value inherited from the surroundings of the test run cannot lead the
        // service to another folder.
        qunsetenv("STATE_DIRECTORY");
        SwitchTable table = FreshTable();
        table.Channels[4][0].OnHour = 8;
        table.Channels[4][0].OffHour = 20;
        QVERIFY(WriteFile(dir.filePath("Switch.tim"), EncodeSwitchTim(table)));
        // The options both services share. Only the second one adds MQTT, because the first is
        // needed just long enough to store the pause.
        const QStringList web { "--clock", dir.filePath("Switch.tim"), "--http", "127.0.0.1:0" };
        TServeOptions first, second;
        QString error;
        QVERIFY(ParseServeArguments(web, first, error) == TParseResult::Run);
        QVERIFY(ParseServeArguments(
                    web + QStringList { "--mqtt", broker.Url(), "--name", "rainy" }, second, error)
            == TParseResult::Run);

        FakeLocalClock clock(LocalAt(2026, 5, 4, 7, 50, 0));
        {
            // The inner block destroys the first service before the second is made, so the pause
            // can reach the second only through the saved state.
            TServeService service(first, clock);
            QVERIFY2(service.Start(error), qPrintable(error));
            QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(1), BrokerTimeout);
            // 1200 seconds from 07:50 end at 08:10. No channel is on yet, so the pause itself
            // writes nothing, and the next entry in the list comes from the second service.
            QCOMPARE(
                CallHere(service.Web()->Port(), "POST", "/api/clock/pause", "{\"for\":1200,\"off\":true}")
                    .status,
                200);
            service.Stop();
        }
        clock.Set(LocalAt(2026, 5, 4, 8, 5, 0));
        TServeService service(second, clock);
        QVERIFY2(service.Start(error), qPrintable(error));
        // At 08:05 the schedule alone would give 0x10. The second write is 0x00 because the pause
        // runs on until 08:10.
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(2), BrokerTimeout);
        const quint16 page = service.Web()->Port();
        const QJsonObject paused
            = QJsonDocument::fromJson(CallHere(page, "GET", "/api/state").body)["clock"].toObject();
        QCOMPARE(paused["until"], QJsonValue("2026-05-04 08:10:00"));
        QCOMPARE(paused["off"], QJsonValue(true));

        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/rainy/#");
        QVERIFY(client.WaitFor("zrl8/rainy/pattern", "0"));
        // The number is a time in seconds: 600 from 08:05:00 end at 08:15:00, as checked below.
        // The hold works although the clock is paused.
        client.Publish("zrl8/rainy/channel/2/set", "ON 600");
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(3), BrokerTimeout);
        const QJsonObject channel
            = QJsonDocument::fromJson(CallHere(page, "GET", "/api/channels/2").body).object();
        QCOMPARE(channel["until"], QJsonValue("2026-05-04 08:15:00"));
        // AUTO gives channel 2 back to the clock, which is still paused with its channels off. The
        // result is therefore 0x00, and channel 5 stays off too.
        client.Publish("zrl8/rainy/channel/2/set", "AUTO");
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(4), BrokerTimeout);
        QCOMPARE(CallHere(page, "POST", "/api/clock/resume").status, 200);
        // Compared without waiting, so the write that a resume causes has to be made by the time
        // its answer arrives. The entries are: first start, second start, hold, AUTO, resume.
        QCOMPARE(port->Values(), (std::vector<std::uint8_t> { 0x00, 0x00, 0x02, 0x00, 0x10 }));

        // The service's timer ends a hold once its clock has passed the end.
        QCOMPARE(CallHere(page, "POST", "/api/channels/3", "{\"on\":true,\"for\":1}").status, 200);
        clock.Set(LocalAt(2026, 5, 4, 8, 5, 1));
        QTRY_COMPARE_WITH_TIMEOUT(port->Values().size(), size_t(7), BrokerTimeout);
        QCOMPARE(port->Values().back(), std::uint8_t(0x10));
        service.Stop();
        InstallOutputPort(nullptr);
        // The environment belongs to the whole test process, so it is cleared here to keep later
        // tests away from the removed folder.
        qunsetenv("XDG_STATE_HOME");
    }

    // A name given on the page goes to the settings, the page and Home
    // Assistant at once; an empty one gives the default back.
    void namingAChannelAnnouncesItAgain()
    {
        TemporarySettings settings;
        const auto port = InstallRecordingPort();
        TServeOptions options;
        QString error;
        QVERIFY(ParseServeArguments(
                    { "--http", "127.0.0.1:0", "--mqtt", broker.Url(), "--name", "porch" }, options, error)
            == TParseResult::Run);
        TServeService service(options, SystemLocalClock());
        QVERIFY2(service.Start(error), qPrintable(error));
        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        client.Subscribe("homeassistant/#");
        // The function counts channels from 0, while the page and the settings count from 1: index
        // 2 is /api/channels/3 and Channels/Name3.
        const QByteArray topic = SwitchDiscoveryTopic(options.Mqtt, 2);
        // The quotes are part of the search, so the name has to match as a whole JSON string. This
        // first announcement must be in before the renaming, or the later wait could not tell old
        // from new.
        QVERIFY(QTest::qWaitFor([&] { return client.Last(topic).contains("\"Channel 3\""); }, BrokerTimeout));

        const quint16 page = service.Web()->Port();
        QCOMPARE(CallHere(page, "POST", "/api/channels/3", "{\"name\":\"Porch\"}").status, 200);
        QCOMPARE(OpenSettingsStore()->value("Channels/Name3").toString(), QStringLiteral("Porch"));
        QVERIFY(QTest::qWaitFor([&] { return client.Last(topic).contains("\"Porch\""); }, BrokerTimeout));
        QCOMPARE(QJsonDocument::fromJson(CallHere(page, "GET", "/api/channels/3").body)["name"],
            QJsonValue("Porch"));

        QCOMPARE(CallHere(page, "POST", "/api/channels/3", "{\"name\":\"\"}").status, 200);
        // An empty name removes the key and does not store an empty text, so the default name
        // applies again.
        QVERIFY(!OpenSettingsStore()->contains("Channels/Name3"));
        QVERIFY(QTest::qWaitFor([&] { return client.Last(topic).contains("\"Channel 3\""); }, BrokerTimeout));
        service.Stop();
        InstallOutputPort(nullptr);
    }

    // A state file that cannot be used is ignored with a reason, never fatal.
    void stateFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // "DIR": a folder in its place
        QTest::addColumn<QString>("until"); // empty: no pause
        QTest::addColumn<QString>("warning"); // a part of it; empty: none

        QTest::newRow("a pause") << QByteArray(R"({"pause":{"until":"2026-05-04 08:10:00","off":true}})")
                                 << "2026-05-04 08:10:00" << QString();
        // A valid object without a pause is a normal state and must not cause a warning.
        QTest::newRow("no pause") << QByteArray("{}") << QString() << QString();
        QTest::newRow("not JSON") << QByteArray("pause") << QString() << "not a JSON object";
        QTest::newRow("no time") << QByteArray(R"({"pause":{"until":"soon"}})") << QString() << "the pause";
        // A single wrong field drops the whole pause. The time in this row is good, yet no pause
        // is expected.
        QTest::newRow("off not a flag")
            << QByteArray(R"({"pause":{"until":"2026-05-04 08:10:00","off":1}})") << QString() << "the pause";
        // The content is not JSON either, but the warning has to speak of the size.
        QTest::newRow("too large") << QByteArray(100'000, ' ') << QString() << "too large";
        QTest::newRow("a folder") << QByteArray("DIR") << QString() << "state.json";
    }

    void stateFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, until);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString file = dir.filePath("state.json");
        // The row marked DIR puts a folder where the file should be, so that the path exists but
        // cannot be read as a file.
        QVERIFY(content == "DIR" ? QDir().mkdir(file) : WriteFile(file, content));
        QString said;
        const TServeState state = ReadServeState(file, said);
        QCOMPARE(state.PausedUntil ? FormatClockTime(*state.PausedUntil) : QString(), until);
        // The off flag may be set only together with a pause, so each row without an end time
        // expects false.
        QCOMPARE(state.PauseOff, !until.isEmpty());
        // A row without a warning requires complete silence, not just the lack of a certain text.
        QVERIFY2(warning.isEmpty() ? said.isEmpty() : said.contains(warning), qPrintable(said));
    }

    // The service as its own process, on the trace driver.
    void processEndToEnd()
    {
        QTemporaryDir dir;
        const QString trace = dir.filePath("port.trace");
        const QProcessEnvironment env = TracedProgramEnvironment(dir.path(), trace);

        TestClient client(broker.Port());
        QVERIFY(client.WaitConnected());
        // Subscribed before the program starts, so that its first "online" cannot be missed.
        client.Subscribe("zrl8/proc/#");

        QProcess first;
        StartProgram(first, dir.path(), { "serve", "--mqtt", broker.Url(), "--name", "proc" }, env);
        QVERIFY(client.WaitFor("zrl8/proc/status", "online"));
        client.Publish("zrl8/proc/channel/3/set", "on");
        // Channel 3 is bit 2, so 0x04 goes to the port at 0x378. The command is in lower case
        // here, while other tests send "ON"; both are accepted.
        QTRY_VERIFY_WITH_TIMEOUT(ReadTrace(trace).endsWith(" 0x378 0x04"), BrokerTimeout);
        QVERIFY(client.WaitFor("zrl8/proc/channel/3", "ON"));

        // Another output, so that only the broker can tell the two apart.
        const QProcessEnvironment otherPort
            = TracedProgramEnvironment(dir.path(), dir.filePath("other.trace"));
        QProcess second;
        StartProgram(second, dir.path(), { "serve", "--mqtt", broker.Url(), "--name", "proc" }, otherPort);
        // The second process must give up by itself, with an exit code of 1 and a reason that
        // names the topic both wanted.
        QVERIFY(second.waitForFinished(BrokerTimeout));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY2(second.readAllStandardError().contains("zrl8/proc is served already by process"),
            "no reason given");

        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY(first.waitForFinished(BrokerTimeout));
        // NormalExit tells a program that caught SIGTERM and closed down from one that the signal
        // killed. Only the first can also report an exit code of 0.
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(client.WaitFor("zrl8/proc/status", "offline"));
        // The relays stay as they were: no write at the end.
        QVERIFY(ReadTrace(trace).endsWith(" 0x378 0x04"));
        // The refused process must not have touched its own output at all, so the check for
        // another service has to come before the first write.
        QVERIFY(ReadTrace(dir.filePath("other.trace")).isEmpty());
        const QByteArray log = first.readAllStandardError();
        QVERIFY2(log.contains("mqtt 0x04 on 3"), log.constData());
    }

    // The clock's runner reads the port setting again when it is made, as
    // Play does in the window; --port still decides where it writes.
    void portOptionHoldsForTheClock()
    {
        QTemporaryDir dir;
        const QString trace = dir.filePath("port.trace");
        const QProcessEnvironment env = TracedProgramEnvironment(dir.path(), trace);
        SwitchTable table = FreshTable();
        // The program runs on the real time of day here, so the test cannot know whether channel 1
        // is on. It therefore checks the address written to and not the value.
        table.Channels[0][0] = Daily(0, 0, 30, 0);
        const QString file = dir.filePath("Switch.tim");
        QVERIFY(WriteFile(file, EncodeSwitchTim(table)));

        QProcess serve;
        StartProgram(serve, dir.path(),
            { "serve", "--mqtt", broker.Url(), "--name", "lpt2", "--clock", file, "--port", "lpt2" }, env);
        QTRY_VERIFY_WITH_TIMEOUT(!ReadTrace(trace).isEmpty(), BrokerTimeout);
        ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
        QVERIFY(serve.waitForFinished(BrokerTimeout));
        // Read again after the program has ended, so that the check covers the whole run and not
        // just the first write.
        const QByteArray written = ReadTrace(trace);
        // The spaces around the addresses keep a value in the trace from being taken for one. With
        // lpt2, every write has to go to 0x278 and none to 0x378.
        QVERIFY2(written.contains(" 0x278 ") && !written.contains(" 0x378 "), written.constData());
    }

    // Exit code 2 stands for a wrong command line, 1 for a run that cannot go ahead. The file rows
    // also give a broker address, but the message has to name the missing file.
    void processFailures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");

        QTest::newRow("no url") << QStringList { "serve" } << 2 << "--mqtt URL is missing";
        QTest::newRow("missing schedule") << QStringList { "clock", "/nonexistent/Switch.tim", "--mqtt",
            "mqtt://127.0.0.1:1" } << 1 << "/nonexistent/Switch.tim";
        QTest::newRow("missing password file") << QStringList { "serve", "--mqtt", "mqtt://u@127.0.0.1:1",
            "--mqtt-password-file", "/nonexistent/pw" }
                                               << 1 << "/nonexistent/pw";
        QTest::newRow("missing ca file") << QStringList { "serve", "--mqtt", "mqtts://127.0.0.1:1",
            "--mqtt-cafile", "/nonexistent/ca.pem" }
                                         << 1 << "/nonexistent/ca.pem";
    }

    void processFailures()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);

        QTemporaryDir dir;
        const QString trace = dir.filePath("port.trace");
        const QProcessEnvironment env = TracedProgramEnvironment(dir.path(), trace);
        QProcess process;
        StartProgram(process, dir.path(), args, env);
        QVERIFY(process.waitForFinished(BrokerTimeout));
        QCOMPARE(process.exitCode(), exitCode);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        // The usage text is for wrong command lines only. With a missing file it would bury the
        // reason.
        QCOMPARE(err.contains("Usage:"), exitCode == 2);
        // A failed start must leave the relays alone, so there may be no write at all.
        QVERIFY(ReadTrace(trace).isEmpty());
    }

    void passwordFileAgainstTheBrokersPasswords()
    {
        TestBroker secured;
        secured.AddUser("zrl8", "correct horse");
        QVERIFY(secured.Start());
        QTemporaryDir dir;
        // The file ends in a newline, as an editor would leave it, while the broker knows the
        // password without one. The login works only if the line end is dropped.
        QVERIFY(WriteFile(dir.filePath("pw"), "correct horse\n"));
        QVERIFY(WriteFile(dir.filePath("wrong"), "battery staple\n"));
        const QProcessEnvironment env = TracedProgramEnvironment(dir.path(), dir.filePath("port.trace"));

        const QString url = QStringLiteral("mqtt://zrl8@127.0.0.1:%1").arg(secured.Port());
        QProcess wrong;
        StartProgram(wrong, dir.path(),
            { "serve", "--mqtt", url, "--name", "pw", "--mqtt-password-file", dir.filePath("wrong") }, env);
        QVERIFY(wrong.waitForFinished(BrokerTimeout));
        // A refused login ends the program instead of being tried again and again, so the wait
        // above returns.
        QCOMPARE(wrong.exitCode(), 1);
        const QByteArray refused = wrong.readAllStandardError();
        QVERIFY2(refused.contains("refused the login"), refused.constData());
        // The password from the file must not appear in the message about its refusal. The run
        // that succeeds is checked in the same way below.
        QVERIFY(!refused.contains("battery"));

        TestClient client(secured.Port(), "zrl8", "correct horse");
        QVERIFY(client.WaitConnected());
        client.Subscribe("zrl8/pw/status");
        QProcess right;
        StartProgram(right, dir.path(),
            { "serve", "--mqtt", url, "--name", "pw", "--mqtt-password-file", dir.filePath("pw") }, env);
        QVERIFY(client.WaitFor("zrl8/pw/status", "online"));
        ::kill(static_cast<pid_t>(right.processId()), SIGTERM);
        QVERIFY(right.waitForFinished(BrokerTimeout));
        QCOMPARE(right.exitCode(), 0);
        QVERIFY(!right.readAllStandardError().contains("horse"));
    }

private:
    // Gives an empty array for a missing file as well as for an empty one, so tests may read an
    // empty result as "nothing was written". Trimming takes the last line end off, which the
    // endsWith checks depend on.
    static QByteArray ReadTrace(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll().trimmed();
    }

    TestBroker broker;
};

// Runs on a QCoreApplication without a display. It supplies the event loop that the waits in these
// tests run.
QTEST_GUILESS_MAIN(TestServe)
#include "tst_serve.moc"
