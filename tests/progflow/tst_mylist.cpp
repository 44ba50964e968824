/*
 * Drives a visible step list with mouse and key events and checks its steps, selection, modified
 * state, editors and painted LEDs. ShownList fills and shows the list and turns rows and channels
 * into points. A click selects the row under it and, on an LED, also toggles that channel. The
 * four time editors are shared by all rows: they move to the selected step, show its values and
 * write what is typed back into it.
 */
#include "progflow/MyList.h"
#include "widgets/Bitmaps.h"

#include <QTest>
#include <QWindow>

namespace {

// A shown list of count new steps, so that rows have their places.
struct ShownList {
    explicit ShownList(int count)
    {
        for (int i = 0; i < count; ++i)
            list.AddStep(ProgramStep {});
        // AddStep marks the list as modified. Clearing that here lets a test see only the changes
        // it makes itself.
        list.SetModified(false);
        list.show();
        // Lays the rows out now instead of at some later event, so that the points computed from
        // row numbers are right.
        list.doItemsLayout();
        list.activateWindow();
        // Key presses need an active window. A failure here leaves only the constructor, so the
        // test still runs on.
        QVERIFY(QTest::qWaitForWindowActive(&list));
    }
    // Ten pixels below the top of the row, which holds only while the list is not scrolled.
    QPoint RowPoint(int row, int x) const { return { x, row * TMyList::ItemHeight + 10 }; }
    // There is no window handle until the list has been shown.
    QWindow *Window() const { return list.window()->windowHandle(); }
    // A point of the viewport in the window's coordinates.
    QPoint InWindow(QWidget *child, QPoint point) const { return child->mapTo(list.window(), point); }
    void Click(int row, int x)
    {
        // Sent to the window and not to the viewport, so that Qt picks the widget under the point,
        // as it does for a real mouse.
        QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow(list.viewport(), RowPoint(row, x)));
    }
    void DoubleClick(int row, int x)
    {
        // Stands for both presses of the pair, not just the second.
        QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(list.viewport(), RowPoint(row, x)));
    }
    // The colour at the middle of channel bit's LED in row.
    QRgb LedColour(int row, int bit)
    {
        // Grabbing paints the viewport anew, so the picture shows the present state.
        const QImage image = list.viewport()->grab().toImage();
        // Forces the pixel to be opaque, so that it can be compared with the LED colours whatever
        // alpha the image has.
        return image.pixel(TMyList::LedLeft + 1 + TMyList::LedPitch * bit + 7,
                   row * TMyList::ItemHeight + TMyList::CellTop + 8)
            | 0xFF000000;
    }
    TMyList list;
};

} // namespace

class tst_MyList : public QObject {
    Q_OBJECT
private slots:
    void ledPress_data();
    void ledPress();
    void pressBelowTheLastStep();
    void secondPressTogglesBackAndRedraws();
    void fastSecondPressToggles();
    void newStepsShowDarkLeds();
    void editorsFollowTheSelection();
    void typing_data();
    void typing();
    void typingStopsAtTheLimit_data();
    void typingStopsAtTheLimit();
    void selectionRules_data();
    void selectionRules();
    void clearHidesEditors();
    void editorsWithoutFocusShowTheStart_data();
    void editorsWithoutFocusShowTheStart();
};

void tst_MyList::ledPress_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("pattern");
    QTest::addColumn<bool>("modified");
    // Left of the LEDs a click selects the step but leaves the program unmodified.
    QTest::newRow("x 60 only selects") << 60 << 0x00 << false;
    QTest::newRow("x 10 only selects") << 10 << 0x00 << false;
    QTest::newRow("x 61 channel 1") << 61 << 0x01 << true;
    QTest::newRow("x 74 channel 1") << 74 << 0x01 << true;
    QTest::newRow("x 75 channel 2") << 75 << 0x02 << true;
    QTest::newRow("x 165 channel 8") << 165 << 0x80 << true;
    QTest::newRow("x 179 channel 8") << 179 << 0x80 << true;
    // Just right of the last LED no channel changes, yet the list counts as modified.
    QTest::newRow("x 180 no channel") << 180 << 0x00 << true;
}

void tst_MyList::ledPress()
{
    QFETCH(int, x);
    QFETCH(int, pattern);
    QFETCH(bool, modified);
    ShownList shown(3);
    // The middle row of three, so a press that lands one row too high or too low would show.
    shown.Click(1, x);
    QCOMPARE(int(shown.list.Step(1).Pattern), pattern);
    QCOMPARE(int(shown.list.Step(0).Pattern), 0);
    QCOMPARE(int(shown.list.Step(2).Pattern), 0);
    QCOMPARE(shown.list.Modified(), modified);
    QCOMPARE(shown.list.SelectedIndex(), 1);
}

void tst_MyList::pressBelowTheLastStep()
{
    ShownList shown(2);
    // Row 5 lies below both steps. The x of channel 1 makes sure that only the row is wrong.
    shown.Click(5, 61);
    QCOMPARE(int(shown.list.Step(0).Pattern) | int(shown.list.Step(1).Pattern), 0);
    QVERIFY(!shown.list.Modified());
}

void tst_MyList::secondPressTogglesBackAndRedraws()
{
    ShownList shown(2);
    QCOMPARE(shown.LedColour(1, 2), Bitmap::LedOffColour);
    // With columns 15 pixels wide from 75 on, 92 falls in the one from 90 to 104: channel 3, bit
    // 2, value 0x04.
    shown.Click(1, 92);
    QCOMPARE(int(shown.list.Step(1).Pattern), 0x04);
    QCOMPARE(shown.LedColour(1, 2), Bitmap::LedOnColour);
    shown.Click(1, 92);
    QCOMPARE(int(shown.list.Step(1).Pattern), 0x00);
    QCOMPARE(shown.LedColour(1, 2), Bitmap::LedOffColour);
}

void tst_MyList::fastSecondPressToggles()
{
    // Two presses in quick succession: the window system reports the second
    // as a double click.
    ShownList shown(2);
    // The first press lights channel 3 and the second puts it out, so the pattern ends at 0.
    shown.DoubleClick(1, 92);
    QCOMPARE(int(shown.list.Step(1).Pattern), 0x00);
    QCOMPARE(shown.LedColour(1, 2), Bitmap::LedOffColour);
    // A program that is back where it began still counts as modified.
    QVERIFY(shown.list.Modified());
    QCOMPARE(shown.list.SelectedIndex(), 1);
    // Three presses on channel 8 in all: on, off, on. If the double click counted as one press,
    // the LED would end dark.
    shown.DoubleClick(0, 170);
    shown.Click(0, 170);
    QCOMPARE(int(shown.list.Step(0).Pattern), 0x80);
    QCOMPARE(shown.LedColour(0, 7), Bitmap::LedOnColour);
    QCOMPARE(int(shown.list.Step(1).Pattern), 0x00);
}

void tst_MyList::newStepsShowDarkLeds()
{
    ShownList shown(1);
    for (int bit = 0; bit < 8; ++bit)
        QCOMPARE(shown.LedColour(0, bit), Bitmap::LedOffColour);
    // An assignment through the reference gives the list no notice, so the repaint has to be asked
    // for.
    shown.list.Step(0).Pattern = 0x81;
    shown.list.RepaintSteps();
    QCOMPARE(shown.LedColour(0, 0), Bitmap::LedOnColour);
    QCOMPARE(shown.LedColour(0, 1), Bitmap::LedOffColour);
    QCOMPARE(shown.LedColour(0, 7), Bitmap::LedOnColour);
}

void tst_MyList::editorsFollowTheSelection()
{
    ShownList shown(0);
    TMyList &list = shown.list;
    list.AddStep(ProgramStep { 0, 0, 1, 2, 300, 4 });
    list.SetModified(false);
    TTimeEdit *hours = list.TimeEdit(StepField::Hours);
    // Without a selected step there is nothing to edit, so the editors are hidden.
    QVERIFY(!hours->isVisible());

    shown.Click(0, 20);
    QCOMPARE(list.SelectedIndex(), 0);
    const QStringList expected { "1", "2", "300", "4" };
    // The time fields are numbered 1 to 4, from hours to milliseconds, while the texts and the
    // offsets start at 0.
    for (int f = 1; f <= 4; ++f) {
        TTimeEdit *edit = list.TimeEdit(static_cast<StepField>(f));
        QVERIFY(edit->isVisible());
        QCOMPARE(edit->text(), expected[f - 1]);
        QCOMPARE(edit->y(), TMyList::CellTop);
        QCOMPARE(edit->x(), TMyList::TimeLeft + TMyList::EditOffsets[std::size_t(f - 1)]);
    }
    // Showing a step's values is no change of the program.
    QVERIFY(!list.Modified());

    list.AddStep(ProgramStep {});
    shown.Click(1, 20);
    QCOMPARE(hours->y(), TMyList::ItemHeight + TMyList::CellTop);
    QCOMPARE(hours->text(), QStringLiteral("0"));
    // The editors now show 0 for the second step. Loading that must not write into the first one,
    // which keeps its 300 seconds.
    QCOMPARE(int(list.Step(0).Seconds), 300);

    // An index of -1 means that no step is selected.
    list.SetSelectedIndex(-1);
    QVERIFY(!hours->isVisible());
    QVERIFY(list.EditsHidden());
}

void tst_MyList::typing_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("7x in minutes") << 2 << "7x" << 7;
    QTest::newRow("letter in seconds") << 3 << "q" << 0;
    // Each key updates the step: the lone minus reads as 0, and the full -1 wraps to 65535.
    QTest::newRow("-1 in hours") << 1 << "-1" << 65535;
    QTest::newRow("99 in seconds") << 3 << "99" << 99;
    // The milliseconds editor takes one character, so the 7 is refused and 5 remains.
    QTest::newRow("one character of milliseconds") << 4 << "57" << 5;
    QTest::newRow("$F in minutes") << 2 << "$F" << 15;
}

void tst_MyList::typing()
{
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    ShownList shown(3);
    shown.Click(1, 20);
    TTimeEdit *edit = shown.list.TimeEdit(static_cast<StepField>(field));
    // Makes room first: the 0 already shown would fill the milliseconds editor and block the
    // typing.
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(int(FieldOf(shown.list.Step(1), static_cast<StepField>(field))), stored);
    QCOMPARE(shown.list.Step(0), ProgramStep {});
    QVERIFY(shown.list.Modified());
    // Once another step is selected, the editors show that step and the
    // typed step keeps its value.
    shown.Click(2, 20);
    QCOMPARE(edit->text(), QStringLiteral("0"));
    QCOMPARE(int(FieldOf(shown.list.Step(1), static_cast<StepField>(field))), stored);
}

using KeyList = QList<QKeyCombination>;

void tst_MyList::typingStopsAtTheLimit_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<KeyList>("keys");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("stored");
    const auto end = QKeyCombination(Qt::Key_End), home = QKeyCombination(Qt::Key_Home);
    const auto selectAll = QKeyCombination(Qt::ControlModifier, Qt::Key_A);
    const auto selectRight = QKeyCombination(Qt::ShiftModifier, Qt::Key_Right);
    const auto backspace = QKeyCombination(Qt::Key_Backspace);
    // A stored value may be longer than what can be typed. It is shown whole, but further digits
    // are refused.
    QTest::newRow("300 s: End 4567") << 3 << 300 << KeyList { end } << "4567"
                                     << "300" << 300;
    // Backspace leaves 30, which already fills the two places, so the 4 is refused.
    QTest::newRow("300 s: Backspace then 4") << 3 << 300 << KeyList { end, backspace } << "4"
                                             << "30" << 30;
    // The 4 replaces the whole text, the 5 still fits and the 6 does not.
    QTest::newRow("300 s: all replaced by 45") << 3 << 300 << KeyList { selectAll } << "456"
                                               << "45" << 45;
    // Replacing one digit would give 500, still three characters for two places, so the key has no
    // effect.
    QTest::newRow("300 s: one digit replaced") << 3 << 300 << KeyList { home, selectRight } << "5"
                                               << "300" << 300;
    // Deleting works on an overlong text too. The three zeros stay as they are, and the step
    // stores 0.
    QTest::newRow("3000 min: Home Delete")
        << 2 << 3000 << KeyList { home, QKeyCombination(Qt::Key_Delete) } << ""
        << "000" << 0;
    QTest::newRow("12 h: End 3") << 1 << 12 << KeyList { end } << "3"
                                 << "12" << 12;
    // The text is full, but replacing a digit does not lengthen it, so the 7 is taken.
    QTest::newRow("12 h: last digit replaced")
        << 1 << 12 << KeyList { end, QKeyCombination(Qt::ShiftModifier, Qt::Key_Left) } << "7"
        << "17" << 17;
    QTest::newRow("7 ms: End 8") << 4 << 7 << KeyList { end } << "8"
                                 << "7" << 7;
}

void tst_MyList::editorsWithoutFocusShowTheStart_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("value");
    QTest::newRow("65535 h") << 1 << 65535;
    QTest::newRow("300 min") << 2 << 300;
    QTest::newRow("300 s") << 3 << 300;
    QTest::newRow("12 s") << 3 << 12;
}

void tst_MyList::editorsWithoutFocusShowTheStart()
{
    // The editors are narrower than a long value: with the cursor at its
    // end, an editor shows only the last digits.
    QFETCH(int, field);
    QFETCH(int, value);
    ShownList list(2);
    // Stored before the step is selected, because selecting it is what loads the editors.
    FieldOf(list.list.Step(1), static_cast<StepField>(field)) = static_cast<std::uint16_t>(value);
    list.Click(1, 20);
    TTimeEdit *edit = list.list.TimeEdit(static_cast<StepField>(field));
    QCOMPARE(edit->text(), QString::number(value));
    QCOMPARE(edit->cursorPosition(), 0);

    // Typed into, then left with Tab.
    QTest::mouseClick(list.Window(), Qt::LeftButton, {}, list.InWindow(edit, { 3, 8 }));
    QVERIFY(edit->hasFocus());
    QTest::keyClick(list.Window(), Qt::Key_End);
    // Shows that the cursor really was at the end, so that the 0 after Tab comes from leaving the
    // editor.
    QCOMPARE(edit->cursorPosition(), edit->text().size());
    QTest::keyClick(list.Window(), Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());
    QCOMPARE(edit->cursorPosition(), 0);

    // Set again by the program while another step was selected.
    list.Click(0, 20);
    list.Click(1, 20);
    QCOMPARE(edit->text(), QString::number(value));
    QCOMPARE(edit->cursorPosition(), 0);
}

void tst_MyList::typingStopsAtTheLimit()
{
    QFETCH(int, field);
    QFETCH(int, value);
    QFETCH(KeyList, keys);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, stored);
    ShownList list(2);
    FieldOf(list.list.Step(1), static_cast<StepField>(field)) = static_cast<std::uint16_t>(value);
    list.Click(1, 20);
    TTimeEdit *edit = list.list.TimeEdit(static_cast<StepField>(field));
    QCOMPARE(edit->text(), QString::number(value));
    QTest::mouseClick(list.Window(), Qt::LeftButton, {}, list.InWindow(edit, { 3, 8 }));
    QVERIFY(edit->hasFocus());
    // The keys place the cursor or the selection first, and the characters are typed after that.
    for (QKeyCombination key : keys)
        QTest::keyClick(list.Window(), key.key(), key.keyboardModifiers());
    for (QChar c : typed)
        QTest::keyClick(list.Window(), c.toLatin1());
    QCOMPARE(edit->text(), shown);
    QCOMPARE(int(FieldOf(list.list.Step(1), static_cast<StepField>(field))), stored);
}

void tst_MyList::selectionRules_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("countAfter");
    QTest::addColumn<int>("selectedAfter");
    QTest::addColumn<bool>("modified");

    // Deletion needs a selected step, even though the index given is valid.
    QTest::newRow("delete without selection") << 3 << -1 << "delete" << 1 << 3 << -1 << false;
    QTest::newRow("delete past the end") << 3 << 0 << "delete" << 3 << 3 << 0 << false;
    QTest::newRow("delete a negative index") << 3 << 0 << "delete" << -1 << 3 << 0 << false;
    QTest::newRow("delete the only step") << 1 << 0 << "delete" << 0 << 0 << -1 << true;
    // Index 2 no longer exists, so the selection moves to the new last step.
    QTest::newRow("delete the last step") << 3 << 2 << "delete" << 2 << 2 << 1 << true;
    // The selection stays at 1, where the former third step now lies.
    QTest::newRow("delete the middle step") << 3 << 1 << "delete" << 1 << 2 << 1 << true;
    // The selection goes to the place of the deletion and does not follow the step selected
    // before.
    QTest::newRow("delete another step") << 3 << 2 << "delete" << 0 << 2 << 0 << true;
    // An insertion at or before the selection pushes it down by one, here from 1 to 2, so the same
    // step stays selected.
    QTest::newRow("insert before the selection") << 3 << 1 << "insert" << 0 << 4 << 2 << true;
    QTest::newRow("insert at the selection") << 3 << 1 << "insert" << 1 << 4 << 2 << true;
    QTest::newRow("insert after the selection") << 3 << 1 << "insert" << 2 << 4 << 1 << true;
    QTest::newRow("insert at the end") << 3 << 1 << "insert" << 3 << 4 << 1 << true;
    // An index equal to the count appends, as in the row above. Anything beyond it is refused and
    // modifies nothing.
    QTest::newRow("insert past the end") << 3 << 1 << "insert" << 9 << 3 << 1 << false;
    // The new step is not selected by being inserted.
    QTest::newRow("insert into an empty list") << 0 << -1 << "insert" << 0 << 1 << -1 << true;
    QTest::newRow("add keeps the selection") << 3 << 0 << "add" << 0 << 4 << 0 << true;
}

void tst_MyList::selectionRules()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(QString, operation);
    QFETCH(int, index);
    QFETCH(int, countAfter);
    QFETCH(int, selectedAfter);
    QFETCH(bool, modified);

    ShownList shown(0);
    TMyList &list = shown.list;
    for (int i = 0; i < count; ++i)
        list.AddStep(ProgramStep { static_cast<std::uint8_t>(i + 1) });
    list.SetSelectedIndex(selected);
    list.SetModified(false);
    // Taken before the operation. With no selection there is no step to ask.
    const int selectedPattern = selected >= 0 ? list.Step(selected).Pattern : -1;

    if (operation == QLatin1String("delete"))
        list.DeleteStep(index);
    else if (operation == QLatin1String("insert"))
        list.InsertStep(index, ProgramStep { 0x55 });
    else
        QCOMPARE(list.AddStep(ProgramStep { 0x55 }), count);

    QCOMPARE(list.StepCount(), countAfter);
    QCOMPARE(list.SelectedIndex(), selectedAfter);
    QCOMPARE(list.Modified(), modified);
    // The editors are hidden exactly when no step is selected, whatever the operation was.
    QCOMPARE(list.EditsHidden(), selectedAfter < 0);
    QCOMPARE(list.TimeEdit(StepField::Seconds)->isVisible(), selectedAfter >= 0);
    // Insertion keeps the same step selected, wherever it now lies.
    if (operation != QLatin1String("delete") && selectedAfter >= 0)
        QCOMPARE(int(list.Step(selectedAfter).Pattern), selectedPattern);
}

void tst_MyList::clearHidesEditors()
{
    ShownList shown(3);
    shown.list.SetSelectedIndex(1);
    // Makes sure that the editor was visible, or its absence after clearing would prove nothing.
    QVERIFY(shown.list.TimeEdit(StepField::Hours)->isVisible());
    shown.list.ClearSteps();
    QCOMPARE(shown.list.StepCount(), 0);
    QCOMPARE(shown.list.SelectedIndex(), -1);
    QVERIFY(shown.list.EditsHidden());
    QVERIFY(!shown.list.TimeEdit(StepField::Hours)->isVisible());
    QVERIFY(shown.list.Modified());
}

QTEST_MAIN(tst_MyList)
#include "tst_mylist.moc"
