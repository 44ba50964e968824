/*
 * Checks how manual commands and the clock's schedule combine into one output pattern of a bit per
 * channel. The first test replays scripted steps against a rule object that keeps its state from
 * step to step, so the order within a script matters. The second checks the source of the mask
 * that ends a hold: the channels a schedule names for one exact second, whether or not their state
 * changes.
 */
#include "swclock/core/ManualOverride.h"

#include "swclock/core/Schedule.h"

#include <QTest>

// A step is "start P", "cmd P" or "clock P S" (the clock's pattern and the
// channels scheduled in that second), all in hex; each is followed by the
// pattern that must be output.
class TestManualOverride : public QObject {
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("outputs");

        QTest::newRow("no command: the clock rules")
            << QStringList { "start 01", "clock 03 02", "clock 02 01" } << QList<int> { 0x01, 0x03, 0x02 };
        QTest::newRow("off holds until the channel's next switching") << QStringList { "start 01", "cmd 00",
            "clock 00 01", "clock 01 01" } << QList<int> { 0x01, 0x00, 0x00, 0x01 };
        QTest::newRow("on holds against seconds without a switching") << QStringList { "start 00", "cmd 04",
            "clock 00 00", "clock 00 00" } << QList<int> { 0x00, 0x04, 0x04, 0x04 };
        // Channel 2 stays held on while the clock moves the others: clock 01 gives 01 | 04 = 05,
        // then 03 gives 07 and 02 gives 06.
        QTest::newRow("other channels' switchings do not end a hold") << QStringList { "start 00", "cmd 04",
            "clock 01 01", "clock 03 02", "clock 02 01" } << QList<int> { 0x00, 0x04, 0x05, 0x07, 0x06 };
        // The clock's pattern is 01 before and after, so only the mask 01 can release the hold;
        // comparing patterns would miss this switching.
        QTest::newRow("a scheduled on-time wins although the clock was on already")
            << QStringList { "start 01", "cmd 00", "clock 01 01" } << QList<int> { 0x01, 0x00, 0x01 };
        QTest::newRow("a scheduled off-time wins over a manual on")
            << QStringList { "start 00", "cmd 80", "clock 00 80" } << QList<int> { 0x00, 0x80, 0x00 };
        // Command f0 differs from the clock's 0f in all eight bits. Mask 01 frees only bit 0,
        // which returns to the clock's 1, so f0 becomes f1.
        QTest::newRow("two holds, one released")
            << QStringList { "start 0f", "cmd f0", "clock 0f 01" } << QList<int> { 0x0f, 0xf0, 0xf1 };
        // The last step has mask 00, so it releases nothing itself. Output 01 shows that the
        // second command had already ended the hold; otherwise bit 0 would stay 0.
        QTest::newRow("a command back to the clock's state ends the hold") << QStringList { "start 00",
            "cmd 01", "cmd 00", "clock 01 00" } << QList<int> { 0x00, 0x01, 0x00, 0x01 };
        QTest::newRow("a restart of the clock ends every hold")
            << QStringList { "start 00", "cmd ff", "start 0f" } << QList<int> { 0x00, 0xff, 0x0f };
    }

    void rule()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, outputs);
        // The loop indexes outputs by the step number, so a row with too few outputs must stop
        // here.
        QCOMPARE(steps.size(), outputs.size());

        TManualOverride rule;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QStringList words = steps[i].split(' ');
            // Text that is no hex number converts to 0, so a mistyped pattern runs as 00.
            auto hex = [&](int k) { return static_cast<std::uint8_t>(words.at(k).toUInt(nullptr, 16)); };
            std::uint8_t output = 0;
            if (words[0] == "start")
                output = rule.Reset(hex(1));
            else if (words[0] == "cmd")
                output = rule.Command(hex(1));
            else
                output = rule.ClockSwitched(hex(1), hex(2));
            QVERIFY2(output == outputs[i], qPrintable(steps[i]));
            // The stored output must agree with the value the step just returned.
            QCOMPARE(rule.Output(), output);
        }
    }

    void scheduledChannels()
    {
        SwitchTable table = FreshTable();
        SwitchPoint evening; // every day, on 18:00:00, off 23:30:15
        evening.OnHour = 18;
        evening.OffHour = 23;
        evening.OffMinute = 30;
        evening.OffSecond = 15;
        table.Channels[2][0] = evening;
        // The copy keeps the off minute and second, so this point ends at 13:30:15.
        SwitchPoint noon = evening; // only in June
        noon.OnMonth = noon.OffMonth = 6;
        noon.OnHour = 12;
        noon.OffHour = 13;
        table.Channels[5][0] = noon;

        const Schedule schedule(table, Schedule::NoExtras(), QTimeZone::utc());
        auto at = [](int month, int h, int m, int s) {
            return ClockTime { 2026, static_cast<std::uint16_t>(month), 10, static_cast<std::uint16_t>(h),
                static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(s) };
        };
        // Channel 2 is bit 2, hence 0x04; channel 5 below gives 0x20.
        QCOMPARE(schedule.SwitchSecond(0, at(1, 18, 0, 0)).Scheduled, std::uint8_t(0x04));
        // An off-time counts also when the channel is off already: it is a switching.
        QCOMPARE(schedule.SwitchSecond(0, at(1, 23, 30, 15)).Scheduled, std::uint8_t(0x04));
        // One second past the on-time the mask is empty again, though the on period lasts until
        // 23:30:15.
        QCOMPARE(schedule.SwitchSecond(0, at(1, 18, 0, 1)).Scheduled, std::uint8_t(0x00));
        QCOMPARE(schedule.SwitchSecond(0, at(6, 12, 0, 0)).Scheduled, std::uint8_t(0x20));
        QCOMPARE(schedule.SwitchSecond(0, at(7, 12, 0, 0)).Scheduled, std::uint8_t(0x00));
        // Empty points switch nothing, although their times are all zero.
        QCOMPARE(schedule.SwitchSecond(0, at(1, 0, 0, 0)).Scheduled, std::uint8_t(0x00));
    }
};

QTEST_GUILESS_MAIN(TestManualOverride)
#include "tst_manualoverride.moc"
