/*
 * Plays scripted days against a RelayOwner and checks, after each event, which relays are on,
 * which are held and which belong to a program. The clock's part comes from a real
 * TSwPlayerThread, ticked in the test on a settable clock, whose output callback feeds the owner;
 * commands, timed holds, pauses and program steps go to the owner directly. When the time moves,
 * the clock is set first, the runner is ticked until it has caught up, and only then is the owner
 * told to expire its deadlines. Two further tests ask a bare owner for its sources and deadlines.
 */
#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "swclock/core/RelayOwner.h"
#include "swclock/core/SwPlayerThread.h"

#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {
// Every day: channel 5 on 08:00 to 20:00, channel 2 on 13:00 to 13:20.
SwitchTable DayTable()
{
    // Channels[4] is channel 5 with bit 0x10, and Channels[1] is channel 2 with bit 0x02. The
    // schedule alone therefore gives 10 from 08:00, 12 from 13:00, 10 again from 13:20 and 00 from
    // 20:00, the values that recur in the rows below.
    SwitchTable table = FreshTable();
    table.Channels[4][0] = Point({ 0, 0, 8, 0, 0, 0, 0, 20, 0, 0 });
    table.Channels[1][0] = Point({ 0, 0, 13, 0, 0, 0, 0, 13, 20, 0 });
    return table;
}

// The same file saved without channel 2.
SwitchTable SavedTable()
{
    SwitchTable table = DayTable();
    table.Channels[1][0] = {};
    return table;
}

// Text that is no hexadecimal number gives 0, so a mistyped byte in a row acts as an empty pattern
// instead of failing here.
std::uint8_t Hex(const QString &word)
{
    return static_cast<std::uint8_t>(word.toUInt(nullptr, 16));
}

// The owner with the switch clock's runner in front of it, as the service
// has them, on a clock the test sets. Ticks run here, not on a thread.
struct Service {
    // Members are destroyed in reverse order, so the runner declared last goes first, while the
    // owner its callback uses and the clock still exist. Keep it last.
    FakeLocalClock clock;
    SwitchTable table = DayTable();
    std::unique_ptr<RelayOwner> owner = std::make_unique<RelayOwner>();
    std::unique_ptr<TSwPlayerThread> runner;

    // Replaces any earlier runner but keeps the owner, which is how a reload reaches an owner that
    // still has a program running. Options and output are set before Start(), and the ticks after
    // it deliver the first pattern before the next event is played.
    void StartClock()
    {
        runner = std::make_unique<TSwPlayerThread>(table, clock);
        TClockRunOptions options;
        options.FollowLongBackwardJumps = true;
        options.WholeSeconds = true;
        runner->SetOptions(options);
        // The callback looks the owner up through this at each call, so a Service must not move
        // while its runner lives. The first output of a runner states the whole pattern; later
        // ones also say which channels the schedule switched, and that is what ends a command's
        // hold on them.
        runner->SetOutput([this](const TClockOutput &out) {
            if (out.First)
                owner->ClockStarted(out.Pattern);
            else
                owner->ClockSwitched(out.Pattern, out.Scheduled);
        });
        runner->Start();
        Settle();
    }

    // Tick() returns how long to wait, and 0 means there is more to do at once. The loop ends when
    // the runner has nothing left to do at the time the clock shows.
    void Settle()
    {
        while (runner->Tick() == 0us) { }
    }

    // The date is fixed, which does no harm as the points of DayTable() apply on every day. The
    // text needs all three parts, since each is read by its index.
    void At(const QString &hms)
    {
        const QStringList parts = hms.split(':');
        clock.Set(LocalAt(2026, 5, 4, parts[0].toInt(), parts[1].toInt(), parts[2].toInt()));
    }

    std::int64_t Now() const { return WallSeconds(clock.Now().Time); }

    // A channel switched from the page or MQTT: the pattern shown, one bit changed.
    void Switch(int channel, bool on)
    {
        // Command() takes a whole pattern, and the owner works out what changed. With 12 showing,
        // "ch 5 off" sends 02, and only channel 5 differs.
        const auto bit = static_cast<std::uint8_t>(1u << (channel - 1));
        const std::uint8_t shown = owner->Output();
        owner->Command(on ? shown | bit : shown & static_cast<std::uint8_t>(~bit));
    }

    void Do(const QStringList &words)
    {
        const QString &what = words[0];
        if (what == "start") {
            At(words[1]);
            StartClock();
        } else if (what == "at") {
            // The service's timer sends the owner the moment of a deadline.
            At(words[1]);
            // Rows without the clock set the time too, and then there is no runner to tick. Where
            // there is one, it goes first, so that Expire() falls back on a schedule already up to
            // this second.
            if (runner)
                Settle();
            owner->Expire(Now());
        } else if (what == "for") {
            owner->HoldUntil(words[1].toInt() - 1, words[2] == "on", Now() + words[3].toInt());
        } else if (what == "release") {
            // HoldUntil() takes a channel counted from 0, but Release() takes a mask: "release 5"
            // passes 0x10.
            owner->Release(static_cast<std::uint8_t>(1u << (words[1].toInt() - 1)));
        } else if (what == "clockpause") {
            owner->PauseClock(Now() + words[1].toInt(), words.size() > 2 && words[2] == "off");
        } else if (what == "clockresume") {
            owner->ResumeClock();
        } else if (what == "keep") {
            owner->Kept(Hex(words[1]));
        } else if (what == "cmd") {
            owner->Command(Hex(words[1]));
        } else if (what == "ch") {
            Switch(words[1].toInt(), words[2] == "on");
        } else if (what == "play") {
            owner->ProgramStarted(Hex(words[1]));
        } else if (what == "step") {
            owner->ProgramStep(Hex(words[1]));
        } else if (what == "pause" || what == "resume") {
            owner->ProgramPaused(what == "pause");
        } else if (what == "end") {
            owner->ProgramEnded();
        } else if (what == "reload") {
            // A save: the service starts a new runner on the new table.
            table = SavedTable();
            StartClock();
        } else if (what == "restart") {
            // The new owner has to be in place before StartClock(), because the first pattern is
            // delivered inside it.
            owner = std::make_unique<RelayOwner>();
            StartClock();
        } else {
            // QFAIL marks the test as failed but returns from this function only; sequences()
            // still goes on to compare the state.
            QFAIL(qPrintable("no such event: " + what));
        }
    }
};
} // namespace

// Each event is followed by what must hold after it: "output held program",
// three bytes in hex.
class TestRelayOwner : public QObject {
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("the clock alone")
            << QStringList { "start 07:00:00", "at 08:00:00", "at 13:00:00", "at 13:20:00", "at 20:00:00" }
            << QStringList { "00 00 00", "10 00 00", "12 00 00", "10 00 00", "00 00 00" };
        // "play 11" takes channels 1 and 5 but switches nothing until the first step. "step 01"
        // then puts channel 1 on and 5 off, and with channel 2 still from the schedule that makes
        // 03.
        QTest::newRow("a run at 13:10 gives channel 5 back when it ends")
            << QStringList { "start 13:10:00", "play 11", "step 01", "step 10", "step 00", "end" }
            << QStringList { "12 00 00", "12 00 11", "03 00 11", "12 00 11", "02 00 11", "12 00 00" };
        QTest::newRow("stopped while paused")
            << QStringList { "start 13:10:00", "play 10", "step 00", "pause", "at 13:15:00", "end" }
            << QStringList { "12 00 00", "12 00 10", "02 00 10", "02 00 10", "02 00 10", "12 00 00" };
        QTest::newRow("the end gives the schedule of now, not of the start")
            << QStringList { "start 07:59:00", "play 10", "step 00", "at 08:00:00", "at 13:30:00", "end" }
            << QStringList { "00 00 00", "00 00 10", "00 00 10", "00 00 10", "00 00 10", "10 00 00" };
        QTest::newRow("channels the program lacks follow the clock during the run")
            << QStringList { "start 12:59:50", "play 01", "step 01", "at 13:00:00", "end", "at 13:20:00" }
            << QStringList { "10 00 00", "10 00 01", "11 00 01", "13 00 01", "12 00 00", "10 00 00" };
        // While the program has channel 5, its hold is left out of the held byte, so 90 becomes
        // 80; the end brings it back. At 20:00 the schedule switches channel 5 and ends that hold,
        // but leaves channel 8, which it does not switch.
        QTest::newRow("a hold made before the run is held again after it")
            << QStringList { "start 13:10:00", "ch 5 off", "ch 8 on", "play 11", "step 11", "end",
                   "at 20:00:00" }
            << QStringList { "12 00 00", "02 10 00", "82 90 00", "82 80 11", "93 80 11", "82 90 00",
                   "80 80 00" };
        // Channel 1 leaves the program without becoming held, because off is what the schedule
        // wants there anyway. Channel 5 is wanted on, so its off does become a hold. Later steps
        // for either channel have no effect.
        QTest::newRow("a command during the run takes the channel from the program")
            << QStringList { "start 13:10:00", "play 11", "step 11", "ch 1 off", "step 10", "ch 5 off",
                   "step 11", "end", "at 20:00:00" }
            << QStringList { "12 00 00", "12 00 11", "13 00 11", "12 00 10", "12 00 10", "02 10 00",
                   "02 10 00", "02 10 00", "00 00 00" };
        // At 13:10 the saved table gives 10 instead of 12, and the hold on channel 8 is gone. The
        // program still has channel 1 on, which makes 11.
        QTest::newRow("a reload ends the holds, not the run")
            << QStringList { "start 13:10:00", "ch 8 on", "play 01", "step 01", "reload", "end" }
            << QStringList { "12 00 00", "92 80 00", "92 80 01", "93 80 01", "11 00 01", "10 00 00" };
        QTest::newRow("a restart begins from the schedule alone")
            << QStringList { "start 13:10:00", "ch 8 on", "play 01", "step 01", "restart" }
            << QStringList { "12 00 00", "92 80 00", "92 80 01", "93 80 01", "12 00 00" };
        // With no schedule to differ from, commands create no holds. "cmd 83" changes only channel
        // 1, so the program keeps channel 2, and at the end that channel goes back to off as
        // before the run.
        QTest::newRow("without the clock the end gives back what was set")
            << QStringList { "keep 80", "ch 1 on", "play 03", "step 02", "cmd 83", "end" }
            << QStringList { "80 00 00", "81 00 00", "81 00 03", "82 00 03", "83 00 02", "81 00 00" };

        QTest::newRow("on for a while ends at its second, back to the schedule")
            << QStringList { "start 07:00:00", "for 1 on 600", "at 07:09:59", "at 07:10:00" }
            << QStringList { "00 00 00", "01 01 00", "01 01 00", "00 00 00" };
        // Unlike a command that agrees with the schedule, a timed hold counts as held even when it
        // changes nothing: channel 2 was already off. The switch at 13:00 does not end it; 12:55
        // plus 600 seconds does.
        QTest::newRow("a timed hold outlasts the schedule's switching")
            << QStringList { "start 12:55:00", "for 2 off 600", "at 13:00:00", "at 13:05:00", "at 13:20:00" }
            << QStringList { "10 00 00", "10 02 00", "10 02 00", "12 00 00", "10 00 00" };
        QTest::newRow("release ends a hold of either kind at once")
            << QStringList { "start 09:00:00", "ch 5 off", "for 1 on 60", "release 5", "release 1" }
            << QStringList { "10 00 00", "00 10 00", "01 11 00", "11 01 00", "10 00 00" };
        QTest::newRow("a command that changes the channel ends its timed hold")
            << QStringList { "start 07:00:00", "for 1 on 600", "ch 1 off", "ch 8 on", "at 07:10:00" }
            << QStringList { "00 00 00", "01 01 00", "00 00 00", "80 80 00", "80 80 00" };
        QTest::newRow("the end of a timed hold ends the hold beneath it")
            << QStringList { "start 07:00:00", "ch 3 on", "for 3 on 60", "at 07:01:00" }
            << QStringList { "00 00 00", "04 04 00", "04 04 00", "00 00 00" };
        // Channel 8 was on before its hold, yet stays off when the hold ends, since there is no
        // schedule to return to.
        QTest::newRow("without the clock a timed hold ends off") << QStringList {
            "at 07:00:00", "keep 80", "for 1 on 60", "for 8 off 30", "at 07:00:30", "at 07:01:00"
        } << QStringList { "00 00 00", "80 00 00", "81 01 00", "01 81 00", "01 01 00", "00 00 00" };
        QTest::newRow("on for takes the channel from a program")
            << QStringList { "start 13:10:00", "play 01", "step 01", "for 1 off 60", "step 00", "at 13:11:00",
                   "end" }
            << QStringList { "12 00 00", "12 00 01", "13 00 01", "12 01 00", "12 01 00", "12 00 00",
                   "12 00 00" };
        QTest::newRow("a pause switches nothing; its end gives the schedule") << QStringList {
            "start 07:59:00", "clockpause 3600", "at 08:00:00", "at 08:58:59", "at 08:59:00"
        } << QStringList { "00 00 00", "00 00 00", "00 00 00", "00 00 00", "10 00 00" };
        // The off clears channels 2 and 5, which the schedule had on, and leaves the held channel
        // 8. When the pause ends at 13:20 both holds go, and the schedule of that second gives 10.
        QTest::newRow("a pause with off keeps the commands' holds and ends them")
            << QStringList { "start 13:10:00", "ch 8 on", "clockpause 600 off", "ch 1 on", "at 13:20:00" }
            << QStringList { "12 00 00", "92 80 00", "80 80 00", "81 81 00", "10 00 00" };
        QTest::newRow("a resume ends the pause at once") << QStringList {
            "start 07:59:00", "clockpause 3600", "at 08:30:00", "clockresume", "at 09:00:00"
        } << QStringList { "00 00 00", "00 00 00", "00 00 00", "10 00 00", "10 00 00" };
        // The saved table would give 10 at once, but the pause keeps 12 until it ends.
        QTest::newRow("a reload during a pause switches nothing")
            << QStringList { "start 13:10:00", "clockpause 600", "reload", "at 13:20:00" }
            << QStringList { "12 00 00", "12 00 00", "12 00 00", "10 00 00" };
        QTest::newRow("a timed hold runs through a pause") << QStringList {
            "start 07:59:00", "clockpause 600", "for 1 on 120", "at 08:01:00", "at 08:09:00"
        } << QStringList { "00 00 00", "00 00 00", "01 01 00", "00 00 00", "10 00 00" };
        QTest::newRow("a paused restart waits for the pause's end") << QStringList {
            "at 09:00:00", "clockpause 600 off", "start 09:00:00", "at 09:05:00", "at 09:10:00"
        } << QStringList { "00 00 00", "00 00 00", "00 00 00", "00 00 00", "10 00 00" };
    }

    void sequences()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, after);
        QCOMPARE(events.size(), after.size());

        Service service;
        for (qsizetype i = 0; i < events.size(); ++i) {
            service.Do(events[i].split(' '));
            // Fetched anew after each event, because "restart" replaces the owner and an older
            // reference would dangle.
            const RelayOwner &owner = *service.owner;
            const QString state
                = QString::asprintf("%02x %02x %02x", owner.Output(), owner.Held(), owner.Program());
            QVERIFY2(state == after[i],
                qPrintable(QStringLiteral("after \"%1\": %2, expected %3").arg(events[i], state, after[i])));
        }
    }

    void sources()
    {
        RelayOwner owner;
        owner.ClockStarted(0x03);
        // 0x0a against the schedule's 0x03: channels 1 and 4 differ and become holds, while
        // channel 2 is on in both and stays with the schedule.
        owner.Command(0x0a); // channel 1 held off, channel 4 held on
        owner.ProgramStarted(0x30);
        const RelaySource expected[]
            = { RelaySource::Hold, RelaySource::Schedule, RelaySource::Schedule, RelaySource::Hold,
                  RelaySource::Program, RelaySource::Program, RelaySource::Schedule, RelaySource::Schedule };
        for (int c = 0; c < 8; ++c)
            QVERIFY2(owner.SourceOf(c) == expected[c], qPrintable(QString::number(c + 1)));
        owner.ProgramEnded();
        QVERIFY(owner.SourceOf(4) == RelaySource::Schedule);
        owner.HoldUntil(6, true, 100);
        QVERIFY(owner.SourceOf(6) == RelaySource::Hold);
    }

    // The earliest end comes first, whatever the order they were made in,
    // and each is gone once it is past.
    void deadlines()
    {
        RelayOwner owner;
        owner.ClockStarted(0x00);
        QCOMPARE(owner.NextDeadline(), std::nullopt);
        owner.HoldUntil(0, true, 100);
        owner.HoldUntil(3, false, 50);
        owner.PauseClock(70, false);
        QCOMPARE(owner.NextDeadline(), std::optional<std::int64_t>(50));
        // At 60 only the hold that ends at 50 is past, so the pause at 70 is next. The calls below
        // use the exact second of a deadline, which already counts as reached.
        owner.Expire(60);
        QCOMPARE(owner.HeldUntil(3), std::nullopt);
        QCOMPARE(owner.NextDeadline(), std::optional<std::int64_t>(70));
        owner.Expire(70);
        QCOMPARE(owner.PausedUntil(), std::nullopt);
        QCOMPARE(owner.NextDeadline(), std::optional<std::int64_t>(100));
        owner.Expire(100);
        QCOMPARE(owner.NextDeadline(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestRelayOwner)
#include "tst_relayowner.moc"
