/*
 * Drives the switch clock window as a user would, with a temporary directory, a recording printer
 * port and a clock moved by hand. Each test builds InFreshDirectory first and opens the window
 * from it; the port log then shows which patterns reached the relays, and the bytes of
 * "Switch.tim" show what was saved. Closing the window and some failures open a modal box that
 * blocks the caller, so its answer has to be arranged before the call that brings it up. Runs go
 * on in a runner of their own, and RunTo keeps the test in step with it.
 */
#include "FakeLocalClock.h"
#include "SwTestHelpers.h"
#include "TestSupport.h"
#include "Unprivileged.h"
#include "WindowTestSupport.h"
#include "swclock/core/ExtrasFile.h"

#include "output/StatusLeds.h"
#include "output/core/PrinterPort.h"
#include "swclock/SwClockForm.h"
#include "swclock/SwClockList.h"
#include "swclock/SwPlayer.h"
#include "swclock/core/SwClockFile.h"
#include "swclock/core/SwPlayerThread.h"
#include "widgets/PlayerButton.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <sys/stat.h>

namespace {
void Click(TPlayerButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 8));
}

// Every test works in a fresh directory, where the window finds "Switch.tim".
struct InFreshDirectory {
    TemporarySettings settings;
    QTemporaryDir dir;
    // Read before the constructor body changes the directory. The destructor goes back to it
    // before the members are destroyed, so the temporary directory is no longer the current one
    // when it is removed.
    QString previous = QDir::currentPath();
    std::shared_ptr<PortLog> port = InstallRecordingPort();
    // The player is given the address of this clock, so the fixture has to outlive the window;
    // tests declare it first for that reason.
    FakeLocalClock clock { LocalAt(2024, 6, 3, 10, 0, 0, 0) };

    InFreshDirectory() { QDir::setCurrent(dir.path()); }
    ~InFreshDirectory() { QDir::setCurrent(previous); }
    QString SwitchTim() const { return dir.filePath(QStringLiteral("Switch.tim")); }

    // Returns null if Create gives no window. The clock is put in place before the window is
    // shown, so no run can start on the real time.
    std::unique_ptr<TSwitchClockForm> Open()
    {
        auto form = TSwitchClockForm::Create(nullptr);
        if (form) {
            form->Player()->SetClock(&clock);
            form->show();
        }
        return form;
    }

    // Takes a second from 0 to 59 of the minute 10:00 and returns once the run has dealt with it,
    // which is when SimTime has moved past it. A timeout here only leaves RunTo; the calling test
    // goes on.
    void RunTo(TSwitchClockForm &form, int second)
    {
        // A run that has just begun first catches up with the clock as it is,
        // so that its start is not mixed up with the seconds that follow.
        QTRY_VERIFY_WITH_TIMEOUT(
            form.Player()->Runner() && form.Player()->Runner()->SimTime().Time > clock.Now().Time, 10000);
        clock.Set(LocalAt(2024, 6, 3, 10, 0, second, 0));
        // The clock was moved by hand, which a waiting runner would not notice by itself, so it is
        // woken to look again.
        if (auto *runner = form.Player()->Runner())
            runner->Wake();
        // The runner is fetched anew at each try and tested for null, since it may end while the
        // test waits.
        QTRY_VERIFY_WITH_TIMEOUT(form.Player()->Runner()
                && form.Player()->Runner()->SimTime().Time > LocalAt(2024, 6, 3, 10, 0, second).Time,
            10000);
    }
};

// Answers the close question; records what the panel looked like when it came.
struct CloseAnswer {
    bool asked = false;
    bool runnerGoneBeforeQuestion = false;

    // Has to be called before close(), which does not return while the question is open. It serves
    // one box only, so a second close needs a second call. This object and the form are used when
    // the box appears and must still exist then.
    void Give(TSwitchClockForm &form, QMessageBox::StandardButton button)
    {
        AnswerNextModal([this, &form, button](QWidget *box) {
            asked = true;
            // Has to be noted before the button is pressed, because afterwards it could no longer
            // be told whether the run ended before or after the question.
            runnerGoneBeforeQuestion = form.Player()->Runner() == nullptr;
            PressMessageBoxButton(box, button);
        });
    }
};
} // namespace

class TestSwClockForm : public QObject {
    Q_OBJECT
private slots:
    void layout()
    {
        InFreshDirectory d;
        auto form = d.Open();
        QVERIFY(form);
        QCOMPARE(form->size(), QSize(530, 330));
        // The size is checked again after pending events have run, as a late layout pass could
        // still resize the window.
        QCoreApplication::processEvents();
        QCOMPARE(form->size(), QSize(530, 330));
        QCOMPARE(form->windowTitle(), QString("Switch Clock"));
        QCOMPARE(form->List()->geometry(), QRect(20, 70, 400, 180));
        QCOMPARE(form->List()->PageLabel()->pos(), QPoint(20, 10));
        QCOMPARE(form->InfoBut()->geometry(), QRect(440, 10, 75, 25));
        QCOMPARE(form->InsertBut()->geometry(), QRect(430, 70, 75, 25));
        QCOMPARE(form->DeleteBut()->geometry(), QRect(430, 120, 75, 25));
        QCOMPARE(form->PrevBut()->geometry(), QRect(430, 175, 75, 25));
        QCOMPARE(form->NextBut()->geometry(), QRect(430, 225, 75, 25));
        QCOMPARE(form->Player()->pos(), QPoint(20, 260));
        QCOMPARE(form->StatusBar()->geometry(), QRect(0, 310, 530, 20));
        // Two group headings at height 35, each followed by its five column headings at height 55:
        // the on fields first, then the off fields.
        const QPoint headings[] = { { 140, 35 }, { 108, 55 }, { 143, 55 }, { 172, 55 }, { 202, 55 },
            { 233, 55 }, { 305, 35 }, { 275, 55 }, { 308, 55 }, { 338, 55 }, { 368, 55 }, { 398, 55 } };
        for (int i = 0; i < 12; ++i)
            QCOMPARE(form->HeadingLabel(i)->pos(), headings[i]);
        for (QPushButton *button :
            { form->InfoBut(), form->InsertBut(), form->DeleteBut(), form->PrevBut(), form->NextBut() }) {
            // The buttons stay out of the Tab order, and without autoDefault Enter does not press
            // one of them; Enter in a field edit has to commit the line.
            QVERIFY(!(button->focusPolicy() & Qt::TabFocus));
            QVERIFY(!button->autoDefault());
        }
        form->Player()->EndRun();
    }

    // Opening switches every relay off; with no file the table is fresh.
    void opensFreshWithoutFile()
    {
        InFreshDirectory d;
        // Puts some relays on first, so that the 0 written at opening is a real change. Clearing
        // the log then leaves only the window's own writes to compare.
        WriteOutputs(0xA5);
        d.port->Clear();
        auto form = d.Open();
        QVERIFY(form);
        QCOMPARE(d.port->Values(), std::vector<std::uint8_t> { 0x00 });
        QCOMPARE(form->List()->PointCount(), 1);
        QCOMPARE(form->List()->PageLabel()->text(), QString(" 1. of   1     "));
        QCOMPARE(form->List()->currentRow(), 0);
        for (int c = 0; c < ChannelCount; ++c)
            QCOMPARE(form->List()->ChannelPoint(c, 0), SwitchPoint {});
        QVERIFY(form->List()->item(7)->text().endsWith("00    00    00    00    00"));
    }

    void closeAnswers_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Yes saves and closes") << int(QMessageBox::Yes) << true << true;
        QTest::newRow("No closes without saving") << int(QMessageBox::No) << true << false;
        QTest::newRow("Cancel stays open") << int(QMessageBox::Cancel) << false << false;
    }
    void closeAnswers()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        InFreshDirectory d;
        // The old table has a point of its own, so it cannot be mistaken for the fresh table of a
        // window that found no file.
        SwitchTable old = FreshTable();
        old.Channels[3][0] = Hourly(1, 2, 3, 4);
        QVERIFY(WriteFile(d.SwitchTim(), EncodeSwitchTim(old)));
        auto form = d.Open();
        QCOMPARE(form->List()->Table(), old);
        // The table now has two points and the file one, which tells a saved file from an
        // untouched one.
        form->List()->InsertPoint();

        CloseAnswer close;
        close.Give(*form, QMessageBox::StandardButton(answer));
        form->close();
        QVERIFY(close.asked);
        // Closing only hides the window; the form object lives on, so its list can still be read
        // for the comparison below.
        QCOMPARE(form->isVisible(), !closed);
        QCOMPARE(
            ReadFile(d.SwitchTim()), saved ? EncodeSwitchTim(form->List()->Table()) : EncodeSwitchTim(old));
    }

    void yesCreatesTheFile()
    {
        InFreshDirectory d;
        auto form = d.Open();
        CloseAnswer close;
        close.Give(*form, QMessageBox::Yes);
        form->close();
        QVERIFY(!form->isVisible());
        // Nothing was edited, yet Yes writes the file: a count of 1 and eight empty points.
        QCOMPARE(ReadFile(d.SwitchTim()), QByteArray(1, '\x01') + QByteArray(160, '\0'));
    }

    // Values typed into the edits and not committed: Yes commits them and
    // saves them with the rest; No leaves the file; Cancel leaves them typed.
    void typedValuesAtClose_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << false;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
    }
    void typedValuesAtClose()
    {
        QFETCH(int, answer);
        QFETCH(bool, saved);
        InFreshDirectory d;
        const QByteArray old = EncodeSwitchTim(FreshTable());
        QVERIFY(WriteFile(d.SwitchTim(), old));
        auto form = d.Open();
        form->activateWindow();
        // The keys are sent to the window, which passes them to the widget with the focus, so the
        // window has to be active first.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QWindow *window = form->windowHandle();
        // Two steps down from row 0 reach row 2, which is channel 3, or Channels[2] in the table.
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        TSwClockList *list = form->List();
        QVERIFY(list->Editing());
        QTRY_VERIFY(list->FieldEdit(0)->hasFocus());
        // Selecting all makes the 7 replace what the month field holds. After Tab the 3 replaces
        // the day without that, as the check of the text "3" confirms.
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window, '7');
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, '3');
        QCOMPARE(list->FieldEdit(1)->text(), QString("3"));

        CloseAnswer close;
        close.Give(*form, QMessageBox::StandardButton(answer));
        form->close();
        QVERIFY(close.asked);
        // The table expected after Yes: month 7 and day 3 in the on-time of channel 3, everything
        // else empty.
        SwitchTable typed = FreshTable();
        typed.Channels[2][0] = Point({ 7, 3, 0, 0, 0, 0, 0, 0, 0, 0 });
        QCOMPARE(ReadFile(d.SwitchTim()), saved ? EncodeSwitchTim(typed) : old);
        if (answer == QMessageBox::Cancel) {
            QVERIFY(form->isVisible());
            QVERIFY(list->Editing());
            QCOMPARE(list->FieldEdit(0)->text(), QString("7"));
            // The edits still show the typed values, but the point behind them is unchanged, so
            // Cancel has committed nothing.
            QCOMPARE(list->ChannelPoint(2, 0), SwitchPoint {});
            // The window is still open and asks again when closed, so the question needs a new
            // answer.
            close.Give(*form, QMessageBox::No);
            form->close();
        }
        QVERIFY(!form->isVisible());
    }

    // A writable "Switch.tim" in a directory the user may not write: Yes saves it.
    void yesSavesWhereNoNewFileCanBeMade()
    {
        InFreshDirectory d;
        QVERIFY(WriteFile(d.SwitchTim(), EncodeSwitchTim(FreshTable())));
        ::chmod(QFile::encodeName(d.SwitchTim()).constData(), 0666);
        ::chmod(QFile::encodeName(d.dir.path()).constData(), 0555);
        // Taken before the window is opened, so loading and saving both happen without the rights
        // of root.
        AsUnprivileged unprivileged;
        if (!unprivileged.Effective())
            QSKIP("cannot drop privileges, so the directory would be writable");
        auto form = d.Open();
        QVERIFY(form);
        form->List()->SetChannelPoint(5, 0, Hourly(1, 2, 3, 4));
        CloseAnswer close;
        close.Give(*form, QMessageBox::Yes);
        form->close();
        QVERIFY(!form->isVisible());
        // The point set above is not in the old file, so equal bytes prove that the file was
        // written.
        QCOMPARE(ReadFile(d.SwitchTim()), EncodeSwitchTim(form->List()->Table()));
        QCOMPARE(form->List()->ChannelPoint(5, 0), Hourly(1, 2, 3, 4));
        ::chmod(QFile::encodeName(d.dir.path()).constData(), 0755);
    }

    // Escape does not close the window and asks nothing.
    void escapeDoesNothing()
    {
        InFreshDirectory d;
        auto form = d.Open();
        form->activateWindow();
        QTest::keyClick(form.get(), Qt::Key_Escape);
        QVERIFY(form->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        form->Player()->EndRun();
    }

    // The run is stopped before the question; after Cancel the panel is idle
    // and the relays are as the run left them.
    void closeWhileRunning_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }
    void closeWhileRunning()
    {
        QFETCH(bool, paused);
        InFreshDirectory d;
        auto form = d.Open();
        // On at second 1 of each hour and off at minute 59. At 10:00:00 the last switching was the
        // off at 09:59:00, so the run starts with the relay off and switches it on one second
        // later.
        form->List()->SetChannelPoint(0, 0, Hourly(0, 1, 59, 0));
        Click(form->Player()->PlayButton());
        // Second 1 is over before the pause, so the relay is on in both rows when the window is
        // closed.
        d.RunTo(*form, 1);
        if (paused)
            Click(form->Player()->PauseButton());

        CloseAnswer close;
        close.Give(*form, QMessageBox::Cancel);
        form->close();
        QVERIFY(close.asked);
        QVERIFY(close.runnerGoneBeforeQuestion);
        QVERIFY(form->isVisible());
        TSwPlayer *player = form->Player();
        // Cancel does not bring the run back: Play can be pressed again, Pause and Stop cannot,
        // and the LEDs are hidden.
        QVERIFY(!player->Runner());
        QVERIFY(player->PlayButton()->Active());
        QVERIFY(!player->PlayButton()->Down());
        QVERIFY(!player->PauseButton()->Active());
        QVERIFY(!player->StopButton()->Active());
        QVERIFY(!player->Leds()->isVisible());
        // Opening writes 0, the run starts in the state its points give (off).
        QCOMPARE(d.port->Values(), (std::vector<std::uint8_t> { 0x00, 0x00, 0x01 }));

        // With no run left, the second close takes the answer No and hides the window.
        close.Give(*form, QMessageBox::No);
        form->close();
        QVERIFY(!form->isVisible());
    }

    // The extras beside "Switch.tim" apply to the window's run and show after
    // the caption, which is all they change in the window; a broken extras
    // file is said there too, and the run goes on without it.
    void runAppliesTheExtrasAndTheTitleSaysSo()
    {
        InFreshDirectory d;
        ClockExtras extras;
        Holiday holiday;
        // The nine days include 3 June 2024, the day of the test clock, and the mask 0x01 covers
        // channel 1 only.
        holiday.From = { 2024, 6, 1 };
        holiday.To = { 2024, 6, 9 };
        holiday.Channels = 0x01;
        extras.Holidays.push_back(holiday);
        // Written before the window opens, because the caption is checked right after opening.
        QCOMPARE(SaveClockExtrasFile(ExtrasFileFor(d.SwitchTim()), extras), QString());
        auto form = d.Open();
        QCOMPARE(form->windowTitle(), QString("Switch Clock + holidays"));
        // Channels 1 and 2 get the same points, so the holiday alone makes the difference: at
        // second 1 the pattern is 0x02 and not 0x03.
        form->List()->SetChannelPoint(0, 0, Hourly(0, 1, 59, 0));
        form->List()->SetChannelPoint(1, 0, Hourly(0, 1, 59, 0));
        Click(form->Player()->PlayButton());
        d.RunTo(*form, 1);
        QCOMPARE(d.port->Values(), (std::vector<std::uint8_t> { 0x00, 0x00, 0x02 }));
        Click(form->Player()->StopButton());

        // JSON that breaks off after its first member and cannot be parsed.
        QVERIFY(WriteFile(ExtrasFileFor(d.SwitchTim()), "{ \"version\": 1,"));
        // Starting a run reads the extras again, so the caption changes without reopening the
        // window.
        Click(form->Player()->PlayButton());
        QCOMPARE(form->windowTitle(), QString("Switch Clock (Switch.tim.json not read)"));
        form->Player()->EndRun();
    }

    // Destroying the window with a run in progress ends the run first.
    void destroyWhileRunning()
    {
        InFreshDirectory d;
        auto form = d.Open();
        Click(form->Player()->PlayButton());
        d.RunTo(*form, 1);
        // Destroying the form does not go through close(), so no question comes up and none is
        // arranged.
        form.reset();
        // The points are empty, so nothing switches: one 0 comes from opening and one from the
        // start of the run. Ending the run adds no write.
        QCOMPARE(d.port->Values(), (std::vector<std::uint8_t> { 0x00, 0x00 }));
    }

    // A failed save says why and keeps the window open; the user can then leave with No.
    void failedSaveKeepsWindowOpen()
    {
        InFreshDirectory d;
        // A folder at this name counts as a missing file when loading, so the window opens with a
        // fresh table, and only the save fails.
        QVERIFY(QDir(d.dir.path()).mkdir(QStringLiteral("Switch.tim")));
        auto form = d.Open();
        QVERIFY(form);
        QString shown;
        // The answer to the error box is arranged inside the first handler, before Yes is pressed,
        // because the failed save then opens that box while close() is still running.
        AnswerNextModal([&](QWidget *question) {
            AnswerNextModal([&](QWidget *error) {
                shown = qobject_cast<QMessageBox *>(error)->text();
                PressMessageBoxButton(error, QMessageBox::Ok);
            });
            PressMessageBoxButton(question, QMessageBox::Yes);
        });
        form->close();
        QVERIFY(shown.contains(QStringLiteral("Switch.tim")));
        QVERIFY(form->isVisible());
        // The failed save must leave the folder in place.
        QVERIFY(QFileInfo(d.SwitchTim()).isDir());

        CloseAnswer close;
        close.Give(*form, QMessageBox::No);
        form->close();
        QVERIFY(!form->isVisible());
    }

    // A file that opens but cannot be read: the reason is shown, no window, no write.
    void readErrorOpensNoWindow()
    {
        InFreshDirectory d;
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), d.SwitchTim()));
        QString shown;
        // Create itself shows the message box and waits for it, so the answer has to be ready
        // before the call.
        AnswerNextModal([&](QWidget *box) {
            shown = qobject_cast<QMessageBox *>(box)->text();
            PressMessageBoxButton(box, QMessageBox::Ok);
        });
        auto form = TSwitchClockForm::Create(nullptr);
        QVERIFY(!form);
        QVERIFY(shown.contains(QStringLiteral("Switch.tim")));
        // The relays keep their state when no window opens; the 0 of a normal opening is not
        // written.
        QVERIFY(d.port->Values().empty());
    }

    // A FIFO nobody writes to: the reason at once, no window, no write.
    void fifoOpensNoWindow()
    {
        InFreshDirectory d;
        // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain
        // open would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(d.SwitchTim()).constData(), 0600), 0);
        QString shown;
        AnswerNextModal([&](QWidget *box) {
            shown = qobject_cast<QMessageBox *>(box)->text();
            PressMessageBoxButton(box, QMessageBox::Ok);
        });
        auto form = TSwitchClockForm::Create(nullptr);
        QVERIFY(!form);
        // The text has to end with the reason, directly after the file name; the directory in
        // front of it changes from run to run.
        QVERIFY2(shown.endsWith(QStringLiteral("Switch.tim: Not a file")), qPrintable(shown));
        QVERIFY(d.port->Values().empty());
    }

    // Enter in a field edit reaches the window, which commits the line.
    void editAndCommitThroughTheWindow()
    {
        InFreshDirectory d;
        auto form = d.Open();
        TSwClockList *list = form->List();
        list->setFocus();
        // Row 1 is channel 2, so the committed value is looked for in Channels[1].
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(list->Editing());
        // The insert button works while the edits are open; the commit goes to the new point.
        list->FieldEdit(2)->setText(QStringLiteral("7"));
        form->InsertBut()->click();
        QVERIFY(list->Editing());
        QTest::keyClick(list->FieldEdit(2), Qt::Key_Enter);
        QVERIFY(!list->Editing());
        QCOMPARE(list->PointCount(), 2);
        // Field 2 is the hour of the on-time. The 7 typed before the insert is found in the first
        // point, while the second stays empty.
        QCOMPARE(list->ChannelPoint(1, 0).OnHour, 7);
        QCOMPARE(list->ChannelPoint(1, 1), SwitchPoint {});
        QVERIFY(form->isVisible());
        form->Player()->EndRun();
    }

    void buttonsPageInsertAndDelete()
    {
        InFreshDirectory d;
        auto form = d.Open();
        TSwClockList *list = form->List();
        form->InsertBut()->click();
        form->InsertBut()->click();
        QCOMPARE(list->PointCount(), 3);
        // Three presses for three points: there are at most two steps to the last one, so at least
        // one press meets the end and must stay there.
        form->NextBut()->click();
        form->NextBut()->click();
        form->NextBut()->click();
        QCOMPARE(list->CurrentPoint(), 2);
        // Deleting the last point moves the view back to the new last one, index 1.
        form->DeleteBut()->click();
        QCOMPARE(list->PointCount(), 2);
        QCOMPARE(list->CurrentPoint(), 1);
        // The second press is made at the first point and must not go below index 0.
        form->PrevBut()->click();
        form->PrevBut()->click();
        QCOMPARE(list->CurrentPoint(), 0);
        // After a button was used the focus goes back to the list. This can only be checked while
        // the window is active, so an inactive window passes as well.
        QTRY_VERIFY(list->hasFocus() || !form->isActiveWindow());
    }

    void informationBox()
    {
        InFreshDirectory d;
        auto form = d.Open();
        QString text;
        // No icon has the value -1, so the comparison with NoIcon, which is 0, fails if the box
        // never came up.
        int icon = -1;
        QStringList buttons;
        AnswerNextModal([&](QWidget *box) {
            auto *messageBox = qobject_cast<QMessageBox *>(box);
            text = messageBox->text();
            icon = messageBox->icon();
            for (QAbstractButton *b : messageBox->buttons())
                buttons << b->text();
            PressMessageBoxButton(box, QMessageBox::Ok);
        });
        form->InfoBut()->click();
        QCOMPARE(icon, int(QMessageBox::NoIcon));
        QCOMPARE(buttons.size(), 1);
        // Five lines, two empty lines, the last line (texts empty without a catalogue).
        QCOMPARE(text, QString("\n\n\n\n\n\n\n"));
        // Eight lines, all empty here, are joined by seven line breaks; the box must show exactly
        // what InfoText returns.
        QCOMPARE(text, TSwitchClockForm::InfoText());
    }
};

QTEST_MAIN(TestSwClockForm)
#include "tst_swclockform.moc"
