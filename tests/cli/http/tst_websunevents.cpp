// The sun events the page may offer for a sun point: every one the reader of
// a sun point knows, each by the name it reads back, in the order of the day.

#include "cli/http/WebSunEvents.h"
#include "swclock/core/SunTime.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

class TestWebSunEvents : public QObject {
    Q_OBJECT

private slots:
    void everyEventByTheNameItIsReadBy()
    {
        const QJsonArray events = SunEventsJson().value(QStringLiteral("events")).toArray();
        QSet<SunEvent> kinds;
        for (const QJsonValue &event : events) {
            const auto read = ParseSunTime(event.toString());
            QVERIFY2(read && read->Event && read->Seconds == 0, qPrintable(event.toString()));
            kinds.insert(*read->Event);
        }
        QCOMPARE(events.size(), kinds.size());
        QCOMPARE(kinds.size(), static_cast<int>(SunEventCount));
    }

    void inTheOrderOfTheDay()
    {
        const QStringList expected { "astronomical-dawn", "nautical-dawn", "dawn", "sunrise", "sunset",
            "dusk", "nautical-dusk", "astronomical-dusk" };
        QStringList names;
        for (const QJsonValue &event : SunEventsJson().value(QStringLiteral("events")).toArray())
            names << event.toString();
        QCOMPARE(names, expected);
    }
};

QTEST_GUILESS_MAIN(TestWebSunEvents)
#include "tst_websunevents.moc"
