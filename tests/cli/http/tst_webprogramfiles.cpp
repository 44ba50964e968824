// Programs written, read and deleted over the web API: the files the window
// opens, the names and bodies refused, the guards, and the largest program.

#include "SwTestHelpers.h"
#include "WebTestSupport.h"
#include "cli/http/WebProgramFiles.h"
#include "progflow/core/AblFormat.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A body that is not a JSON object gives an empty object, so a later look at "steps" reads 0 and
// one at "error" reads an empty text. The comparison then fails in the test itself.
QJsonObject JsonOf(const HttpAnswer &answer)
{
    return QJsonDocument::fromJson(answer.body).object();
}

// A file that cannot be opened reads as "(none)", so a missing file stays distinct from an empty
// one and shows up as such in a failed comparison.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A body of count steps, each pattern n % 256 for n ms.
QByteArray ManySteps(int count)
{
    // For a count of 2 this gives {"steps":[{"pattern":0,"ms":0},{"pattern":1,"ms":1}]}: the comma
    // goes before each step but the first. Patterns start again at 0 with step 256, so they stay
    // within 0 to 255 at any count.
    QByteArray body = "{\"steps\":[";
    for (int n = 0; n < count; ++n)
        body += (n > 0 ? ",{\"pattern\":" : "{\"pattern\":") + QByteArray::number(n % 256)
            + ",\"ms\":" + QByteArray::number(n) + '}';
    return body + "]}";
}

// A PUT of a large body, whose answer may take a while on a busy computer.
HttpAnswer PutLarge(quint16 port, const QByteArray &path, const QByteArray &body)
{
    // The request is written by hand on a plain socket, so that this call can wait up to 60
    // seconds for its answer. Without a connection within 5 seconds the answer is an empty one,
    // and the status check of the caller has to catch that.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    // Content-Length is taken from the body itself, since the server goes by it to know where the
    // request ends.
    socket.write("PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n"
        + Changing + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    return ReadAnswer(socket, 60'000);
}

} // namespace

// Starts the service once and sends it real HTTP requests, then checks both the answer and what
// lies in the programs folder afterwards. The tests share that service and its folder, so files
// left by one are still there for the next, and a program set playing must be stopped again by its
// own test. The login test starts a second service, since the login is given on the command line.
class TestWebProgramFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QtTest runs this before the other tests. The folder is made first because its path goes
        // to the service at the start. Port 0 lets the system choose a free port, which the tests
        // then ask for with service.Port().
        QVERIFY(QDir(service.Path("programs")).mkpath("."));
        QVERIFY2(service.Start({ "--http", "127.0.0.1:0", "--programs", service.Path("programs") }),
            service.Stderr().constData());
    }

    // What the page saves the window opens, and reads back the same: each
    // duration in the fields the window shows it in.
    void roundTrip()
    {
        // The four steps cover a duration split over two fields, the longest one, zero, and one of
        // more than an hour.
        const QByteArray body = "{\"steps\":[{\"pattern\":5,\"ms\":1500},{\"pattern\":255,\"ms\":"
            + QByteArray::number(LongestStepMs)
            + "},{\"pattern\":0,\"ms\":0},{\"pattern\":128,\"ms\":4500000}]}";
        // The name is percent-encoded UTF-8: %C3%BC is ü and %20 a space, so the file on disk must
        // be "Küche 2_b-c.abl". It also has an underscore and a hyphen, which a name may hold.
        const QByteArray path = "/api/programs/K%C3%BCche%202_b-c.abl";
        const HttpAnswer put = Call(service.Port(), "PUT", path, { Changing }, body);
        QCOMPARE(put.status, 200);
        QCOMPARE(JsonOf(put)["steps"].toInt(), 4);

        const QString file = service.Path(QStringLiteral("programs/Küche 2_b-c.abl"));
        // The last four fields are hours, minutes, seconds and milliseconds. 1500 ms becomes 1 s
        // and 500 ms, and 4500000 ms becomes 1 h and 15 min. The longest step fills all four with
        // 65535, beyond the usual 59 or 999, which comes to 239,923,700,535 ms and no longer fits
        // in 32 bits.
        const std::vector<ProgramStep> expected { { 5, 0, 0, 0, 1, 500 },
            { 255, 0, 65535, 65535, 65535, 65535 }, { 0, 0, 0, 0, 0, 0 }, { 128, 0, 1, 15, 0, 0 } };
        // The bytes are compared with the encoder's and the steps with what the reader makes of
        // them, so the file is checked from both sides.
        QCOMPARE(FileBytes(file), EncodeAbl(expected));
        QVERIFY(ReadAblFile(file).Steps == expected);

        const HttpAnswer get = Call(service.Port(), "GET", path);
        QCOMPARE(get.status, 200);
        // Compared as JSON objects, so spacing and the order of keys in the answer do not matter,
        // but each pattern and each total of milliseconds must come back exactly.
        QCOMPARE(JsonOf(get), QJsonDocument::fromJson(body).object());
        QVERIFY(JsonOf(Call(service.Port(), "GET", "/api/programs"))["programs"].toArray().contains(
            QStringLiteral("Küche 2_b-c.abl")));
        QVERIFY(service.Stderr().contains("Küche 2_b-c.abl saved (4 steps)"));

        // Saved again over itself.
        QCOMPARE(
            Call(service.Port(), "PUT", path, { Changing }, "{\"steps\":[{\"pattern\":1,\"ms\":10}]}").status,
            200);
        // The second program has one step where the first had four, so anything left over from the
        // longer file would show in this comparison.
        QCOMPARE(FileBytes(file), EncodeAbl({ { 1, 0, 0, 0, 0, 10 } }));
    }

    // Each row is one request with the status it must get and a piece of text its error must
    // contain. Rows that test the body use a valid name and the needed header, so that nothing
    // else can be the cause of the refusal.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        const QList<QByteArray> changing { Changing };
        const QByteArray good = "{\"steps\":[{\"pattern\":3,\"ms\":100}]}";
        // Puts a valid step before the one under test. The errors must therefore name step 2,
        // which shows that steps are counted from 1 and that a good first step does not let the
        // rest through.
        const auto step = [](const QByteArray &inside) {
            return "{\"steps\":[{\"pattern\":1,\"ms\":1}," + inside + "]}";
        };
        const QByteArray keep = "/api/programs/keep.abl";

        // %2F is an encoded slash. The refusal must name the slash, so the name is judged as
        // decoded, not as it stands in the address.
        QTest::newRow("a slash") << QByteArray("PUT") << QByteArray("/api/programs/sub%2Fkeep.abl")
                                 << changing << good << 400 << "slash";
        QTest::newRow("out of the folder") << QByteArray("PUT") << QByteArray("/api/programs/..%2Fkeep.abl")
                                           << changing << good << 400 << "slash";
        QTest::newRow("two dots") << QByteArray("DELETE") << QByteArray("/api/programs/a..abl") << changing
                                  << QByteArray() << 400 << "\"..\"";
        QTest::newRow("a hidden file")
            << QByteArray("PUT") << QByteArray("/api/programs/.keep.abl") << changing << good << 400 << "dot";
        QTest::newRow("not .abl") << QByteArray("PUT") << QByteArray("/api/programs/keep.tim") << changing
                                  << good << 400 << ".abl";
        // %3B decodes to a semicolon, which is neither a path separator nor a dot, so this row
        // reaches the rule on which characters a name may hold. It is a GET: names are checked for
        // reading too.
        QTest::newRow("a sign of its own") << QByteArray("GET") << QByteArray("/api/programs/a%3Bb.abl")
                                           << changing << QByteArray() << 400 << "letters";
        QTest::newRow("no name") << QByteArray("PUT") << QByteArray("/api/programs/") << changing << good
                                 << 400 << "name the program";
        // 300 letters and ".abl" make 304 bytes, over the limit of 255.
        QTest::newRow("a name too long")
            << QByteArray("PUT") << "/api/programs/" + QByteArray(300, 'a') + ".abl" << changing << good
            << 400 << "255 bytes";
        QTest::newRow("no JSON") << QByteArray("PUT") << keep << changing << QByteArray("{\"steps\":[") << 400
                                 << "no JSON";
        QTest::newRow("a list alone")
            << QByteArray("PUT") << keep << changing << QByteArray("[]") << 400 << "{\"steps\"";
        QTest::newRow("another key") << QByteArray("PUT") << keep << changing
                                     << QByteArray("{\"steps\":[{\"pattern\":1,\"ms\":1}],\"x\":1}") << 400
                                     << "unknown key \"x\"";
        QTest::newRow("no step") << QByteArray("PUT") << keep << changing << QByteArray("{\"steps\":[]}")
                                 << 400 << "at least one step";
        QTest::newRow("pattern 256") << QByteArray("PUT") << keep << changing
                                     << step("{\"pattern\":256,\"ms\":1}") << 400 << "step 2: \"pattern\"";
        QTest::newRow("pattern -1") << QByteArray("PUT") << keep << changing
                                    << step("{\"pattern\":-1,\"ms\":1}") << 400 << "step 2: \"pattern\"";
        // A fraction is refused, not rounded to 1 or 2, just as the text "5" in the next row is
        // not turned into a number.
        QTest::newRow("pattern 1.5") << QByteArray("PUT") << keep << changing
                                     << step("{\"pattern\":1.5,\"ms\":1}") << 400 << "step 2: \"pattern\"";
        QTest::newRow("pattern as text")
            << QByteArray("PUT") << keep << changing << step("{\"pattern\":\"5\",\"ms\":1}") << 400
            << "step 2: \"pattern\"";
        QTest::newRow("ms below 0") << QByteArray("PUT") << keep << changing
                                    << step("{\"pattern\":1,\"ms\":-1}") << 400 << "step 2: \"ms\"";
        // One millisecond more than the longest step, which roundTrip() saves with success, so the
        // two tests hold the limit from both sides.
        QTest::newRow("longer than a step lasts")
            << QByteArray("PUT") << keep << changing
            << step("{\"pattern\":1,\"ms\":" + QByteArray::number(LongestStepMs + 1) + "}") << 400
            << "step 2: \"ms\"";
        QTest::newRow("no ms") << QByteArray("PUT") << keep << changing << step("{\"pattern\":1}") << 400
                               << "step 2 must be";
        QTest::newRow("more in a step")
            << QByteArray("PUT") << keep << changing << step("{\"pattern\":1,\"ms\":1,\"x\":2}") << 400
            << "step 2 must be";
        QTest::newRow("a step no object")
            << QByteArray("PUT") << keep << changing << step("5") << 400 << "step 2 must be";
        // Name and body are good here, and the empty header list alone brings the 403.
        QTest::newRow("without X-Requested-By")
            << QByteArray("PUT") << keep << QList<QByteArray>() << good << 403 << "X-Requested-By";
        QTest::newRow("from another site")
            << QByteArray("DELETE") << keep << QList<QByteArray> { Changing, "Origin: http://evil.example" }
            << QByteArray() << 403 << "another site";
        QTest::newRow("under another host name")
            << QByteArray("PUT") << keep << QList<QByteArray> { Changing, "Host: evil.example" } << good
            << 421 << "127.0.0.1";
        QTest::newRow("no such program to read") << QByteArray("GET") << QByteArray("/api/programs/none.abl")
                                                 << changing << QByteArray() << 404 << "no program none.abl";
        QTest::newRow("no such program to delete")
            << QByteArray("DELETE") << QByteArray("/api/programs/none.abl") << changing << QByteArray() << 404
            << "no program none.abl";
        // The path is known but takes no POST, hence 405 and not 404.
        QTest::newRow("POST is no way") << QByteArray("POST") << keep << changing << good << 405 << "method";
    }

    // Refused with what is wrong, and nothing in the folder changes.
    void refused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);

        const QDir folder(service.Path("programs"));
        // The program kept is pattern 7 for 2 seconds, while the good body holds pattern 3 for 100
        // ms, so a PUT that got through would change these bytes.
        const QByteArray kept = EncodeAbl({ { 7, 0, 0, 0, 2, 0 } });
        QVERIFY(WriteFile(folder.filePath("keep.abl"), kept));
        // The same file one level above the folder is the one "..%2Fkeep.abl" would reach.
        QVERIFY(WriteFile(service.Path("keep.abl"), kept));
        // Listed after keep.abl is written and compared with itself later, as earlier tests leave
        // files here. Hidden entries and folders count too, so a stray ".keep.abl" or "sub" would
        // be noticed.
        const QStringList before = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const HttpAnswer answer = Call(service.Port(), method, path, headers, body);
        QCOMPARE(answer.status, status);
        QVERIFY2(JsonOf(answer)["error"].toString().contains(error), answer.body.constData());
        QCOMPARE(FileBytes(folder.filePath("keep.abl")), kept);
        QCOMPARE(FileBytes(service.Path("keep.abl")), kept);
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    }

    void deleted()
    {
        const QString file = service.Path("programs/gone.abl");
        QVERIFY(WriteFile(file, EncodeAbl({ { 7, 0, 0, 0, 2, 0 } })));
        QCOMPARE(Call(service.Port(), "DELETE", "/api/programs/gone.abl", { Changing }).status, 200);
        QVERIFY(!QFile::exists(file));
        QVERIFY(service.Stderr().contains("gone.abl deleted"));
        // The name is free again once deleted: reading it gives 404, as for a program that was
        // never there.
        QCOMPARE(Call(service.Port(), "GET", "/api/programs/gone.abl").status, 404);
    }

    // The program that plays is what the page shows: neither replaced nor
    // deleted under it, until it stops.
    void thePlayingProgramStays()
    {
        const QString file = service.Path("programs/hour.abl");
        // One step of a whole hour, so the program cannot run out by itself while the requests
        // below are made.
        const QByteArray hour = EncodeAbl({ { 1, 0, 1, 0, 0, 0 } });
        QVERIFY(WriteFile(file, hour));
        QCOMPARE(
            Call(service.Port(), "POST", "/api/program/play", { Changing }, "{\"file\":\"hour.abl\"}").status,
            200);
        for (const QByteArray method : { "PUT", "DELETE" }) {
            const HttpAnswer answer = Call(service.Port(), method, "/api/programs/hour.abl", { Changing },
                method == "PUT" ? "{\"steps\":[{\"pattern\":2,\"ms\":5}]}" : "");
            QCOMPARE(answer.status, 409);
            QVERIFY2(JsonOf(answer)["error"].toString().contains("playing"), answer.body.constData());
        }
        QCOMPARE(FileBytes(file), hour);
        QCOMPARE(Call(service.Port(), "POST", "/api/program/pause", { Changing }).status, 200);
        // A paused program still counts as the one that plays, so it cannot be deleted either;
        // after the stop the same request succeeds. The stop also leaves the shared service idle
        // for the tests that follow.
        QCOMPARE(Call(service.Port(), "DELETE", "/api/programs/hour.abl", { Changing }).status, 409);
        QCOMPARE(Call(service.Port(), "POST", "/api/program/stop", { Changing }).status, 200);
        QCOMPARE(Call(service.Port(), "DELETE", "/api/programs/hour.abl", { Changing }).status, 200);
    }

    // The largest program fits through the bounds of the service, which hold
    // for every other call.
    void theLargestProgram()
    {
        // The body for 100000 steps comes to about 2.6 million bytes.
        const QByteArray most = ManySteps(MostProgramFileSteps);
        const HttpAnswer put = PutLarge(service.Port(), "/api/programs/large.abl", most);
        QCOMPARE(put.status, 200);
        QCOMPARE(JsonOf(put)["steps"].toInt(), MostProgramFileSteps);
        QCOMPARE(
            ReadAblFile(service.Path("programs/large.abl")).Steps.size(), std::size_t(MostProgramFileSteps));

        // One step too many must get 400 with the limit in words, not 413, so the bound on bytes
        // has to lie above the size of this body.
        const HttpAnswer more
            = PutLarge(service.Port(), "/api/programs/more.abl", ManySteps(MostProgramFileSteps + 1));
        QCOMPARE(more.status, 400);
        QVERIFY2(JsonOf(more)["error"].toString().contains("at most 100000 steps"), more.body.constData());
        QVERIFY(!QFile::exists(service.Path("programs/more.abl")));
        // One byte over the bound on bytes. The blanks are no JSON either, but 413 shows that the
        // size is judged before the content.
        QCOMPARE(PutLarge(service.Port(), "/api/programs/more.abl", QByteArray(MostProgramFileBytes + 1, ' '))
                     .status,
            413);
        // Another route refuses a mere 20,000 bytes, so the large bound belongs to saving programs
        // and is not open to this call.
        QCOMPARE(
            Call(service.Port(), "POST", "/api/pattern", { Changing }, QByteArray(20'000, ' ')).status, 413);
    }

    // With a login, a change from the network needs it.
    void aLoginGuardsTheChanges()
    {
        // This service gets no --programs folder, and the program saved is looked for directly in
        // the folder of the service.
        WebService guarded;
        const QString login = guarded.Path("web.pw");
        QVERIFY(WriteFile(login, "anna:s3cret\n"));
        // The login stands in the file as plain text, so access is narrowed to the owner before
        // the service is started with it.
        QFile::setPermissions(login, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(guarded.Start({ "--http", "127.0.0.1:0", "--http-password-file", login }));
        const QByteArray body = "{\"steps\":[{\"pattern\":3,\"ms\":100}]}";
        QCOMPARE(Call(guarded.Port(), "PUT", "/api/programs/p.abl", { Changing }, body).status, 401);
        QVERIFY(!QFile::exists(guarded.Path("p.abl")));
        // Basic authentication sends user and password, joined by a colon, as Base64. The line
        // break that ends the password file is not part of the login, as this header without one
        // is accepted.
        const QByteArray right = "Authorization: Basic " + QByteArray("anna:s3cret").toBase64();
        // The same request as the one refused with 401, with the login as the one difference.
        QCOMPARE(Call(guarded.Port(), "PUT", "/api/programs/p.abl", { right, Changing }, body).status, 200);
        QVERIFY(QFile::exists(guarded.Path("p.abl")));
    }

private:
    WebService service;
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included
// because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestWebProgramFiles)
#include "tst_webprogramfiles.moc"
