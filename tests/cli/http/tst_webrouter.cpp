// The table of routes: which routes a path reaches, read off by what it
// allows. An exact path wins over a prefix, the longest prefix over a
// shorter one, and a GET route answers HEAD too.

#include "cli/http/WebRouter.h"

#include <QTest>

// Builds one small table of routes for each row and compares the methods it allows for a path, as
// one text, with those expected. No request is sent and no handler runs.
class TestWebRouter : public QObject {
    Q_OBJECT

private slots:
    void allowed_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("allow");

        QTest::newRow("a read") << "/api/list" << QByteArray("GET, HEAD, OPTIONS");
        QTest::newRow("a read and a change") << "/api/pattern" << QByteArray("GET, HEAD, POST, OPTIONS");
        // Only a route ending in "*" matches longer paths. An unknown path gives an empty text,
        // without even OPTIONS.
        QTest::newRow("no prefix of an exact path") << "/api/patterns" << QByteArray();
        QTest::newRow("under a prefix")
            << "/api/list/blink.abl" << QByteArray("GET, HEAD, PUT, DELETE, OPTIONS");
        // The part after the prefix may be empty. Without its last slash the path is the exact
        // route, which allows no PUT or DELETE.
        QTest::newRow("the prefix itself") << "/api/list/" << QByteArray("GET, HEAD, PUT, DELETE, OPTIONS");
        QTest::newRow("the longest prefix") << "/files/own/a" << QByteArray("POST, OPTIONS");
        QTest::newRow("a shorter prefix") << "/files/other" << QByteArray("GET, HEAD, OPTIONS");
        QTest::newRow("exact before a prefix") << "/files/own/list" << QByteArray("DELETE, OPTIONS");
        QTest::newRow("no route") << "/nothing" << QByteArray();
    }

    void allowed()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, allow);

        using Method = WebRouter::Method;
        // The routes need a handler, but Allowed() is asked only for methods, so an empty reply
        // will do.
        const auto none = [](const WebCall &) { return WebReply {}; };
        WebRouter router;
        router.Add(Method::Get, "/api/list", none);
        // PUT is added before GET on purpose of the check: the expected text still starts with
        // GET, so its order does not follow that of the calls.
        router.Add(Method::Put, "/api/list/*", none);
        router.Add(Method::Get, "/api/list/*", none);
        router.Add(Method::Delete, "/api/list/*", none);
        router.Add(Method::Get, "/api/pattern", none);
        router.Add(Method::Post, "/api/pattern", none);
        router.Add(Method::Get, "/files/*", none);
        router.Add(Method::Post, "/files/own/*", none);
        router.Add(Method::Delete, "/files/own/list", none);
        QCOMPARE(router.Allowed(path), allow);
    }
};

QTEST_GUILESS_MAIN(TestWebRouter)
#include "tst_webrouter.moc"
