// The web API of `zrl8 serve --http` through the built program: what it
// answers, what it refuses, its login, TLS and its bounds.

#include "SwTestHelpers.h"
#include "WebTestSupport.h"
#include "cli/Serve.h"
#include "progflow/core/AblFormat.h"
#include "swclock/core/SwClockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A body that is no JSON object, an empty one included, comes back as an empty object. A test then
// fails on the missing key it looks for and needs no check of its own for broken JSON.
QJsonObject JsonOf(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

// A GET from another address of this computer, as a second host on the network.
HttpAnswer GetFrom(const char *from, quint16 port, const QByteArray &path, const QByteArray &header)
{
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(QString::fromLatin1(from))))
        return {};
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    // The header is one line without its line end: the text after it closes that line and then the
    // header block. It must not be empty, since the blank line would then come one line early.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + header + "\r\n\r\n");
    return ReadAnswer(socket);
}

// The status line and headers of one answer, whatever its body: an answer
// without content has no length to wait for.
HttpAnswer HeadOf(quint16 port, const QByteArray &method, const QByteArray &path)
{
    // Reading stops at the blank line after the headers, which is why this serves 204 answers and
    // others whose body does not matter. The loop also ends after five seconds without new data,
    // so a silent service costs a failed check and not a hang.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Requested-By: zrl8\r\n\r\n");
    QByteArray data;
    while (!data.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
        data += socket.readAll();
    HttpAnswer answer;
    answer.headers = data.left(data.indexOf("\r\n\r\n"));
    // In "HTTP/1.1 204 No Content" the code starts at index 9, so mid(9, 3) is "204". Data that
    // does not begin like an HTTP/1 answer, or no data, gives status 0.
    answer.status = data.startsWith("HTTP/1.") ? data.mid(9, 3).toInt() : 0;
    return answer;
}

// The name is compared letter for letter, case included, and the first match counts. A missing
// header and one with an empty value both come back empty, so a test cannot tell the two apart
// here.
QByteArray HeaderOf(const HttpAnswer &answer, const QByteArray &name)
{
    for (const QByteArray &line : answer.headers.split('\n')) {
        // Including the colon keeps a name from matching a longer one that starts with it.
        // Splitting at the line feed leaves a carriage return at the end: for Allow, "Allow:
        // GET\r" gives " GET\r" from index 6, and trimming makes it "GET".
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// Channel 1 every day 08:00:00 to 17:00:00, channel 2 on Mondays 06:15 to 07:00.
QByteArray ScheduleImage()
{
    // A point is ten numbers, five for switching on and five for switching off: month, day, hour,
    // minute, second. Zero for month or day means every one, and day 2 is Monday, so { 0, 2, 6,
    // 15, 0, ... } is Mondays at 06:15:00. Several cases compare the service's file with this
    // image byte for byte, so a change here also changes the schedule times they expect.
    SwitchTable table = FreshTable();
    table.Channels[0][0] = Point({ 0, 0, 8, 0, 0, 0, 0, 17, 0, 0 });
    table.Channels[1][0] = Point({ 0, 2, 6, 15, 0, 0, 2, 7, 0, 0 });
    return EncodeSwitchTim(table);
}
} // namespace

// Most cases talk to one service that runs for the whole class, and Qt Test runs them in the order
// they are declared. What one case leaves behind, such as the port's pattern, the schedule file or
// the log, is what the next one finds, so a case that changes something lasting puts it back.
// Cases that need other arguments, a restart or a file of their own start a separate WebService.
class TestWebApi : public QObject {
    Q_OBJECT

private slots:
    // The schedule has to be in the service's folder before the start, because --clock without a
    // path takes the Switch.tim found there. Port 0 lets the system choose a free port, which the
    // tests then ask for through Port().
    void initTestCase()
    {
        QVERIFY(WriteFile(service.Path("Switch.tim"), ScheduleImage()));
        QVERIFY2(service.Start({ "--http", "127.0.0.1:0", "--clock" }), service.Stderr().constData());
        // The clock's first write to the port is awaited before the pattern is set. Otherwise that
        // write could land after the zero and the cases would start from the schedule's pattern.
        QTRY_VERIFY(!service.Trace().isEmpty());
        // All off, whatever the clock says now: each case below starts from a known pattern.
        QCOMPARE(Call(service.Port(), "POST", "/api/pattern", { Changing }, "{\"pattern\":0}").status, 200);
        QTRY_VERIFY(service.Trace().endsWith(" 0x378 0x00"));
    }

    // One result column serves both outcomes. A row that should parse gives address and port as
    // one text, a row that should be refused gives a piece of the error message.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result"); // address port, or a part of the error

        QTest::newRow("a port alone, without MQTT") << QStringList { "--http", "8080" } << "127.0.0.1 8080";
        QTest::newRow("loopback by name") << QStringList { "--http", "localhost:81" } << "127.0.0.1 81";
        QTest::newRow("IPv6 loopback") << QStringList { "--http", "[::1]:8080" } << "::1 8080";
        QTest::newRow("with MQTT and the clock")
            << QStringList { "--http", "9000", "--mqtt", "mqtt://b", "--clock" } << "127.0.0.1 9000";
        // Listening beyond loopback is accepted once a password file is named. The two rows after
        // this one leave it out, for all addresses and for one LAN address, and expect the error
        // to name the missing option.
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

    // The rows form a sequence on the shared service, and a pattern one row sets is still there
    // for those after it. "from its own page" leaves 5 on the port, "GET changes nothing" reads
    // that 5, and "on for a while" adds channel 4 to it. Inserting a switching row or moving one
    // changes what later rows must expect.
    void requests_data()
    {
        // The QByteArray columns need their values spelled out as QByteArray, because Qt Test
        // stores a bare string literal as a QString and a type that does not match its column
        // aborts the test. The answer column is a QString for that reason and can take plain
        // literals.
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
        // A channel has one spelling. A lenient number conversion would read "03", "+3" and " 3"
        // (the decoded form of %203) as 3, so these rows make sure such paths are no second name
        // for channel 3.
        QTest::newRow("no channel 03") << QByteArray("GET") << QByteArray("/api/channels/03")
                                       << QList<QByteArray>() << QByteArray() << 404 << "\"error\"" << -1;
        QTest::newRow("no channel +3") << QByteArray("GET") << QByteArray("/api/channels/+3")
                                       << QList<QByteArray>() << QByteArray() << 404 << "\"error\"" << -1;
        QTest::newRow("no channel space 3")
            << QByteArray("GET") << QByteArray("/api/channels/%203") << QList<QByteArray>() << QByteArray()
            << 404 << "\"error\"" << -1;
        // The switching path gets the same check as the reading one. The row sends the header a
        // change needs, so that the 404 comes from the channel's name and not from a refusal for
        // the missing header.
        QTest::newRow("no switching channel 03")
            << QByteArray("POST") << QByteArray("/api/channels/03") << change << QByteArray("{\"on\":true}")
            << 404 << "\"error\"" << -1;
        // Channel n is bit n - 1 of the pattern, so channel 4 alone is 0x08. The expected text
        // also fixes the order of the three keys and that there is no space between them.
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
        // Scheme, host and port together make an origin. The host here is the service's own, but
        // port 1 belongs to something else on the same computer, and a page from there may not
        // switch.
        QTest::newRow("another port is another site")
            << QByteArray("POST") << QByteArray("/api/pattern")
            << QList<QByteArray> { Changing, "Origin: http://127.0.0.1:1" } << QByteArray("{\"pattern\":255}")
            << 403 << "another site" << -1;
        // A proxy in front of the service takes HTTPS from the browser and passes plain HTTP on,
        // so the browser reports an https origin although this service speaks http. Its own host
        // and port with https are therefore accepted. OWNS is filled in by requests().
        QTest::newRow("from its own page behind an HTTPS proxy")
            << QByteArray("POST") << QByteArray("/api/pattern")
            << QList<QByteArray> { Changing, "Origin: OWNS" } << QByteArray("{\"pattern\":6}") << 200
            << "\"pattern\":6" << 0x06;
        QTest::newRow("another site by HTTPS")
            << QByteArray("POST") << QByteArray("/api/pattern")
            << QList<QByteArray> { Changing, "Origin: https://evil.example" }
            << QByteArray("{\"pattern\":255}") << 403 << "another site" << -1;
        QTest::newRow("from its own page") << QByteArray("POST") << QByteArray("/api/pattern")
                                           << QList<QByteArray> { Changing, "Origin: OWN" }
                                           << QByteArray("{\"pattern\":5}") << 200 << "\"pattern\":5" << 0x05;
        // The new value is offered both in the query and in the body of a GET, together with the
        // header for changes. The answer still has to show the 5 that the row before left, and the
        // port must see no write.
        QTest::newRow("GET changes nothing")
            << QByteArray("GET") << QByteArray("/api/pattern?pattern=0") << change
            << QByteArray("{\"pattern\":0}") << 200 << "\"pattern\":5" << -1;
        QTest::newRow("pattern too large") << QByteArray("POST") << QByteArray("/api/pattern") << change
                                           << QByteArray("{\"pattern\":256}") << 400 << "0..255" << -1;
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("/api/channels/1") << change
                                  << QByteArray("on") << 400 << "\"error\"" << -1;
        QTest::newRow("a string for on") << QByteArray("POST") << QByteArray("/api/channels/1") << change
                                         << QByteArray("{\"on\":\"yes\"}") << 400 << "\"error\"" << -1;
        // Channels 1 and 3 are on from pattern 5, and channel 4 joins them: 0x05 | 0x08 = 0x0d.
        QTest::newRow("on for a while")
            << QByteArray("POST") << QByteArray("/api/channels/4") << change
            << QByteArray("{\"on\":true,\"for\":600}") << 200 << "\"until\":\"" << 0x0d;
        // Releasing the hold hands channel 4 back to the schedule. That has no points for it, so
        // its bit goes out and 0x0d becomes 0x05 again.
        QTest::newRow("back to the schedule")
            << QByteArray("POST") << QByteArray("/api/channels/4") << change
            << QByteArray("{\"release\":true}") << 200 << "\"held\":false" << 0x05;
        // The refused rows that follow name channel 4 with the header a change needs, except where
        // the missing header is the point. None of them may leave a hold behind, which the
        // unchanged trace confirms.
        QTest::newRow("on for a while from another site")
            << QByteArray("POST") << QByteArray("/api/channels/4")
            << QList<QByteArray> { Changing, "Origin: http://evil.example" }
            << QByteArray("{\"on\":true,\"for\":600}") << 403 << "another site" << -1;
        QTest::newRow("pause without X-Requested-By")
            << QByteArray("POST") << QByteArray("/api/clock/pause") << QList<QByteArray>()
            << QByteArray("{\"for\":60}") << 403 << "X-Requested-By" << -1;
        QTest::newRow("GET of the pause") << QByteArray("GET") << QByteArray("/api/clock/pause")
                                          << QList<QByteArray>() << QByteArray() << 405 << "\"error\"" << -1;
        // Both ends of the duration are tried: 0, and 604801, one second more than a week (7 *
        // 86400 = 604800). The others are a fraction, text for a number, a duration without a
        // state, a number for a truth value, and a release that is false or mixed with a duration.
        const char *const channelBodies[] = { "{\"on\":true,\"for\":0}", "{\"on\":true,\"for\":604801}",
            "{\"on\":true,\"for\":1.5}", "{\"on\":true,\"for\":\"600\"}", "{\"for\":60}",
            "{\"on\":1,\"for\":60}", "{\"release\":false}", "{\"release\":true,\"for\":60}" };
        for (const char *bad : channelBodies)
            QTest::newRow(qPrintable(QStringLiteral("channel %1").arg(QLatin1String(bad))))
                << QByteArray("POST") << QByteArray("/api/channels/4") << change << QByteArray(bad) << 400
                << "\"error\"" << -1;
        // A pause needs exactly one end, so neither "for" nor "until" is refused just as both
        // together are. A time that has passed is refused too, and so is the misspelt key "of":
        // ignoring it would start a pause that leaves out the wish behind it.
        const char *const pauseBodies[] = { "{}", "{\"for\":0}", "{\"for\":604801}",
            "{\"for\":60,\"until\":\"2099-01-01 00:00:00\"}", "{\"until\":\"2000-01-01 00:00:00\"}",
            "{\"until\":\"tomorrow\"}", "{\"for\":60,\"off\":\"yes\"}", "{\"for\":60,\"of\":true}", "[60]" };
        for (const char *bad : pauseBodies)
            QTest::newRow(qPrintable(QStringLiteral("pause %1").arg(QLatin1String(bad))))
                << QByteArray("POST") << QByteArray("/api/clock/pause") << change << QByteArray(bad) << 400
                << "\"error\"" << -1;
        // Blanks around a name are dropped before it is kept. The next row sends an empty name,
        // which stands for the default one and also leaves channel 6 as the later cases expect it.
        QTest::newRow("a name") << QByteArray("POST") << QByteArray("/api/channels/6") << change
                                << QByteArray("{\"name\":\"  Porch \"}") << 200 << "\"name\":\"Porch\"" << -1;
        QTest::newRow("the default name again")
            << QByteArray("POST") << QByteArray("/api/channels/6") << change << QByteArray("{\"name\":\"\"}")
            << 200 << "\"name\":\"Channel 6\"" << -1;
        // The limit counts characters, not bytes. Thirty x and two umlauts are 32 characters but
        // 34 bytes in UTF-8, so a limit of 32 bytes would refuse this name.
        QTest::newRow("a name of 32 characters")
            << QByteArray("POST") << QByteArray("/api/channels/7") << change
            << QByteArray("{\"name\":\"" + QByteArray(30, 'x') + "\u00e4\u00e4\"}") << 200 << "xx\u00e4\u00e4"
            << -1;
        QTest::newRow("a name from another site")
            << QByteArray("POST") << QByteArray("/api/channels/6")
            << QList<QByteArray> { Changing, "Origin: http://evil.example" } << QByteArray("{\"name\":\"x\"}")
            << 403 << "another site" << -1;
        // One character too many, control characters, a number for the name, and a name mixed with
        // a switching are refused. The doubled backslashes leave the escapes to the JSON parser,
        // so the service gets valid JSON whose decoded text holds the control character.
        const QByteArray nameBodies[]
            = { "{\"name\":\"" + QByteArray(33, 'x') + "\"}", "{\"name\":\"a\\u0007b\"}",
                  "{\"name\":\"a\\nb\"}", "{\"name\":5}", "{\"name\":\"x\",\"on\":true}" };
        for (const QByteArray &bad : nameBodies)
            QTest::newRow(qPrintable(QStringLiteral("name %1").arg(QString::fromUtf8(bad))))
                << QByteArray("POST") << QByteArray("/api/channels/6") << change << bad << 400 << "\"error\""
                << -1;
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/api/pattern") << change
                             << QByteArray("{\"pattern\":1}") << 405 << "\"error\"" << -1;
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/api/state") << change << QByteArray()
                                << 405 << "\"error\"" << -1;
        QTest::newRow("no such page") << QByteArray("GET") << QByteArray("/api/nothing")
                                      << QList<QByteArray>() << QByteArray() << 404 << "\"error\"" << -1;
        // With DNS rebinding, a foreign name resolves to this computer and the browser takes the
        // service for that site, but the Host header still carries the foreign name. The answer is
        // 421, before the pattern is touched, and the error says which address to use.
        QTest::newRow("rebinding: another host name")
            << QByteArray("POST") << QByteArray("/api/pattern")
            << QList<QByteArray> { Changing, "Host: evil.example" } << QByteArray("{\"pattern\":255}") << 421
            << "127.0.0.1" << -1;
        // The host's name is checked, not its port: the service does not listen on port 1, and
        // still the request is answered. This lets a forwarded port work.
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
        // The longer placeholder has to be replaced first. OWN is the beginning of OWNS, so the
        // other order would turn "OWNS" into the http address with a stray S behind the port, and
        // the row for the HTTPS proxy would test a broken origin.
        for (QByteArray &header : headers) {
            header.replace("OWNS", "https://127.0.0.1:" + QByteArray::number(service.Port()));
            header.replace("OWN", "http://127.0.0.1:" + QByteArray::number(service.Port()));
        }

        // The whole trace is kept, not just its end, so that a row with -1 also notices a write
        // that repeats the value already on the port.
        const QByteArray before = service.Trace();
        const HttpAnswer reply = Call(service.Port(), method, path, headers, body);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.body.contains(answer.toUtf8()), reply.body.constData());
        // A refusal answers with a JSON object that has an error key, since the page and scripts
        // read the reason from there.
        if (status >= 400 && !path.startsWith("/app"))
            QVERIFY(JsonOf(reply).contains("error"));
        if (pattern < 0) {
            QCOMPARE(service.Trace(), before);
        } else {
            // The pattern is written as two hex digits, so 5 is looked for as " 0x378 0x05". There
            // is no waiting here: the service has to write to the port before it answers, and a
            // script that got its 200 can rely on the switching being done.
            QVERIFY(service.Trace().endsWith(
                " 0x378 0x" + QByteArray::number(pattern, 16).rightJustified(2, '0')));
        }
        // Reads are never switched by a page of another site, but are never changes either.
        QVERIFY(reply.headers.contains("X-Frame-Options: DENY"));
    }

    // HEAD and OPTIONS as clients send them: OPTIONS is no change, so it
    // needs no X-Requested-By, and it and a 405 say what a page takes.
    void methods_data()
    {
        // The Allow header is compared as a whole, so the order of the methods counts as well. A
        // page that does not exist has no list to give, and HeaderOf returns empty for a header
        // that is missing.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");

        QTest::newRow("OPTIONS of a page that changes") << QByteArray("OPTIONS") << QByteArray("/api/pattern")
                                                        << 204 << QByteArray("GET, HEAD, POST, OPTIONS");
        QTest::newRow("OPTIONS of a channel") << QByteArray("OPTIONS") << QByteArray("/api/channels/2") << 204
                                              << QByteArray("GET, HEAD, POST, OPTIONS");
        QTest::newRow("OPTIONS of the switch points") << QByteArray("OPTIONS") << QByteArray("/api/points")
                                                      << 204 << QByteArray("GET, HEAD, POST, OPTIONS");
        QTest::newRow("OPTIONS of a read")
            << QByteArray("OPTIONS") << QByteArray("/api/state") << 204 << QByteArray("GET, HEAD, OPTIONS");
        // The address lies under /api/extras, which does take a POST, but the events below it can
        // only be read. The row keeps the two from being treated as one.
        QTest::newRow("the sun's events are a read") << QByteArray("POST") << QByteArray("/api/extras/events")
                                                     << 405 << QByteArray("GET, HEAD, OPTIONS");
        QTest::newRow("OPTIONS of a command")
            << QByteArray("OPTIONS") << QByteArray("/api/program/stop") << 204 << QByteArray("POST, OPTIONS");
        QTest::newRow("OPTIONS of a program") << QByteArray("OPTIONS") << QByteArray("/api/programs/a.abl")
                                              << 204 << QByteArray("GET, HEAD, PUT, DELETE, OPTIONS");
        QTest::newRow("OPTIONS of no page")
            << QByteArray("OPTIONS") << QByteArray("/api/nothing") << 404 << QByteArray();
        QTest::newRow("PUT says what is allowed")
            << QByteArray("PUT") << QByteArray("/api/state") << 405 << QByteArray("GET, HEAD, OPTIONS");
        QTest::newRow("the points say what is allowed") << QByteArray("PUT") << QByteArray("/api/points")
                                                        << 405 << QByteArray("GET, HEAD, POST, OPTIONS");
    }

    void methods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);

        const QByteArray before = service.Trace();
        // HeadOf is used in place of Call because a 204 has no body and, as checked below, no
        // Content-Length that could tell a reader where the answer ends.
        const HttpAnswer reply = HeadOf(service.Port(), method, path);
        QCOMPARE(reply.status, status);
        QCOMPARE(HeaderOf(reply, "Allow"), allow);
        if (status == 204)
            QVERIFY(HeaderOf(reply, "Content-Length").isEmpty());
        // Asking for the methods, or using a wrong one, must not reach the port at all.
        QCOMPARE(service.Trace(), before);
    }

    // The headers of a GET without its body, a push stream's too: the next
    // answer on the same connection follows them at once.
    void headHasNoBody()
    {
        // Three requests go out at once on one connection and are answered in turn. Any body
        // wrongly sent after a HEAD would stand between one answer's headers and the next status
        // line, where the checks below look for it.
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("HEAD /api/log HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "HEAD /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                     "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray seen;
        // The GET at the end marks where to stop reading. Its 404 has a JSON body, so three status
        // lines and a closing brace mean that everything has arrived.
        QTRY_VERIFY((seen += socket.readAll()).count("HTTP/1.1 ") == 3 && seen.endsWith("}"));
        // Searching from index 1 skips the first status line and finds the second. The third is
        // the one with status 404, so the text from stream to last is the answer to the HEAD of
        // the push stream.
        const qsizetype stream = seen.indexOf("HTTP/1.1", 1), last = seen.indexOf("HTTP/1.1 404");
        QVERIFY(seen.startsWith("HTTP/1.1 200"));
        QVERIFY(seen.mid(stream).startsWith("HTTP/1.1 200"));
        QVERIFY(seen.left(stream).endsWith("\r\n\r\n"));
        QVERIFY(seen.left(last).endsWith("\r\n\r\n"));
        QVERIFY(seen.mid(stream, last - stream).contains("text/event-stream"));
        // A push stream has no length, so its HEAD must not name one.
        QVERIFY(!seen.mid(stream, last - stream).contains("Content-Length"));
        // "Content-Length: " is 16 characters long, and the number after it runs to the carriage
        // return. A HEAD has to announce the size that a GET of the same page really delivers, so
        // the log must not grow between the two requests.
        const QByteArray length = seen.mid(seen.indexOf("Content-Length: ") + 16).split('\r').first();
        QCOMPARE(length.toInt(), Call(service.Port(), "GET", "/api/log").body.size());
    }

    void scheduleAhead()
    {
        // The look-ahead starts on a Sunday at noon, with channel 1 already on. First comes its
        // end at 17:00, then channel 2 on Monday at 06:15 and its end at 07:00. The start is given
        // in the request, so the result does not depend on the day the test runs.
        const HttpAnswer next = Call(service.Port(), "GET", "/api/next?n=3&from=2026-03-29%2012:00:00");
        QCOMPARE(next.status, 200);
        const QJsonArray list = JsonOf(next)["switchings"].toArray();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].toObject()["time"].toString(), "2026-03-29 17:00:00");
        QCOMPARE(list[1].toObject()["time"].toString(), "2026-03-30 06:15:00");
        QCOMPARE(list[1].toObject()["channel"].toInt(), 2);

        const HttpAnswer week = Call(service.Port(), "GET", "/api/week?from=2026-03-23");
        QCOMPARE(week.status, 200);
        // Channel 1 is on once on each of the seven days and channel 2 once, on Monday, which
        // makes eight intervals. The drawing below must show the same number of bars.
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
        // Two switchings from Sunday 18:00 on, after channel 1 has gone off for that day, each as
        // "time channel". These are the two a holiday on Monday has to replace.
        const auto next = [this] {
            const HttpAnswer answer = Call(service.Port(), "GET", "/api/next?n=2&from=2026-03-29%2018:00:00");
            QStringList lines;
            for (const QJsonValue &s : JsonOf(answer)["switchings"].toArray())
                lines << QStringLiteral("%1 %2").arg(s["time"].toString()).arg(s["channel"].toInt());
            return lines;
        };
        QCOMPARE(next(), QStringList({ "2026-03-30 06:15:00 2", "2026-03-30 07:00:00 2" }));
        // The words are the first day, the last day and the channel the holiday is for. The
        // service keeps the result in Switch.tim.json next to the clock's file, and the next
        // look-ahead already takes it into account.
        HttpAnswer answer = Call(service.Port(), "POST", "/api/extras", { Changing },
            R"({"args": ["holiday", "2026-03-30", "2026-03-30", "2"]})");
        QCOMPARE(answer.status, 200);
        QCOMPARE(JsonOf(answer)["items"].toArray().size(), 1);
        QVERIFY(QFile::exists(service.Path("Switch.tim.json")));
        // With channel 2 silent on Monday, the first two switchings are channel 1's on and off of
        // the same day, which shows that the holiday leaves other channels alone.
        QCOMPARE(next(), QStringList({ "2026-03-30 08:00:00 1", "2026-03-30 17:00:00 1" }));

        // There is no channel 9, and the error has to name the value that was wrong. The request
        // after it sends the words as one text; it is refused, as the service does not split a
        // line into words.
        answer
            = Call(service.Port(), "POST", "/api/extras", { Changing }, R"({"args": ["random", "9", "5"]})");
        QCOMPARE(answer.status, 400);
        QVERIFY2(JsonOf(answer)["error"].toString().contains("9"), answer.body.constData());
        QCOMPARE(
            Call(service.Port(), "POST", "/api/extras", { Changing }, R"({"args": "random 1 5"})").status,
            400);

        // The listing gives each item the words that remove it, and they go back exactly as they
        // came. The page can therefore undo an item without knowing how the command for its kind
        // is built.
        const QJsonArray remove
            = JsonOf(Call(service.Port(), "GET", "/api/extras"))["items"][0]["remove"].toArray();
        answer = Call(service.Port(), "POST", "/api/extras", { Changing },
            QJsonDocument(QJsonObject { { "args", remove } }).toJson());
        QCOMPARE(answer.status, 200);
        QCOMPARE(JsonOf(answer)["items"].toArray().size(), 0);
        // The schedule is back to what it was, and the cases after this one build on that.
        QCOMPARE(next(), QStringList({ "2026-03-30 06:15:00 2", "2026-03-30 07:00:00 2" }));
    }

    // The points of the clock's own file, changed by the page in the words
    // of `zrl8 points`: the file, the listing and the look-ahead follow, and
    // clearing the point leaves the file as it was, byte for byte.
    void pointsFromThePage()
    {
        // The number in front is the count of points per channel the table has room for, not how
        // many are set: it stays 1 below when a third point is added, since that goes to another
        // channel.
        const auto points = [this] {
            QStringList lines;
            const QJsonObject json = JsonOf(Call(service.Port(), "GET", "/api/points"));
            for (const QJsonValue &p : json["points"].toArray())
                lines << QStringLiteral("%1 %2 %3 - %4")
                             .arg(p["channel"].toInt())
                             .arg(p["index"].toInt())
                             .arg(p["on"].toString(), p["off"].toString());
            return QStringLiteral("%1: ").arg(json["count"].toInt()) + lines.join(QStringLiteral(", "));
        };
        // Saturday 28 March, 09:30, lies between channel 1's on at 08:00 and its off at 17:00. The
        // next switching is that off, unless a point for Saturday at 10:00 comes before it, as the
        // one added below does.
        const auto firstNext = [this] {
            const QJsonObject s = JsonOf(
                Call(service.Port(), "GET", "/api/next?n=1&from=2026-03-28%2009:30:00"))["switchings"][0]
                                      .toObject();
            return QStringLiteral("%1 %2").arg(s["time"].toString()).arg(s["channel"].toInt());
        };
        QCOMPARE(points(), QStringLiteral("1: 1 1 08:00:00 - 17:00:00, 2 1 mon 06:15:00 - mon 07:00:00"));
        QCOMPARE(firstNext(), QStringLiteral("2026-03-28 17:00:00 1"));

        const HttpAnswer added = Call(service.Port(), "POST", "/api/points", { Changing },
            R"({"args": ["add", "3", "--on", "sat 10:00:00", "--off", "sat 11:00:00"]})");
        QCOMPARE(added.status, 200);
        QCOMPARE(JsonOf(added)["points"].toArray().size(), 3);
        QCOMPARE(points(),
            QStringLiteral(
                "1: 1 1 08:00:00 - 17:00:00, 2 1 mon 06:15:00 - mon 07:00:00, 3 1 sat 10:00:00 - sat "
                "11:00:00"));
        // The file itself is decoded to see that the change was saved and not just answered.
        // Channel 3 has index 2, and day 7 is Saturday.
        QCOMPARE(DecodeSwitchTim(ReadFile(service.Path("Switch.tim"))).Channels[2][0],
            Point({ 0, 7, 10, 0, 0, 0, 7, 11, 0, 0 }));
        // The listing shows the new point at once, while the look-ahead may take a little longer
        // to follow the changed file. The request is repeated until it does, for up to ten
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(firstNext(), QStringLiteral("2026-03-28 10:00:00 3"), 10000);

        QCOMPARE(Call(service.Port(), "POST", "/api/points", { Changing }, R"({"args": ["clear", "3", "1"]})")
                     .status,
            200);
        // Comparing bytes and not points shows that adding and clearing leaves no trace in unused
        // parts of the file. pointsRefused() then compares with the same image and needs this to
        // have worked.
        QCOMPARE(ReadFile(service.Path("Switch.tim")), ScheduleImage());
        QTRY_COMPARE_WITH_TIMEOUT(firstNext(), QStringLiteral("2026-03-28 17:00:00 1"), 10000);
    }

    void pointsRefused_data()
    {
        // The error texts are part of what is tested, since the page shows them to the user as
        // they are. The first three rows use a change that would be valid, so that the refusal can
        // only come from the header, the origin or the method.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        const QByteArray add = R"({"args": ["add", "1", "--on", "10:00:00", "--off", "11:00:00"]})";
        QTest::newRow("without X-Requested-By")
            << QByteArray("POST") << QList<QByteArray>() << add << 403 << "X-Requested-By";
        QTest::newRow("from another site")
            << QByteArray("POST") << QList<QByteArray> { Changing, "Origin: http://evil.example" } << add
            << 403 << "another site";
        QTest::newRow("PUT") << QByteArray("PUT") << QList<QByteArray> { Changing } << add << 405
                             << "method not allowed";
        QTest::newRow("a line, not words")
            << QByteArray("POST") << QList<QByteArray> { Changing } << QByteArray(R"({"args": "clear 1 1"})")
            << 400 << "the body must be {\"args\": [...]}";
        // Numbers are not turned into words: 1 is refused where "1" is meant.
        QTest::newRow("a number for a word")
            << QByteArray("POST") << QList<QByteArray> { Changing }
            << QByteArray(R"({"args": ["clear", 1, 1]})") << 400 << "the body must be";
        QTest::newRow("wrong time") << QByteArray("POST") << QList<QByteArray> { Changing }
                                    << QByteArray(
                                           R"({"args": ["set", "1", "1", "--on", "8", "--off", "9:00"]})")
                                    << 400 << "--on '8' is no time [MONTH] [DAY] HH:MM:SS";
        // The table has room for one point per channel, so clearing point 2 has nothing to act on,
        // and the message gives the number there is.
        QTest::newRow("no such point") << QByteArray("POST") << QList<QByteArray> { Changing }
                                       << QByteArray(R"({"args": ["clear", "1", "2"]})") << 400
                                       << "there is no point 2: the table has 1 per channel";
        // A path in first place is read as the name of a change and refused as unknown. The page
        // can therefore change the clock's own file and no other on the computer.
        QTest::newRow("a file of its own") << QByteArray("POST") << QList<QByteArray> { Changing }
                                           << QByteArray(R"({"args": ["/tmp/x.tim", "clear", "1", "1"]})")
                                           << 400 << "unknown change '/tmp/x.tim'";
    }

    // A refused change leaves the file and the listing as they were.
    void pointsRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const HttpAnswer answer = Call(service.Port(), method, "/api/points", headers, body);
        QCOMPARE(answer.status, status);
        QVERIFY2(JsonOf(answer)["error"].toString().contains(error), answer.body.constData());
        QCOMPARE(ReadFile(service.Path("Switch.tim")), ScheduleImage());
    }

    void pushReachesAnOpenStream()
    {
        QTcpSocket stream;
        stream.connectToHost("127.0.0.1", service.Port());
        QVERIFY(stream.waitForConnected(5000));
        stream.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray seen;
        // A new stream gets the current state without any change happening. Waiting for it also
        // makes sure that the service has taken the stream in before the switching below, whose
        // event would otherwise be missed. The bytes are collected, since an event may come in
        // pieces.
        QTRY_VERIFY((seen += stream.readAll()).contains("event: state"));
        QVERIFY(seen.contains("text/event-stream"));
        QCOMPARE(Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"on\":true}").status, 200);
        QTRY_VERIFY((seen += stream.readAll()).contains("\"source\":\"web\""));
        // Checked without waiting, so the list of channels has to arrive no later than the source
        // in the same event.
        QVERIFY(seen.contains("\"on\":[8]"));
        // A hold with an end on a channel that is on already switches nothing, but shows.
        seen.clear();
        QCOMPARE(
            Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"on\":true,\"for\":60}").status,
            200);
        QTRY_VERIFY((seen += stream.readAll()).contains("\"until\""));
        QCOMPARE(
            Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"name\":\"Gate\"}").status, 200);
        QTRY_VERIFY((seen += stream.readAll()).contains("\"Gate\""));
        // The default name and the off state are put back for the cases that follow, as channel 8
        // belongs to the shared service.
        QCOMPARE(
            Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"name\":\"\"}").status, 200);
        QCOMPARE(Call(service.Port(), "POST", "/api/channels/8", { Changing }, "{\"on\":false}").status, 200);
        const HttpAnswer log = Call(service.Port(), "GET", "/api/log");
        // Switching channel 8 on and off made at least two entries. Other cases have added theirs,
        // so the exact number is left open.
        QVERIFY(JsonOf(log)["log"].toArray().size() >= 2);
    }

    // The switchings outlive the service, and the page reads them back a page at a time.
    void historyAcrossARestart()
    {
        // A service of its own, because it has to be stopped and started again. Both runs use the
        // same folder, and the history in it is what the second run reads. The port may differ
        // after the restart, so it is asked for anew with each request.
        WebService own;
        QVERIFY2(own.Start({ "--http", "127.0.0.1:0" }), own.Stderr().constData());
        for (const int pattern : { 1, 2, 3 })
            QCOMPARE(Call(own.Port(), "POST", "/api/pattern", { Changing },
                         "{\"pattern\":" + QByteArray::number(pattern) + "}")
                         .status,
                200);
        own.Stop();
        QVERIFY(QFile::exists(own.Path("state/zrl8/history.log")));
        QVERIFY2(own.Start({ "--http", "127.0.0.1:0" }), own.Stderr().constData());
        const QJsonObject all = JsonOf(Call(own.Port(), "GET", "/api/log"));
        const QJsonArray log = all["log"].toArray();
        // Besides the three patterns the log may hold writes of the service's own, so three is the
        // least. The entries run from oldest to newest, which makes the last one pattern 3.
        QVERIFY(log.size() >= 3);
        QCOMPARE(all["more"].toBool(), false);
        QCOMPARE(log.last().toObject()["pattern"].toInt(), 3);
        QCOMPARE(log.last().toObject()["source"].toString(), "web");
        // An entry names the channels that changed, not those that are on. From pattern 2 (channel
        // 2) to pattern 3 (channels 1 and 2) just channel 1 goes on and none goes off.
        QCOMPARE(log.last().toObject()["on"].toArray(), QJsonArray({ 1 }));
        QCOMPARE(log.last().toObject()["off"].toArray(), QJsonArray({}));

        // The newest one, then the one before it.
        const QJsonObject newest = JsonOf(Call(own.Port(), "GET", "/api/log?n=1"));
        QCOMPARE(newest["log"].toArray().size(), 1);
        QCOMPARE(newest["more"].toBool(), true);
        const QString time = newest["log"][0]["time"].toString();
        // The time of the oldest entry shown is the mark for the next page, and the entry with
        // that time is not sent again. It contains a space, so it has to be encoded for the
        // address.
        const QJsonObject older
            = JsonOf(Call(own.Port(), "GET", "/api/log?n=1&before=" + QUrl::toPercentEncoding(time)));
        QCOMPARE(older["log"].toArray().size(), 1);
        // Comparing the times as text works because they have a fixed width and run from year to
        // millisecond.
        QVERIFY(older["log"][0]["time"].toString() < time);
        // The switching before pattern 3 was pattern 2, so nothing is skipped between the pages.
        QCOMPARE(older["log"][0]["pattern"].toInt(), 2);
    }

    void logParameters_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("status");

        // The number of entries may be 1 to 1000. An empty value is an error and not the default,
        // and a time must be complete, with its milliseconds, in the form the log itself uses; a
        // day that does not exist, such as 30 February, is refused.
        QTest::newRow("none") << QByteArray() << 200;
        QTest::newRow("n at most") << QByteArray("?n=1000") << 200;
        QTest::newRow("before a time") << QByteArray("?before=2026-12-18%2007:02:00.123") << 200;
        QTest::newRow("n zero") << QByteArray("?n=0") << 400;
        QTest::newRow("n too many") << QByteArray("?n=1001") << 400;
        QTest::newRow("n a word") << QByteArray("?n=ten") << 400;
        QTest::newRow("n empty") << QByteArray("?n=") << 400;
        QTest::newRow("before without its milliseconds")
            << QByteArray("?before=2026-12-18%2007:02:00") << 400;
        QTest::newRow("before no such day") << QByteArray("?before=2026-02-30%2007:02:00.000") << 400;
        QTest::newRow("before a word") << QByteArray("?before=now") << 400;
    }

    void logParameters()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, status);
        const HttpAnswer answer = Call(service.Port(), "GET", "/api/log" + query);
        QCOMPARE(answer.status, status);
        // Success and refusal can be told apart by the body alone: it has either the entries or
        // the reason.
        QVERIFY(JsonOf(answer).contains(status == 200 ? "log" : "error"));
    }

    // The page's sun is the one `zrl8 sun` prints for the clock's file.
    void sunOfToday()
    {
        // The place is kept with the schedule's extras, and the shared service must stay without
        // one. Until a place is set there is no sun to calculate, so the first request gets 404.
        WebService own;
        QVERIFY(WriteFile(own.Path("Switch.tim"), ScheduleImage()));
        QVERIFY2(own.Start({ "--http", "127.0.0.1:0", "--clock" }), own.Stderr().constData());
        QCOMPARE(Call(own.Port(), "GET", "/api/sun").status, 404);
        QCOMPARE(
            Call(own.Port(), "POST", "/api/extras", { Changing }, R"({"args":["location","52.52","13.40"]})")
                .status,
            200);
        const HttpAnswer answer = Call(own.Port(), "GET", "/api/sun");
        QCOMPARE(answer.status, 200);
        // The command runs on the same file as the service and finds the place that was just saved
        // next to it. Both answers therefore rest on the same data.
        const ProgramRun verb = RunProgram(own.Path(""), { "sun", own.Path("Switch.tim") });
        QCOMPARE(verb.code, 0);
        QStringList lines;
        // An event that does not happen on a day has no time in the JSON, while the command prints
        // "none" for it. The same word is used here so that the lines can be compared.
        for (const QJsonValue &event : JsonOf(answer)["events"].toArray())
            lines << QStringLiteral("%1 %2").arg(
                event["event"].toString(), event["time"].isNull() ? "none" : event["time"].toString());
        QStringList printed;
        // The command lines its output up in columns; simplified() reduces the padding to single
        // spaces, as in the lines built from the JSON.
        for (const QString &line : verb.out.split('\n', Qt::SkipEmptyParts))
            printed << line.simplified();
        QCOMPARE(lines, printed);
        QCOMPARE(JsonOf(answer)["date"].toString(), QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(Call(service.Port(), "POST", "/api/sun", { Changing }).status, 405);
    }

    void programs()
    {
        const auto step = [](int pattern, int ms) {
            ProgramStep s;
            s.Pattern = static_cast<std::uint8_t>(pattern);
            s.Milliseconds = static_cast<std::uint16_t>(ms);
            return s;
        };
        // The steps use channels 5 and 6, and the long program below uses channel 7. The schedule
        // has no points for these, so what shows on them comes from a program.
        QVERIFY(WriteFile(service.Path("blink.abl"), EncodeAbl({ step(0x10, 300), step(0x20, 300) })));
        ProgramStep hour;
        hour.Pattern = 0x40;
        hour.Hours = 1;
        QVERIFY(WriteFile(service.Path("long.abl"), EncodeAbl({ hour })));

        const HttpAnswer list = Call(service.Port(), "GET", "/api/programs");
        QCOMPARE(
            JsonOf(list)["programs"].toArray().toVariantList(), QVariantList({ "blink.abl", "long.abl" }));
        // A file name is looked up among the programs and not followed as a path. Switch.tim
        // exists one way or the other, but a name that leads out of the folder is answered like
        // one that does not exist.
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
            // The mask 0x70 keeps bits 4 to 6, which are channels 5 to 7. Channel 1 may be
            // switched by the clock at the same time and would otherwise make the values depend on
            // the time of day.
            QList<int> values;
            for (const QByteArray &line : service.Trace().mid(from).split('\n')) {
                if (line.contains(" 0x378 "))
                    values << (line.right(2).toInt(nullptr, 16) & 0x70);
            }
            return values;
        };
        // Remembering the size of the trace limits the check to writes made after this point.
        qsizetype from = service.Trace().size();
        QCOMPARE(Call(service.Port(), "POST", "/api/program/play", { Changing }, "{\"file\":\"blink.abl\"}")
                     .status,
            200);
        // A step lasts 300 milliseconds and may be over before the test looks. Searching the list
        // of writes, and not the latest value, finds it all the same.
        QTRY_VERIFY(shown(from).contains(0x10));
        QTRY_VERIFY(shown(from).contains(0x20));
        QTRY_COMPARE(JsonOf(Call(service.Port(), "GET", "/api/program"))["state"].toString(), "stopped");
        // When the program ends, its channels return to the schedule, which has them off.
        QCOMPARE(shown(from).last(), 0);
        const QJsonArray log = JsonOf(Call(service.Port(), "GET", "/api/log"))["log"].toArray();
        QCOMPARE(log.last().toObject()["source"].toString(), "program");

        // Repeated, paused, stopped.
        from = service.Trace().size();
        QCOMPARE(Call(service.Port(), "POST", "/api/program/play", { Changing },
                     "{\"file\":\"long.abl\",\"repeat\":true}")
                     .status,
            200);
        // The list is empty until the first write arrives, so it is checked before its last value
        // is taken. The step lasts an hour, which keeps the program in a known place for the
        // checks that follow.
        QTRY_VERIFY(!shown(from).isEmpty() && shown(from).last() == 0x40);
        QJsonObject run = JsonOf(Call(service.Port(), "GET", "/api/program"));
        QCOMPARE(run["state"].toString(), "playing");
        QCOMPARE(run["step"].toInt(), 1);
        // An hour is 3'600'000 ms; asking for more than 3'000'000 allows ten minutes of delay and
        // still shows that the time is given in milliseconds for the whole step.
        QVERIFY(run["left_ms"].toInteger() > 3'000'000);
        QCOMPARE(JsonOf(Call(service.Port(), "POST", "/api/program/pause", { Changing }))["state"].toString(),
            "paused");
        QCOMPARE(JsonOf(Call(service.Port(), "POST", "/api/program/stop", { Changing }))["state"].toString(),
            "stopped");
        QTRY_COMPARE(shown(from).last(), 0);
        // With nothing playing there is nothing to pause. That is a conflict with the present
        // state, 409, and not a bad request.
        QCOMPARE(Call(service.Port(), "POST", "/api/program/pause", { Changing }).status, 409);
    }

    // The list holds only what plays, and no answer names the folders the
    // service keeps its files in.
    void programsListOnlyWhatPlaysAndErrorsNoFolder()
    {
        // The folder gets one good program and several files that end in .abl but cannot be
        // played: an empty one, one without steps, plain text, one that is too large and a link
        // that leads elsewhere.
        WebService hidden;
        const QDir folder(hidden.Path("programs"));
        QVERIFY(folder.mkpath("."));
        ProgramStep step;
        step.Pattern = 1;
        step.Seconds = 1;
        QVERIFY(WriteFile(folder.filePath("good.abl"), EncodeAbl({ step })));
        QVERIFY(WriteFile(folder.filePath("empty.abl"), {}));
        QVERIFY(WriteFile(folder.filePath("nosteps.abl"), EncodeAbl({})));
        QVERIFY(WriteFile(folder.filePath("text.abl"), "not a program at all"));
        QVERIFY(WriteFile(folder.filePath("huge.abl"), EncodeAbl({ step })));
        // The file begins with a valid step and is then stretched to one byte more than the limit.
        QVERIFY(QFile(folder.filePath("huge.abl")).resize(static_cast<qint64>(AblMaxFileSize) + 1));
        QVERIFY(QFile::link("/etc/passwd", folder.filePath("passwd.abl")));
        // Links as such are allowed: this one stays inside the folder and is listed under its own
        // name, while the one to a file outside is left out.
        QVERIFY(QFile::link(folder.filePath("good.abl"), folder.filePath("same.abl")));
        const QString clock = hidden.Path("Switch.tim");
        QVERIFY(WriteFile(clock, ScheduleImage()));
        QVERIFY(hidden.Start({ "--http", "127.0.0.1:0", "--clock", clock, "--programs", folder.path() }));

        const HttpAnswer list = Call(hidden.Port(), "GET", "/api/programs");
        QCOMPARE(
            JsonOf(list)["programs"].toArray().toVariantList(), QVariantList({ "good.abl", "same.abl" }));
        // The programs' folder lies below the clock's, so looking for this one path in the answers
        // covers both.
        const QByteArray where = QFileInfo(clock).absolutePath().toUtf8();
        for (const char *name : { "passwd.abl", "huge.abl", "none.abl" }) {
            const HttpAnswer play = Call(hidden.Port(), "POST", "/api/program/play", { Changing },
                QByteArray("{\"file\":\"") + name + "\"}");
            QCOMPARE(play.status, 404);
            // The error has to repeat the name that was asked for, so that the user knows what is
            // missing, but without the folder in front of it.
            QVERIFY2(JsonOf(play)["error"].toString().contains(name), play.body.constData());
            QVERIFY2(!play.body.contains(where), play.body.constData());
        }
        // The file disappears while the service is running. The look-ahead then answers 404 and
        // names the file without saying where it was looked for.
        QVERIFY(QFile::remove(clock));
        const HttpAnswer next = Call(hidden.Port(), "GET", "/api/next");
        QCOMPARE(next.status, 404);
        QVERIFY2(JsonOf(next)["error"].toString().contains("Switch.tim"), next.body.constData());
        QVERIFY2(!next.body.contains(where), next.body.constData());
    }

    // The page counts a step's time down from what the push says: a new
    // stream hears of the run at once, and each step comes with its time left.
    void pushedProgramEventsCarryTheTimeLeft()
    {
        ProgramStep hour;
        hour.Pattern = 0x40;
        hour.Hours = 1;
        // The program has two steps of an hour, so the first is still running however slow the
        // test is.
        QVERIFY(WriteFile(service.Path("hour.abl"), EncodeAbl({ hour, hour })));
        QTcpSocket stream;
        stream.connectToHost("127.0.0.1", service.Port());
        QVERIFY(stream.waitForConnected(5000));
        stream.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray received;
        // Goes through all that was received so far and returns the program events in it. An event
        // ends with an empty line; one that has not fully arrived is left for the next call. The
        // HTTP headers end their lines with a carriage return as well, so they stay joined to the
        // first event, which is therefore not counted and must not be a program event.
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
        // The stream tells of the program as soon as it opens, even though none is playing, so a
        // page needs no separate request for it.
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
        // An event may come without a time left, such as the one for the stopped state. Where the
        // time is given it must be close to the full hour, from the first event of the step on.
        for (const QJsonObject &run : programs()) {
            if (run.contains("left_ms"))
                QVERIFY2(run["left_ms"].toInteger() > 3'000'000, QJsonDocument(run).toJson().constData());
        }
        QVERIFY(programs().last().contains("left_ms"));
        QCOMPARE(Call(service.Port(), "POST", "/api/program/stop", { Changing }).status, 200);
    }

    // A page that stops reading is not buffered without end: its stream is
    // closed, and the page that reads goes on hearing every change.
    void aStreamThatFallsBehindIsClosed()
    {
        // Its socket takes in a kilobyte, the kernel some more, then the service has to hold it.
        const auto stalled = ConnectFrom("127.0.0.3", service.Port());
        // With a small buffer, and no one taking data out of it, the connection fills up until the
        // service has to keep the events itself. The separate address makes it possible to
        // recognise this stream in the service's messages.
        stalled->setReadBufferSize(1024);
        stalled->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(stalled->waitForBytesWritten(5000));
        QTcpSocket reading;
        reading.connectToHost("127.0.0.1", service.Port());
        QVERIFY(reading.waitForConnected(5000));
        reading.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray seen;
        QTRY_VERIFY((seen += reading.readAll()).contains("event: state"));

        // One connection carries all the changes. Opening a new one for thousands of requests
        // would be slow.
        QTcpSocket changer;
        changer.connectToHost("127.0.0.1", service.Port());
        QVERIFY(changer.waitForConnected(5000));
        const auto fellBehind = [this] { return service.Stderr().contains("127.0.0.3 fell 256 KiB behind"); };
        // The service's messages are looked at once in a hundred rounds, and the loop gives up
        // after 20,000. If the stream has not been closed by then, the check below the loop fails.
        for (int i = 0; i < 20'000 && (i % 100 != 0 || !fellBehind()); ++i) {
            // Alternating between 16 and 0 makes each request a real change of channel 5, so that
            // there is an event to push every time.
            const QByteArray body = i % 2 ? "{\"pattern\":0}" : "{\"pattern\":16}";
            changer.write("POST /api/pattern HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Requested-By: zrl8\r\n"
                          "Content-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            QCOMPARE(ReadAnswer(changer).status, 200);
            // The open streams get their turn here, and the data of the reading one is taken out
            // and dropped. Without this the good reader would fall behind as well and be closed
            // with the other.
            QCoreApplication::processEvents();
            reading.readAll();
        }
        QVERIFY(fellBehind());
        // The stream ends once what the kernel still holds for it is read.
        stalled->setReadBufferSize(0);
        // A size of 0 lifts the limit on the buffer. The socket learns of the closing after it has
        // taken in what was still on its way, so each try reads first and then looks at the state.
        QTRY_VERIFY_WITH_TIMEOUT(
            (stalled->readAll(), stalled->state() == QAbstractSocket::UnconnectedState), 20'000);

        QCOMPARE(Call(service.Port(), "POST", "/api/pattern", { Changing }, "{\"pattern\":4}").status, 200);
        seen.clear();
        // The comma after the 4 makes sure that the whole number was matched.
        QTRY_VERIFY((seen += reading.readAll()).contains("\"pattern\":4,"));
        QCOMPARE(reading.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(Call(service.Port(), "POST", "/api/pattern", { Changing }, "{\"pattern\":0}").status, 200);
    }

    // The pause shows in the state, is kept in the state file for a
    // restart, and a resume ends it there too.
    void pauseAndResume()
    {
        const quint16 port = service.Port();
        const HttpAnswer paused
            = Call(port, "POST", "/api/clock/pause", { Changing }, "{\"for\":3600,\"off\":true}");
        QCOMPARE(paused.status, 200);
        const QJsonObject clock = JsonOf(paused)["clock"].toObject();
        QCOMPARE(clock["paused"], QJsonValue(true));
        QCOMPARE(clock["off"], QJsonValue(true));
        // A time such as "2026-03-29 12:00:00" has 19 characters, so a date with its time is given
        // and no milliseconds.
        QCOMPARE(clock["until"].toString().size(), 19);
        QFile kept(service.Path("state/zrl8/state.json"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The state file has to contain the same end as the answer by the time the answer arrives,
        // since a restart may come right after it.
        QCOMPARE(QJsonDocument::fromJson(kept.readAll())["pause"]["until"], clock["until"]);
        kept.close();

        const HttpAnswer resumed = Call(port, "POST", "/api/clock/resume", { Changing }, {});
        QCOMPARE(resumed.status, 200);
        // The whole object is compared, so the end of the pause and its "off" must be gone and not
        // just be set to something empty.
        QCOMPARE(JsonOf(resumed)["clock"].toObject(),
            (QJsonObject { { "running", true }, { "file", "Switch.tim" }, { "paused", false } }));
        // The file was closed and is opened again, so that the content after the resume is read
        // and not what an earlier handle still had.
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(!QJsonDocument::fromJson(kept.readAll()).object().contains("pause"));
    }

    void boundsHold()
    {
        // Headers that never end: closed, not read for ever.
        {
            QTcpSocket socket;
            socket.connectToHost("127.0.0.1", service.Port());
            QVERIFY(socket.waitForConnected(5000));
            socket.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
            // Up to 100 lines of about a kilobyte are offered, roughly 100 KB of headers. The loop
            // ends as soon as the service closes the connection; the short wait for an answer
            // gives the socket the chance to notice.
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
            // The text contains a zero byte, so its length is taken from the array and not by
            // looking for the end; one is taken off for the terminator.
            socket.write(junk, sizeof junk - 1);
            const HttpAnswer answer = ReadAnswer(socket);
            // The service may close without a word, which ReadAnswer gives as status 0, or answer
            // with an error of the client's. A success or an error of the server's own is not
            // accepted.
            QVERIFY(answer.status == 0 || (answer.status >= 400 && answer.status < 500));
        }
        // At most 32 pages get pushes; the 33rd is told so. From two
        // addresses, as one may open no more than 16 connections.
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        // The two addresses take turns and reach 16 connections each, together the 32 streams.
        // Waiting for the first bytes of each makes sure that it has its place before the next one
        // asks.
        for (int i = 0; i < 32; ++i) {
            auto socket = ConnectFrom(i % 2 ? "127.0.0.4" : "127.0.0.5", service.Port());
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
            socket->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QTRY_VERIFY(socket->bytesAvailable() > 0 || socket->waitForReadyRead(10));
            streams.push_back(std::move(socket));
        }
        const HttpAnswer full = Call(service.Port(), "GET", "/api/events");
        QCOMPARE(full.status, 503);
        QVERIFY(HeaderOf(full, "Retry-After").toInt() > 0);
        streams.pop_back();
        // Asking whether the stream is there takes no place.
        QTRY_COMPARE(Call(service.Port(), "HEAD", "/api/events").status, 200);
        // This connection is kept open while the next stream starts. If a HEAD took up a place,
        // the stream would be the 33rd and be refused.
        QTcpSocket head;
        head.connectToHost("127.0.0.1", service.Port());
        QVERIFY(head.waitForConnected(5000));
        head.write("HEAD /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QCOMPARE(ReadAnswer(head).status, 200);
        auto last = std::make_unique<QTcpSocket>();
        last->connectToHost("127.0.0.1", service.Port());
        QVERIFY(last->waitForConnected(5000));
        last->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray opened;
        QTRY_VERIFY((opened += last->readAll()).contains("event: state"));
        streams.push_back(std::move(last));
        // The new stream has filled the place that became free, so the count is back at 32 and the
        // next one is turned away.
        QCOMPARE(Call(service.Port(), "GET", "/api/events").status, 503);
        streams.pop_back();
        QTRY_COMPARE(Call(service.Port(), "GET", "/api/state").status, 200);
        // The service is still there for everybody else.
        QCOMPARE(service.Process().state(), QProcess::Running);
    }

    // One host opens connections and sends nothing, or never starts its
    // TLS handshake: it gets a few places, and everybody else is served.
    void oneAddressCannotCrowdOthersOut_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("TLS") << true;
    }

    void oneAddressCannotCrowdOthersOut()
    {
        QFETCH(bool, tls);
        // A service of its own, since the test uses up connections. With TLS the idle ones never
        // begin the handshake, so the limit has to count them before any encryption is agreed.
        WebService target;
        QList<QSslCertificate> ca;
        QStringList args { "--http", "127.0.0.1:0" };
        if (tls) {
            ca = MakeCertificate(target);
            QVERIFY(!ca.isEmpty());
            args += TlsArguments(target);
        }
        QVERIFY(target.Start(args));

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 16; ++i) {
            idle.push_back(ConnectFrom("127.0.0.2", target.Port()));
            QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
        }
        // The 17th connection from one address is accepted by the system and then closed by the
        // service, which is why it is the later state that is awaited.
        const auto extra = ConnectFrom("127.0.0.2", target.Port());
        QTRY_COMPARE(extra->state(), QAbstractSocket::UnconnectedState);
        // Closed for being one too many, not for its time.
        for (const auto &socket : idle)
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);

        // The address goes on trying, up to 128 attempts in all. They must not use up what the
        // service has for other hosts.
        while (idle.size() < 128)
            idle.push_back(ConnectFrom("127.0.0.2", target.Port()));
        for (int i = 0; i < 20; ++i)
            QCOMPARE(Call(target.Port(), "GET", "/api/state", {}, {}, ca).status, 200);
    }

    // nc and shell scripts read until the connection closes; a body sent in
    // chunks is read, one in a coding the service does not know is refused.
    void answersThenCloses_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closes");
        const QByteArray post = "POST /api/pattern HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Requested-By: zrl8\r\n";
        QTest::newRow("HTTP/1.0") << QByteArray("GET /api/state HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n") << 200
                                  << true;
        QTest::newRow("Connection: close")
            << QByteArray("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n") << 200
            << true;
        QTest::newRow("close among other options")
            << QByteArray("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nconnection: TE, Close\r\n\r\n")
            << 200 << true;
        QTest::newRow("HTTP/1.1 stays open")
            << QByteArray("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 200 << false;
        // The sizes are hexadecimal counts of the bytes that follow: 5 for {"pat and 8 for
        // tern":0}, and 0 ends the body. The split goes through a word, so the pieces have to be
        // joined before the JSON is read.
        QTest::newRow("a chunked body")
            << post + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"pat\r\n8\r\ntern\":0}\r\n0\r\n\r\n"
            << 200 << false;
        // d is 13, the length of {"pattern":0}. The chunks decide where the body ends; a length of
        // 3 would stop inside the JSON and give 400. With the two in conflict, the connection is
        // closed after the answer.
        QTest::newRow("chunks and a Content-Length") << post
                + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nd\r\n{\"pattern\":0}\r\n0\r\n\r\n"
                                                     << 200 << true;
        // The chunks could be read but not the gzip inside them, so the service asks for a body
        // with a length, 411, and closes, as it does not go on reading what follows.
        QTest::newRow("another coding") << post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"
                                        << 411 << true;
    }

    void answersThenCloses()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, closes);
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.Port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(request);
        QCOMPARE(ReadAnswer(socket).status, status);
        // A second request on the same connection: answered only when it stayed open.
        socket.write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // A closed connection gives no second answer, and that shows as status 0.
        QCOMPARE(ReadAnswer(socket).status, closes ? 0 : 200);
    }

    // A client that starts a request and never ends it.
    void aSlowClientIsDropped()
    {
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.Port());
        QVERIFY(socket.waitForConnected(5000));
        // The request line arrives, the empty line that would end the headers does not. The
        // service has to give up by itself within the 15 seconds allowed here.
        socket.write("GET /api/state HTTP/1.1\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 15'000);
    }

    void aNetworkAddressNeedsAPassword()
    {
        WebService open;
        // The start is expected to fail, and the shorter wait keeps the test from taking the full
        // time. The service ends by itself with code 2 and names the option that is missing.
        QVERIFY(!open.Start({ "--http", "0.0.0.0:0" }, 5000));
        QTRY_COMPARE(open.Process().state(), QProcess::NotRunning);
        QCOMPARE(open.Process().exitCode(), 2);
        QVERIFY(open.Stderr().contains("--http-password-file"));
    }

    void login()
    {
        WebService guarded;
        const QString file = guarded.Path("web.pw");
        // The file holds user and password on one line. The space belongs to the password, the
        // line end does not.
        QVERIFY(WriteFile(file, "anna:s3cret pass\n"));
        // Others may read the file, which leads to a warning but does not keep the service from
        // starting. The warning must not quote the password.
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

    // A host that guesses waits after a few tries, even with the right
    // password then; the owner elsewhere logs in at once. The log names the
    // guesser, never what it tried.
    void guessingWaits()
    {
        // A service of its own, because the failures are counted per address for as long as it
        // runs.
        WebService guarded;
        const QString file = guarded.Path("web.pw");
        QVERIFY(WriteFile(file, "anna:s3cret\n"));
        QVERIFY(guarded.Start({ "--http", "127.0.0.1:0", "--http-password-file", file }));
        const auto login = [](const QByteArray &scheme, const QByteArray &credentials) {
            return "Authorization: " + scheme + ' ' + credentials.toBase64();
        };
        const QByteArray wrong = login("Basic", "anna:hunter2");
        const QByteArray right = login("Basic", "anna:s3cret");
        // The guard lets five failures pass without a wait, so these five get a plain 401. The
        // fifth starts the first wait, of one second.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(GetFrom("127.0.0.2", guarded.Port(), "/api/state", wrong).status, 401);
        // The right password is refused during the wait. Otherwise the answer would still tell a
        // guesser which try was correct. The header gives whole seconds, at least 1, so that a
        // client does not come back at once.
        const HttpAnswer waits = GetFrom("127.0.0.2", guarded.Port(), "/api/state", right);
        QCOMPARE(waits.status, 429);
        QVERIFY(HeaderOf(waits, "Retry-After").toInt() >= 1);
        QCOMPARE(GetFrom("127.0.0.1", guarded.Port(), "/api/state", right).status, 200);
        // The name of the scheme may be written in small or capital letters, the credentials may
        // not change.
        QCOMPARE(
            GetFrom("127.0.0.1", guarded.Port(), "/api/state", login("basic", "anna:s3cret")).status, 200);
        QCOMPARE(
            GetFrom("127.0.0.1", guarded.Port(), "/api/state", login("BASIC", "anna:s3cret")).status, 200);

        QTRY_VERIFY(guarded.Stderr().contains("failed login from 127.0.0.2"));
        // The first failure is reported at once and the rest are gathered into a later line, so
        // the address appears once so far.
        QCOMPARE(guarded.Stderr().count("127.0.0.2"), 1);
        QVERIFY(!guarded.Stderr().contains("hunter2"));
        // The credentials are looked for in the form they were sent in as well, since base64 can
        // simply be turned back into the password.
        QVERIFY(!guarded.Stderr().contains(QByteArray("anna:hunter2").toBase64()));
    }

    void tlsOnly()
    {
        QVERIFY(StartSecure());
        WebService &secure = *secure_;
        const QList<QSslCertificate> &ca = ca_;
        QVERIFY(secure.Stderr().contains("https://127.0.0.1:"));

        const HttpAnswer state = Call(secure.Port(), "GET", "/api/state", {}, {}, ca);
        QCOMPARE(state.status, 200);
        // Strict-Transport-Security tells browsers to use HTTPS for this host from then on. It
        // belongs on errors too, and it is missing from the plain service, where it would have no
        // meaning.
        QVERIFY(HeaderOf(state, "Strict-Transport-Security").startsWith("max-age="));
        const HttpAnswer refused = Call(secure.Port(), "GET", "/api/nothing", {}, {}, ca);
        QCOMPARE(refused.status, 404);
        QVERIFY(HeaderOf(refused, "Strict-Transport-Security").startsWith("max-age="));
        QVERIFY(HeaderOf(Call(service.Port(), "GET", "/api/state"), "Strict-Transport-Security").isEmpty());
        {
            // The push stream is checked separately, as its headers come without a length and the
            // connection stays open. The search is limited to the part before the empty line, so
            // that text in an event cannot match.
            QSslSocket stream;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setCaCertificates(ca);
            stream.setSslConfiguration(config);
            stream.connectToHostEncrypted("127.0.0.1", secure.Port());
            QVERIFY(stream.waitForEncrypted(5000));
            stream.write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray seen;
            QTRY_VERIFY((seen += stream.readAll()).contains("event: state"));
            QVERIFY(seen.left(seen.indexOf("\r\n\r\n")).contains("\r\nStrict-Transport-Security: max-age="));
        }
        // No plain page of its own to come from.
        QCOMPARE(Call(secure.Port(), "POST", "/api/channels/2",
                     { Changing, "Origin: http://127.0.0.1:" + QByteArray::number(secure.Port()) },
                     "{\"on\":true}", ca)
                     .status,
            403);
        QCOMPARE(Call(secure.Port(), "POST", "/api/channels/2",
                     { Changing, "Origin: https://127.0.0.1:" + QByteArray::number(secure.Port()) },
                     "{\"on\":true}", ca)
                     .status,
            200);
        QTRY_VERIFY(secure.Trace().endsWith(" 0x378 0x02"));
        // Plain HTTP on the TLS port gets no answer.
        QCOMPARE(Call(secure.Port(), "GET", "/api/state").status, 0);
    }

    // What a client may speak: modern TLS with forward secrecy and
    // authenticated encryption, nothing older.
    void tlsSuites_data()
    {
        // Each row names what the openssl client offers and whether a connection should come
        // about. The refused ones lack forward secrecy, authenticated encryption or a recent
        // version, or use a key exchange the service does not offer.
        QTest::addColumn<QStringList>("client"); // openssl s_client's options
        QTest::addColumn<bool>("accepted");

        QTest::newRow("TLS 1.3") << QStringList { "-tls1_3" } << true;
        QTest::newRow("TLS 1.2, ECDHE and AES-GCM")
            << QStringList { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256" } << true;
        QTest::newRow("TLS 1.2, ECDHE and ChaCha20")
            << QStringList { "-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305" } << true;
        QTest::newRow("static RSA") << QStringList { "-tls1_2", "-cipher", "AES128-GCM-SHA256" } << false;
        QTest::newRow("CBC with SHA-1")
            << QStringList { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA" } << false;
        QTest::newRow("finite-field DHE")
            << QStringList { "-tls1_2", "-cipher", "DHE-RSA-AES128-GCM-SHA256" } << false;
        // The security level is lowered for the client, because current OpenSSL would not offer
        // TLS 1.1 by itself. The refusal then comes from the service and not from the client.
        QTest::newRow("TLS 1.1") << QStringList { "-tls1_1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0" }
                                 << false;
    }

    void tlsSuites()
    {
        QFETCH(QStringList, client);
        QFETCH(bool, accepted);
        QVERIFY(StartSecure());
        QProcess openssl;
        openssl.start("openssl",
            QStringList { "s_client", "-connect", QStringLiteral("127.0.0.1:%1").arg(secure_->Port()) }
                + client);
        // The client stays connected until its input ends. Closing the input right away lets it
        // finish after the handshake.
        openssl.closeWriteChannel();
        if (!openssl.waitForFinished(30'000))
            openssl.kill();
        openssl.waitForFinished(5000);
        // The client ends with 0 when the handshake succeeded. It does not insist on a known
        // issuer, so the test's own certificate does not count as a failure.
        QCOMPARE(openssl.exitCode() == 0, accepted);
    }

private:
    // A TLS service with a certificate of its own, started at the first need.
    bool StartSecure()
    {
        // tlsOnly() and tlsSuites() share one TLS service, and creating a certificate for each row
        // would take time. The member is set after a successful start, so a failed one is tried
        // again at the next call.
        if (secure_)
            return true;
        auto secure = std::make_unique<WebService>();
        // The certificate has to exist before the arguments are put together, since they name its
        // files in the service's folder.
        ca_ = MakeCertificate(*secure);
        if (ca_.isEmpty() || !secure->Start(QStringList { "--http", "127.0.0.1:0" } + TlsArguments(*secure)))
            return false;
        secure_ = std::move(secure);
        return true;
    }

    // Started in initTestCase() and used by most cases, so its port, files and log carry over from
    // one to the next.
    WebService service;
    // Empty until StartSecure() has succeeded; a test calls that first and then uses the pointer.
    std::unique_ptr<WebService> secure_;
    QList<QSslCertificate> ca_;
};

// The test runs without a display. The application object it creates provides the event loop that
// the sockets and the service's process need.
QTEST_GUILESS_MAIN(TestWebApi)
#include "tst_webapi.moc"
