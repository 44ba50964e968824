// The web API of `zrl8 serve --http` through the built program: what it
// answers, what it refuses, its login, TLS and its bounds.

#include "SwTestHelpers.h"
#include "WebTestSupport.h"
#include "cli/Serve.h"
#include "progflow/core/AblFormat.h"
#include "swclock/core/SwClockFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QJsonObject JsonOf(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

// Channel 1 every day 08:00:00 to 17:00:00, channel 2 on Mondays 06:15 to 07:00.
QByteArray ScheduleImage()
{
    SwitchTable table = FreshTable();
    table.Channels[0][0] = Point({ 0, 0, 8, 0, 0, 0, 0, 17, 0, 0 });
    table.Channels[1][0] = Point({ 0, 2, 6, 15, 0, 0, 2, 7, 0, 0 });
    return EncodeSwitchTim(table);
}
} // namespace

class TestWebApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(WriteFile(service.Path("Switch.tim"), ScheduleImage()));
        QVERIFY2(service.Start({ "--http", "127.0.0.1:0", "--clock" }), service.Stderr().constData());
        QTRY_VERIFY(!service.Trace().isEmpty());
        // All off, whatever the clock says now: each case below starts from a known pattern.
        QCOMPARE(Call(service.Port(), "POST", "/api/pattern", { Changing }, "{\"pattern\":0}").status, 200);
        QTRY_VERIFY(service.Trace().endsWith(" 0x378 0x00"));
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result"); // address port, or a part of the error

        QTest::newRow("a port alone, without MQTT") << QStringList { "--http", "8080" } << "127.0.0.1 8080";
        QTest::newRow("loopback by name") << QStringList { "--http", "localhost:81" } << "127.0.0.1 81";
        QTest::newRow("IPv6 loopback") << QStringList { "--http", "[::1]:8080" } << "::1 8080";
        QTest::newRow("with MQTT and the clock")
            << QStringList { "--http", "9000", "--mqtt", "mqtt://b", "--clock" } << "127.0.0.1 9000";
        QTest::newRow("any address with a login")
            << QStringList { "--http", "0.0.0.0:8080", "--http-password-file", "pw" } << "0.0.0.0 8080";
        QTest::newRow("any address without a login")
            << QStringList { "--http", "0.0.0.0:8080" } << "--http-password-file";
        QTest::newRow("a LAN address without a login")
            << QStringList { "--http", "192.168.1.5:8080" } << "--http-password-file";
        QTest::newRow("neither --mqtt nor --http") << QStringList {} << "--mqtt";
        QTest::newRow("a certificate without its key")
            << QStringList { "--http", "8080", "--http-cert", "c.pem" } << "--http-key";
        QTest::newRow("a login without --http")
            << QStringList { "--mqtt", "mqtt://b", "--http-password-file", "pw" } << "need --http";
        QTest::newRow("no port") << QStringList { "--http", "127.0.0.1" } << "PORT";
        QTest::newRow("port too large") << QStringList { "--http", "70000" } << "PORT";
        QTest::newRow("a host name") << QStringList { "--http", "example.org:80" } << "no IP address";
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, result);
        TServeOptions options;
        QString error;
        if (ParseServeArguments(args, options, error) == TParseResult::Run)
            QCOMPARE(
                QStringLiteral("%1 %2").arg(options.Http.Address.toString()).arg(options.Http.Port), result);
        else
            QVERIFY2(error.contains(result), qPrintable(error));
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer"); // a part of the body
        QTest::addColumn<int>("pattern"); // what the port shows after, -1: as before

        const QList<QByteArray> change { Changing };
        QTest::newRow("state") << QByteArray("GET") << QByteArray("/api/state") << QList<QByteArray>()
                               << QByteArray() << 200 << "\"channels\"" << -1;
        QTest::newRow("one channel") << QByteArray("GET") << QByteArray("/api/channels/3")
                                     << QList<QByteArray>() << QByteArray() << 200 << "\"channel\":3" << -1;
        QTest::newRow("no channel 9") << QByteArray("GET") << QByteArray("/api/channels/9")
                                      << QList<QByteArray>() << QByteArray() << 404 << "\"error\"" << -1;
        QTest::newRow("switch on") << QByteArray("POST") << QByteArray("/api/channels/4") << change
                                   << QByteArray("{\"on\":true}") << 200
                                   << "\"held\":true,\"name\":\"Channel 4\",\"on\":true" << 0x08;
        QTest::newRow("switch off") << QByteArray("POST") << QByteArray("/api/channels/4") << change
                                    << QByteArray("{\"on\":false}") << 200 << "\"on\":false" << 0x00;
        QTest::newRow("without X-Requested-By")
            << QByteArray("POST") << QByteArray("/api/channels/4") << QList<QByteArray>()
            << QByteArray("{\"on\":true}") << 403 << "X-Requested-By" << -1;
        QTest::newRow("X-Requested-By of someone else")
            << QByteArray("POST") << QByteArray("/api/channels/4")
            << QList<QByteArray> { "X-Requested-By: me" } << QByteArray("{\"on\":true}") << 403
            << "X-Requested-By" << -1;
        QTest::newRow("from another site") << QByteArray("POST") << QByteArray("/api/channels/4")
                                           << QList<QByteArray> { Changing, "Origin: http://evil.example" }
                                           << QByteArray("{\"on\":true}") << 403 << "another site" << -1;
        QTest::newRow("another port is another site")
            << QByteArray("POST") << QByteArray("/api/pattern")
            << QList<QByteArray> { Changing, "Origin: http://127.0.0.1:1" } << QByteArray("{\"pattern\":255}")
            << 403 << "another site" << -1;
        QTest::newRow("from its own page") << QByteArray("POST") << QByteArray("/api/pattern")
                                           << QList<QByteArray> { Changing, "Origin: OWN" }
                                           << QByteArray("{\"pattern\":5}") << 200 << "\"pattern\":5" << 0x05;
        QTest::newRow("GET changes nothing")
            << QByteArray("GET") << QByteArray("/api/pattern?pattern=0") << change
            << QByteArray("{\"pattern\":0}") << 200 << "\"pattern\":5" << -1;
        QTest::newRow("pattern too large") << QByteArray("POST") << QByteArray("/api/pattern") << change
                                           << QByteArray("{\"pattern\":256}") << 400 << "0..255" << -1;
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("/api/channels/1") << change
                                  << QByteArray("on") << 400 << "\"error\"" << -1;
        QTest::newRow("a string for on") << QByteArray("POST") << QByteArray("/api/channels/1") << change
                                         << QByteArray("{\"on\":\"yes\"}") << 400 << "\"error\"" << -1;
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/api/pattern") << change
                             << QByteArray("{\"pattern\":1}") << 405 << "\"error\"" << -1;
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/api/state") << change << QByteArray()
                                << 405 << "\"error\"" << -1;
        QTest::newRow("no such page") << QByteArray("GET") << QByteArray("/api/nothing")
                                      << QList<QByteArray>() << QByteArray() << 404 << "\"error\"" << -1;
        QTest::newRow("rebinding: another host name")
            << QByteArray("POST") << QByteArray("/api/pattern")
            << QList<QByteArray> { Changing, "Host: evil.example" } << QByteArray("{\"pattern\":255}") << 421
            << "127.0.0.1" << -1;
        QTest::newRow("localhost by name")
            << QByteArray("GET") << QByteArray("/api/pattern") << QList<QByteArray> { "Host: localhost:1" }
            << QByteArray() << 200 << "pattern" << -1;
        QTest::newRow("address too long")
            << QByteArray("GET") << QByteArray("/api/state?" + QByteArray(3000, 'a')) << QList<QByteArray>()
            << QByteArray() << 414 << "\"error\"" << -1;
        QTest::newRow("body too large") << QByteArray("POST") << QByteArray("/api/pattern") << change
                                        << QByteArray(20'000, ' ') << 413 << "\"error\"" << -1;
        QTest::newRow("the page") << QByteArray("GET") << QByteArray("/") << QList<QByteArray>()
                                  << QByteArray() << 200 << "<!doctype html>" << -1;
        QTest::newRow("its script") << QByteArray("GET") << QByteArray("/app.js") << QList<QByteArray>()
                                    << QByteArray() << 200 << "EventSource" << -1;
    }

    void requests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(int, pattern);
        for (QByteArray &header : headers)
            header.replace("OWN", "http://127.0.0.1:" + QByteArray::number(service.Port()));

        const QByteArray before = service.Trace();
        const HttpAnswer reply = Call(service.Port(), method, path, headers, body);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.body.contains(answer.toUtf8()), reply.body.constData());
        if (status >= 400 && !path.startsWith("/app"))
            QVERIFY(JsonOf(reply).contains("error"));
        if (pattern < 0) {
            QCOMPARE(service.Trace(), before);
        } else {
            QVERIFY(service.Trace().endsWith(
                " 0x378 0x" + QByteArray::number(pattern, 16).rightJustified(2, '0')));
        }
        // Reads are never switched by a page of another site, but are never changes either.
        QVERIFY(reply.headers.contains("X-Frame-Options: DENY"));
    }

    void scheduleAhead()
    {
        const HttpAnswer next = Call(service.Port(), "GET", "/api/next?n=3&from=2026-03-29%2012:00:00");
        QCOMPARE(next.status, 200);
        const QJsonArray list = JsonOf(next)["switchings"].toArray();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].toObject()["time"].toString(), "2026-03-29 17:00:00");
        QCOMPARE(list[1].toObject()["time"].toString(), "2026-03-30 06:15:00");
        QCOMPARE(list[1].toObject()["channel"].toInt(), 2);

        const HttpAnswer week = Call(service.Port(), "GET", "/api/week?from=2026-03-23");
        QCOMPARE(week.status, 200);
        QCOMPARE(JsonOf(week)["intervals"].toArray().size(), 7 + 1);
        const HttpAnswer svg = Call(service.Port(), "GET", "/api/week.svg?from=2026-03-23");
        QVERIFY(svg.headers.contains("image/svg+xml"));
        QCOMPARE(svg.body.count("class=\"bar\""), 8);
        QCOMPARE(Call(service.Port(), "GET", "/api/next?n=0").status, 400);
    }

    // The page changes the clock's extras with the arguments of `zrl8
    // extras`, and the look-ahead follows: a holiday on Monday 30 March takes
    // channel 2's switchings of that day away until it is removed again.
    void extrasFromThePage()
    {
        const auto next = [this] {
            const HttpAnswer answer = Call(service.Port(), "GET", "/api/next?n=2&from=2026-03-29%2018:00:00");
            QStringList lines;
            for (const QJsonValue &s : JsonOf(answer)["switchings"].toArray())
                lines << QStringLiteral("%1 %2").arg(s["time"].toString()).arg(s["channel"].toInt());
            return lines;
        };
        QCOMPARE(next(), QStringList({ "2026-03-30 06:15:00 2", "2026-03-30 07:00:00 2" }));
        HttpAnswer answer = Call(service.Port(), "POST", "/api/extras", { Changing },
            R"({"args": ["holiday", "2026-03-30", "2026-03-30", "2"]})");
        QCOMPARE(answer.status, 200);
        QCOMPARE(JsonOf(answer)["items"].toArray().size(), 1);
        QVERIFY(QFile::exists(service.Path("Switch.tim.json")));
        QCOMPARE(next(), QStringList({ "2026-03-30 08:00:00 1", "2026-03-30 17:00:00 1" }));

        answer
            = Call(service.Port(), "POST", "/api/extras", { Changing }, R"({"args": ["random", "9", "5"]})");
        QCOMPARE(answer.status, 400);
        QVERIFY2(JsonOf(answer)["error"].toString().contains("9"), answer.body.constData());
        QCOMPARE(
            Call(service.Port(), "POST", "/api/extras", { Changing }, R"({"args": "random 1 5"})").status,
            400);

        const QJsonArray remove
            = JsonOf(Call(service.Port(), "GET", "/api/extras"))["items"][0]["remove"].toArray();
        answer = Call(service.Port(), "POST", "/api/extras", { Changing },
            QJsonDocument(QJsonObject { { "args", remove } }).toJson());
        QCOMPARE(answer.status, 200);
        QCOMPARE(JsonOf(answer)["items"].toArray().size(), 0);
        QCOMPARE(next(), QStringList({ "2026-03-30 06:15:00 2", "2026-03-30 07:00:00 2" }));
    }

    void pushReachesAnOpenStream()
    {
        QTcpSocket stream;
        stream.connectToHost("127.0.0.1", service.Port());
        QVERIFY(stream.waitForConnected(5000));
        stream.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray seen;
        QTRY_VERIFY((seen += stream.readAll()).contains("event: state"));
        QVERIFY(seen.contains("text/event-stream"));
        QCOMPARE(Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"on\":true}").status, 200);
        QTRY_VERIFY((seen += stream.readAll()).contains("\"source\":\"web\""));
        QVERIFY(seen.contains("\"on\":[8]"));
        QCOMPARE(Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"on\":false}").status, 200);
        const HttpAnswer log = Call(service.Port(), "GET", "/api/log");
        QVERIFY(JsonOf(log)["log"].toArray().size() >= 2);
    }

    void programs()
    {
        const auto step = [](int pattern, int ms) {
            ProgramStep s;
            s.Pattern = static_cast<std::uint8_t>(pattern);
            s.Milliseconds = static_cast<std::uint16_t>(ms);
            return s;
        };
        QVERIFY(WriteFile(service.Path("blink.abl"), EncodeAbl({ step(0x10, 300), step(0x20, 300) })));
        ProgramStep hour;
        hour.Pattern = 0x40;
        hour.Hours = 1;
        QVERIFY(WriteFile(service.Path("long.abl"), EncodeAbl({ hour })));

        const HttpAnswer list = Call(service.Port(), "GET", "/api/programs");
        QCOMPARE(
            JsonOf(list)["programs"].toArray().toVariantList(), QVariantList({ "blink.abl", "long.abl" }));
        QCOMPARE(
            Call(service.Port(), "POST", "/api/program/play", { Changing }, "{\"file\":\"../Switch.tim\"}")
                .status,
            404);
        QCOMPARE(
            Call(service.Port(), "POST", "/api/program/play", {}, "{\"file\":\"blink.abl\"}").status, 403);

        // Once through: both steps reach the port on the program's channels,
        // then those go back to the schedule, which has them off. What the
        // channels 5 to 7 showed in each write since from:
        const auto shown = [this](qsizetype from) {
            QList<int> values;
            for (const QByteArray &line : service.Trace().mid(from).split('\n')) {
                if (line.contains(" 0x378 "))
                    values << (line.right(2).toInt(nullptr, 16) & 0x70);
            }
            return values;
        };
        qsizetype from = service.Trace().size();
        QCOMPARE(Call(service.Port(), "POST", "/api/program/play", { Changing }, "{\"file\":\"blink.abl\"}")
                     .status,
            200);
        QTRY_VERIFY(shown(from).contains(0x10));
        QTRY_VERIFY(shown(from).contains(0x20));
        QTRY_COMPARE(JsonOf(Call(service.Port(), "GET", "/api/program"))["state"].toString(), "stopped");
        QCOMPARE(shown(from).last(), 0);
        const QJsonArray log = JsonOf(Call(service.Port(), "GET", "/api/log"))["log"].toArray();
        QCOMPARE(log.last().toObject()["source"].toString(), "program");

        // Repeated, paused, stopped.
        from = service.Trace().size();
        QCOMPARE(Call(service.Port(), "POST", "/api/program/play", { Changing },
                     "{\"file\":\"long.abl\",\"repeat\":true}")
                     .status,
            200);
        QTRY_VERIFY(!shown(from).isEmpty() && shown(from).last() == 0x40);
        QJsonObject run = JsonOf(Call(service.Port(), "GET", "/api/program"));
        QCOMPARE(run["state"].toString(), "playing");
        QCOMPARE(run["step"].toInt(), 1);
        QVERIFY(run["left_ms"].toInteger() > 3'000'000);
        QCOMPARE(JsonOf(Call(service.Port(), "POST", "/api/program/pause", { Changing }))["state"].toString(),
            "paused");
        QCOMPARE(JsonOf(Call(service.Port(), "POST", "/api/program/stop", { Changing }))["state"].toString(),
            "stopped");
        QTRY_COMPARE(shown(from).last(), 0);
        QCOMPARE(Call(service.Port(), "POST", "/api/program/pause", { Changing }).status, 409);
    }

    // The page counts a step's time down from what the push says: a new
    // stream hears of the run at once, and each step comes with its time left.
    void pushedProgramEventsCarryTheTimeLeft()
    {
        ProgramStep hour;
        hour.Pattern = 0x40;
        hour.Hours = 1;
        QVERIFY(WriteFile(service.Path("hour.abl"), EncodeAbl({ hour, hour })));
        QTcpSocket stream;
        stream.connectToHost("127.0.0.1", service.Port());
        QVERIFY(stream.waitForConnected(5000));
        stream.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray received;
        const auto programs = [&] {
            received += stream.readAll();
            QList<QJsonObject> events;
            const QByteArray head = "event: program\ndata: ";
            qsizetype from = 0;
            for (qsizetype end; (end = received.indexOf("\n\n", from)) >= 0; from = end + 2) {
                const QByteArray event = received.mid(from, end - from);
                if (event.startsWith(head))
                    events << QJsonDocument::fromJson(event.mid(head.size())).object();
            }
            return events;
        };
        QTRY_COMPARE(programs().size(), 1);
        QCOMPARE(programs().first()["state"].toString(), "stopped");

        QCOMPARE(
            Call(service.Port(), "POST", "/api/program/play", { Changing }, "{\"file\":\"hour.abl\"}").status,
            200);
        const auto stepOne = [&] {
            const QList<QJsonObject> runs = programs();
            return !runs.isEmpty() && runs.last()["state"] == "playing" && runs.last()["step"] == 1;
        };
        QTRY_VERIFY(stepOne());
        for (const QJsonObject &run : programs()) {
            if (run.contains("left_ms"))
                QVERIFY2(run["left_ms"].toInteger() > 3'000'000, QJsonDocument(run).toJson().constData());
        }
        QVERIFY(programs().last().contains("left_ms"));
        QCOMPARE(Call(service.Port(), "POST", "/api/program/stop", { Changing }).status, 200);
    }

    void boundsHold()
    {
        // Headers that never end: closed, not read for ever.
        {
            QTcpSocket socket;
            socket.connectToHost("127.0.0.1", service.Port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            for (int i = 0; i < 100 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
                socket.write("X-Filler: " + QByteArray(1000, 'x') + "\r\n");
                socket.waitForBytesWritten(1000);
                socket.waitForReadyRead(10);
            }
            QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        }
        // Not HTTP at all.
        {
            QTcpSocket socket;
            socket.connectToHost("127.0.0.1", service.Port());
            QVERIFY(socket.waitForConnected(5000));
            static const char junk[] = "\x16\x03\x01\x00\xff garbage\r\n\r\n";
            socket.write(junk, sizeof junk - 1);
            const HttpAnswer answer = ReadAnswer(socket);
            QVERIFY(answer.status == 0 || (answer.status >= 400 && answer.status < 500));
        }
        // At most 32 pages get pushes; the 33rd is told so.
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        for (int i = 0; i < 32; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost("127.0.0.1", service.Port());
            QVERIFY(socket->waitForConnected(5000));
            socket->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QTRY_VERIFY(socket->bytesAvailable() > 0 || socket->waitForReadyRead(10));
            streams.push_back(std::move(socket));
        }
        QCOMPARE(Call(service.Port(), "GET", "/api/events").status, 503);
        streams.pop_back();
        QTRY_COMPARE(Call(service.Port(), "GET", "/api/state").status, 200);
        // The service is still there for everybody else.
        QCOMPARE(service.Process().state(), QProcess::Running);
    }

    // Ten seconds of a client that starts a request and never ends it.
    void aSlowClientIsDropped()
    {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET /api/state HTTP/1.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 15'000);
    }

    void aNetworkAddressNeedsAPassword()
    {
        WebService open;
        QVERIFY(!open.Start({ "--http", "0.0.0.0:0" }, 5000));
        QTRY_COMPARE(open.Process().state(), QProcess::NotRunning);
        QCOMPARE(open.Process().exitCode(), 2);
        QVERIFY(open.Stderr().contains("--http-password-file"));
    }

    void login()
    {
        WebService guarded;
        const QString file = guarded.Path("web.pw");
        QVERIFY(WriteFile(file, "anna:s3cret pass\n"));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QVERIFY(guarded.Start({ "--http", "127.0.0.1:0", "--http-password-file", file }));
        QVERIFY(guarded.Stderr().contains("can be read by other users"));
        QVERIFY(!guarded.Stderr().contains("s3cret"));

        const HttpAnswer none = Call(guarded.Port(), "GET", "/api/state");
        QCOMPARE(none.status, 401);
        QVERIFY(none.headers.contains("WWW-Authenticate: Basic"));
        QCOMPARE(Call(guarded.Port(), "GET", "/api/state",
                     { "Authorization: Basic " + QByteArray("anna:wrong").toBase64() })
                     .status,
            401);
        const QByteArray right = "Authorization: Basic " + QByteArray("anna:s3cret pass").toBase64();
        QCOMPARE(Call(guarded.Port(), "GET", "/api/state", { right }).status, 200);
        // Logged in, and still no change without the header.
        QCOMPARE(Call(guarded.Port(), "POST", "/api/pattern", { right }, "{\"pattern\":1}").status, 403);
        QCOMPARE(
            Call(guarded.Port(), "POST", "/api/pattern", { right, Changing }, "{\"pattern\":1}").status, 200);
        QTRY_VERIFY(guarded.Trace().endsWith(" 0x378 0x01"));
    }

    void tlsOnly()
    {
        WebService secure;
        const QString cert = secure.Path("cert.pem"), key = secure.Path("key.pem");
        QProcess openssl;
        openssl.start("openssl",
            { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert });
        QVERIFY(openssl.waitForFinished(60'000));
        QCOMPARE(openssl.exitCode(), 0);
        QVERIFY(secure.Start({ "--http", "127.0.0.1:0", "--http-cert", cert, "--http-key", key }));
        QVERIFY(secure.Stderr().contains("https://127.0.0.1:"));

        QFile pem(cert);
        QVERIFY(pem.open(QIODevice::ReadOnly));
        const QList<QSslCertificate> ca = QSslCertificate::fromDevice(&pem);
        const HttpAnswer state = Call(secure.Port(), "GET", "/api/state", {}, {}, ca);
        QCOMPARE(state.status, 200);
        QCOMPARE(Call(secure.Port(), "POST", "/api/channels/2",
                     { Changing, "Origin: https://127.0.0.1:" + QByteArray::number(secure.Port()) },
                     "{\"on\":true}", ca)
                     .status,
            200);
        QTRY_VERIFY(secure.Trace().endsWith(" 0x378 0x02"));
        // Plain HTTP on the TLS port gets no answer.
        QCOMPARE(Call(secure.Port(), "GET", "/api/state").status, 0);
    }

private:
    WebService service;
};

QTEST_GUILESS_MAIN(TestWebApi)
#include "tst_webapi.moc"
