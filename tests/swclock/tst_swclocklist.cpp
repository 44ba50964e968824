/*
 * Drives a list widget that shows one switch point per channel as a text row, and the ten edits
 * that open over the selected row. The first tests check the free functions that format a row,
 * format the page label and parse a typed value. The others build the list on a window, change it
 * through its methods or through simulated keys and clicks, and compare the point table, the row
 * texts and the label. An edit session runs from BeginEdit, or Enter or a double click, to
 * CommitEdit. Enter in an edit only emits EditMessage, so a test has to connect an answer to it
 * before anything is stored.
 */
#include "SwTestHelpers.h"
#include "swclock/SwClockList.h"
#include "swclock/core/SwClockFile.h"

#include "WindowInput.h"

#include <QLabel>
#include <QTest>
#include <QWindow>
#include <memory>

// Lets SwitchPoint be a column type for addColumn and QFETCH. The macro has to stand at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(SwitchPoint)

namespace {
// A point that names its index, so that shifted points show.
SwitchPoint Numbered(int index)
{
    // The first value is index + 1, so even Numbered(0) differs from an empty SwitchPoint, whose
    // values are all 0.
    return Point({ index + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
}

// The list as the window holds it: on a parent, with its page label and
// points 0..count-1 numbered.
struct ListOnWindow {
    // Declared before the list, whose initializer takes its address. As the parent, the window
    // also deletes the list, so nothing here does.
    QWidget window;
    TSwClockList *list = new TSwClockList(&window);

    // Expects a count of at least 1: CreateChannels(true) already gives each channel one point, so
    // 0 would leave one empty point behind.
    explicit ListOnWindow(int count = 1)
    {
        window.resize(530, 330);
        list->setGeometry(20, 70, 400, 180);
        list->CreatePageLabel();
        list->CreateChannels(true);
        // Starts at 1 because the first point exists already; a count of 3 needs two insertions.
        for (int k = 1; k < count; ++k)
            list->InsertPoint();
        // Numbering waits until all insertions are done, because each one puts an empty point at
        // the current index and shifts the rest.
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < ChannelCount; ++c)
                list->SetChannelPoint(c, k, Numbered(k));
        list->RefreshRows();
        // BeginEdit and Enter work on the selected row, so tests that select none edit channel 0.
        list->setCurrentRow(0);
        // Showing the window creates its native window. Without that, windowHandle() would be null
        // for the tests that send keys and clicks through it.
        window.show();
        list->setFocus();
    }

    // Needed before keys are sent to the native window, since they reach a focused widget only in
    // an active window. Returns false if activation times out, so callers wrap it in QVERIFY.
    bool Activate()
    {
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

// The window's answer to the edits' message.
void CommitLikeTheWindow(TSwClockList *list)
{
    // The list is also the context object, so the connection ends with it and the captured pointer
    // cannot outlive the list.
    QObject::connect(list, &TSwClockList::EditMessage, list, [list](int id) {
        if (id == WM_SWCLOCK_COMMITEDIT)
            list->CommitEdit();
    });
}

// Keys as the window system delivers them: to the window, which hands them
// to the widget that has the focus.
void Type(QWidget *inWindow, std::initializer_list<Qt::Key> keys)
{
    for (Qt::Key key : keys)
        QTest::keyClick(inWindow->window()->windowHandle(), key);
}
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestSwClockList : public QObject {
    Q_OBJECT
private slots:
    // Channels count from 0 in code and from 1 in the text. Values are padded to two digits, with
    // a wider gap between the first five and the last five.
    void lineText_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<SwitchPoint>("point");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty point")
            << 0 << SwitchPoint {}
            << "Channel 1.      00    00    00    00    00        00    00    00    00    00";
        QTest::newRow("single digits get a leading zero")
            << 7 << Point({ 5, 2, 8, 0, 9, 5, 2, 17, 30, 1 })
            << "Channel 8.      05    02    08    00    09        05    02    17    30    01";
        // Two digits are a minimum, not a limit: 100 stays whole and pushes the rest of the line
        // to the right.
        QTest::newRow("100 widens the line")
            << 2 << Point({ 100, 1, 24, 59, 59, 12, 7, 23, 1, 2 })
            << "Channel 3.      100    01    24    59    59        12    07    23    01    02";
        QTest::newRow("65535 from a typed -1")
            << 3 << Point({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 65535 })
            << "Channel 4.      00    00    00    00    00        00    00    00    00    65535";
    }
    void lineText()
    {
        QFETCH(int, channel);
        QFETCH(SwitchPoint, point);
        QFETCH(QString, text);
        QCOMPARE(LineText(channel, point), text);
    }

    // The index comes in from 0 and is shown from 1, so 9 of 12 reads "10. of  12". Both numbers
    // are padded with blanks to two places, and five blanks precede the tail even when it is
    // empty.
    void pageLabel_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("text");
        QTest::newRow("fresh, no texts") << 0 << 1 << QString() << " 1. of   1     ";
        QTest::newRow("two digits") << 9 << 12 << "points"
                                    << "10. of  12     points";
        QTest::newRow("three digits widen") << 254 << 255 << "x"
                                            << "255. of  255     x";
    }
    void pageLabel()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(QString, tail);
        QFETCH(QString, text);
        QCOMPARE(PageLabelText(current, count, tail), text);
    }

    // Parsing skips leading blanks, accepts a sign and stops at the first character that is no
    // digit; without digits the value is 0. Negative values wrap at 16 bits, so -9 becomes 65536 -
    // 9 = 65527.
    void readFieldValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("digits") << "42" << 42;
        QTest::newRow("leading blank") << " 7" << 7;
        QTest::newRow("plus sign") << "+3" << 3;
        QTest::newRow("minus one wraps") << "-1" << 65535;
        QTest::newRow("minus nine wraps") << "-9" << 65527;
        QTest::newRow("stops at a letter") << "1a" << 1;
        QTest::newRow("letter first") << "a1" << 0;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blanks") << "  " << 0;
    }
    void readFieldValue()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(int(ReadFieldValue(text)), value);
    }

    // With points 0, 1, 2 and index 1 shown, the empty point takes index 1 while the old 1 and 2
    // move to 2 and 3. This has to hold in every channel, as the channels share one index.
    void insertKeepsIndexAndShifts()
    {
        ListOnWindow w(3);
        w.list->NextPoint();
        w.list->InsertPoint();
        QCOMPARE(w.list->PointCount(), 4);
        QCOMPARE(w.list->CurrentPoint(), 1);
        for (int c = 0; c < ChannelCount; ++c) {
            QCOMPARE(w.list->ChannelPoint(c, 0), Numbered(0));
            QCOMPARE(w.list->ChannelPoint(c, 1), SwitchPoint {});
            QCOMPARE(w.list->ChannelPoint(c, 2), Numbered(1));
            QCOMPARE(w.list->ChannelPoint(c, 3), Numbered(2));
        }
        // Row 4 must show the inserted point at once: "00", where Numbered(1) had put "02". No
        // RefreshRows is called here.
        QVERIFY(w.list->item(4)->text().startsWith("Channel 5.      00"));
        QVERIFY(w.list->PageLabel()->text().startsWith(" 2. of   4"));
    }

    // The last column lists the original indices of the points that remain, in order.
    void deletePoints_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("currentAfter");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("first of three") << 3 << 0 << 0 << QList<int> { 1, 2 };
        QTest::newRow("middle of three") << 3 << 1 << 1 << QList<int> { 0, 2 };
        // Deleting index 2 of three leaves indices 0 and 1, so the current index has to step back
        // to 1.
        QTest::newRow("last moves back") << 3 << 2 << 1 << QList<int> { 0, 1 };
        // With one point left, deleting changes nothing. The point keeps its value too, as it is
        // still compared with Numbered(0).
        QTest::newRow("the only point stays") << 1 << 0 << 0 << QList<int> { 0 };
    }
    void deletePoints()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, currentAfter);
        QFETCH(QList<int>, left);
        ListOnWindow w(count);
        for (int i = 0; i < current; ++i)
            w.list->NextPoint();
        w.list->DeletePoint();
        QCOMPARE(w.list->PointCount(), left.size());
        QCOMPARE(w.list->CurrentPoint(), currentAfter);
        for (int k = 0; k < left.size(); ++k)
            for (int c = 0; c < ChannelCount; ++c)
                QCOMPARE(w.list->ChannelPoint(c, k), Numbered(left[k]));
        // Works out the text expected for the point now shown. For "middle of three", left[1] is
        // 2, so the row must begin with 2 + 1, padded to "03".
        QVERIFY(w.list->item(0)->text().startsWith(
            QStringLiteral("Channel 1.      %1").arg(left[currentAfter] + 1, 2, 10, QLatin1Char('0'))));
    }

    void insertStopsAt255()
    {
        ListOnWindow w(1);
        // One point exists already, so 254 of the 300 calls take effect and the rest must be
        // ignored.
        for (int i = 0; i < 300; ++i)
            w.list->InsertPoint();
        QCOMPARE(w.list->PointCount(), 255);
        QCOMPARE(int(w.list->Table().Channels[7].size()), 255);
        // Inserting keeps the current index, so the label still shows the first point after all
        // the insertions.
        QCOMPARE(w.list->PageLabel()->text(), QString(" 1. of  255     "));
    }

    // Paging stops at both ends instead of wrapping: Previous at index 0 stays there, and the
    // third Next from index 0 of three stays at 2.
    void pagingLimits()
    {
        ListOnWindow w(3);
        w.list->PreviousPoint();
        QCOMPARE(w.list->CurrentPoint(), 0);
        w.list->NextPoint();
        w.list->NextPoint();
        w.list->NextPoint();
        QCOMPARE(w.list->CurrentPoint(), 2);
        QVERIFY(w.list->item(0)->text().startsWith("Channel 1.      03"));
        QVERIFY(w.list->PageLabel()->text().startsWith(" 3. of   3"));
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<int>("currentAfter");
        // Three points, showing index 1.
        QTest::newRow("I inserts") << int(Qt::Key_I) << int(Qt::NoModifier) << 4 << 1;
        QTest::newRow("Shift+I inserts") << int(Qt::Key_I) << int(Qt::ShiftModifier) << 4 << 1;
        QTest::newRow("Ctrl+I inserts") << int(Qt::Key_I) << int(Qt::ControlModifier) << 4 << 1;
        // Alt by itself blocks the letter, but the next row shows that Alt together with Shift
        // does not.
        QTest::newRow("Alt+I does nothing") << int(Qt::Key_I) << int(Qt::AltModifier) << 3 << 1;
        QTest::newRow("Alt+Shift+I inserts")
            << int(Qt::Key_I) << int(Qt::AltModifier | Qt::ShiftModifier) << 4 << 1;
        // Deleting index 1 of three leaves two points, and the index stays 1 because the former
        // third point moves into its place.
        QTest::newRow("D deletes") << int(Qt::Key_D) << int(Qt::NoModifier) << 2 << 1;
        QTest::newRow("Ctrl+D deletes") << int(Qt::Key_D) << int(Qt::ControlModifier) << 2 << 1;
        QTest::newRow("Alt+D does nothing") << int(Qt::Key_D) << int(Qt::AltModifier) << 3 << 1;
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << 3 << 2;
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << 3 << 0;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, countAfter);
        QFETCH(int, currentAfter);
        ListOnWindow w(3);
        w.list->NextPoint();
        // A row other than the first, so that a key that also moved the selection would show. A
        // plain list widget moves its current row on Page Up and Page Down and searches its items
        // by typed letters.
        w.list->setCurrentRow(4);
        QTest::keyClick(w.list, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.list->PointCount(), countAfter);
        QCOMPARE(w.list->CurrentPoint(), currentAfter);
        QCOMPARE(w.list->currentRow(), 4);
        QVERIFY(!w.list->Editing());
    }

    void arrowsMoveBetweenChannels()
    {
        ListOnWindow w(1);
        QTest::keyClick(w.list, Qt::Key_Down);
        QTest::keyClick(w.list, Qt::Key_Down);
        QCOMPARE(w.list->currentRow(), 2);
    }

    void editShowsSelectedLine()
    {
        ListOnWindow w(2);
        const SwitchPoint third = Point({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
        // Set without refreshing the rows, so the values expected in the edits have to come from
        // the table, not from the row text.
        w.list->SetChannelPoint(2, 0, third);
        w.list->setCurrentRow(2);
        QTest::keyClick(w.list, Qt::Key_Return);
        QVERIFY(w.list->Editing());
        // The list is disabled while editing. Its edits are children of the window, because
        // children of a disabled widget would be disabled with it.
        QVERIFY(!w.list->isEnabled());
        // Channel 3's line starts 44 pixels down in the list at 20, 70.
        const int lefts[] = { 106, 136, 166, 196, 226, 272, 302, 332, 362, 392 };
        // Positions are in window coordinates: 30 pixels from edit to edit, but 46 between the
        // fifth and sixth (226 to 272), following the wider gap in the row text. Values appear
        // without a leading zero.
        for (int f = 0; f < SwitchPointFieldCount; ++f) {
            TEditStepElem *edit = w.list->FieldEdit(f);
            QVERIFY(edit && edit->isVisible());
            QCOMPARE(edit->parentWidget(), &w.window);
            QCOMPARE(edit->pos(), QPoint(lefts[f], 70 + 44 + 3));
            QCOMPARE(edit->size(), QSize(22, 21));
            QCOMPARE(edit->maxLength(), 2);
            QCOMPARE(edit->text(), QString::number(f + 1));
        }
        // Focus may arrive only after events are processed, hence the retrying check. The Tab goes
        // to whichever widget then holds the focus.
        QTRY_VERIFY(w.list->FieldEdit(0)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(w.list->FieldEdit(1)->hasFocus());
    }

    // Enter in any edit takes all ten values into the selected channel's point.
    void commitFromAnyEdit_data()
    {
        QTest::addColumn<int>("field");
        for (int f : { 0, 4, 9 })
            QTest::addRow("Enter in edit %d", f) << f;
    }
    void commitFromAnyEdit()
    {
        QFETCH(int, field);
        ListOnWindow w(2);
        int messages = 0;
        // The window's answer to the edits' message.
        QObject::connect(w.list, &TSwClockList::EditMessage, w.list, [&](int id) {
            // A failing comparison returns from this lambda only. The commit is then skipped, and
            // the checks after the key press fail as well.
            QCOMPARE(id, WM_SWCLOCK_COMMITEDIT);
            ++messages;
            w.list->CommitEdit();
        });
        w.list->NextPoint();
        w.list->setCurrentRow(5);
        // Item views take mouse events on their viewport, and visualItemRect gives coordinates
        // relative to it.
        QTest::mouseDClick(
            w.list->viewport(), Qt::LeftButton, {}, w.list->visualItemRect(w.list->item(5)).center());
        QVERIFY(w.list->Editing());
        // One text per edit in field order. "-1" is stored as 65535, "1a" as 1 and the empty text
        // as 0.
        const char *typed[] = { "12", "2", "24", "30", "0", "0", "-1", "1a", "", "99" };
        for (int f = 0; f < SwitchPointFieldCount; ++f) {
            // Clearing first makes room under the two character limit, and is what leaves the edit
            // with the empty text really empty.
            w.list->FieldEdit(f)->clear();
            QTest::keyClicks(w.list->FieldEdit(f), typed[f]);
        }
        QTest::keyClick(w.list->FieldEdit(field), Qt::Key_Return);
        QCOMPARE(messages, 1);
        QCOMPARE(w.list->ChannelPoint(5, 1), Point({ 12, 2, 24, 30, 0, 0, 65535, 1, 0, 99 }));
        // Another point of the same channel and the same point of another channel must both be
        // untouched, so a commit that writes too widely shows.
        QCOMPARE(w.list->ChannelPoint(5, 0), Numbered(0));
        QCOMPARE(w.list->ChannelPoint(4, 1), Numbered(1));
        QVERIFY(!w.list->Editing());
        QVERIFY(w.list->isEnabled());
        QVERIFY(!w.list->FieldEdit(0)->isVisible());
        QCOMPARE(w.list->item(5)->text(),
            QString("Channel 6.      12    02    24    30    00        00    65535    01    00    99"));
        QTRY_VERIFY(w.list->hasFocus());
    }

    // The buttons stay usable while editing; the commit goes to the point current then.
    void insertWhileEditing()
    {
        ListOnWindow w(2);
        w.list->NextPoint();
        w.list->BeginEdit();
        w.list->FieldEdit(0)->setText("7");
        // The empty point takes index 1 and the edited one moves to 2. The commit therefore writes
        // to the new point, with 7 from the first edit and zeros from the other nine, while
        // Numbered(1) survives at index 2.
        w.list->InsertPoint();
        QVERIFY(w.list->Editing());
        w.list->CommitEdit();
        QCOMPARE(w.list->PointCount(), 3);
        QCOMPARE(w.list->ChannelPoint(0, 1), Point({ 7, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
        QCOMPARE(w.list->ChannelPoint(0, 2), Numbered(1));
    }

    // The table is the one count of points: whatever the order of the
    // operations, the count, every channel and the index shown agree.
    void countFollowsTheTable_data()
    {
        // In "EIND" the insertion makes the first point at index 0, Next has nowhere to go and
        // Delete keeps the only point, which gives count 1 and index 0. In "FIINNE" index 2 of
        // three points has to fall back to 0 when the table is emptied.
        QTest::addColumn<QString>("operations");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        // E: channels without points, F: one empty point each, I: insert,
        // D: delete, N: next, P: previous.
        QTest::newRow("without points, insert, next, delete") << "EIND" << 1 << 0;
        QTest::newRow("without points, delete, next") << "EDN" << 0 << 0;
        QTest::newRow("without points, insert twice, next, delete") << "EIIND" << 1 << 0;
        QTest::newRow("fresh, insert, next, delete") << "FIND" << 1 << 0;
        QTest::newRow("three points, last, back to none") << "FIINNE" << 0 << 0;
        QTest::newRow("three points, last, fresh again") << "FIINNF" << 1 << 0;
    }
    void countFollowsTheTable()
    {
        QFETCH(QString, operations);
        QFETCH(int, count);
        QFETCH(int, current);
        // Built by hand rather than with ListOnWindow, because the operations themselves have to
        // create the channels.
        QWidget window;
        auto *list = new TSwClockList(&window);
        list->CreatePageLabel();
        QCOMPARE(list->PointCount(), 1);
        for (QChar op : operations) {
            switch (op.toLatin1()) {
            case 'E':
                list->CreateChannels(false);
                break;
            case 'F':
                list->CreateChannels(true);
                break;
            case 'I':
                list->InsertPoint();
                break;
            case 'D':
                list->DeletePoint();
                break;
            case 'N':
                list->NextPoint();
                break;
            case 'P':
                list->PreviousPoint();
                break;
            }
            // Checked after every operation, not only at the end, so the step that breaks the
            // agreement is the one that fails.
            for (const auto &channel : list->Table().Channels)
                QCOMPARE(int(channel.size()), list->PointCount());
            QVERIFY(list->CurrentPoint() == 0 || list->CurrentPoint() < list->PointCount());
        }
        QCOMPARE(list->PointCount(), count);
        QCOMPARE(list->CurrentPoint(), current);
        list->RefreshRows();
        // The first ten characters hold the index and the count, as in " 1. of   1"; the tail is
        // left out of the comparison.
        QCOMPARE(list->PageLabel()->text().left(10), PageLabelText(current, count, {}).left(10));
        // Without points there is no entry at the current index to compare the row with.
        if (count > 0)
            QCOMPARE(list->item(0)->text(), LineText(0, list->ChannelPoint(0, current)));
    }

    // Channels created without points name their channel only and offer nothing to edit.
    void channelsWithoutPoints()
    {
        QWidget window;
        auto *list = new TSwClockList(&window);
        list->CreateChannels(false);
        list->RefreshRows();
        QCOMPARE(list->count(), ChannelCount);
        QCOMPARE(list->PointCount(), 0);
        QCOMPARE(list->item(0)->text(), QString("Channel 1."));
        // With no point to edit, BeginEdit must neither open edits nor leave the list disabled.
        list->BeginEdit();
        QVERIFY(!list->Editing());
        QVERIFY(list->isEnabled());
        // A commit without open edits must do nothing. The insertion that follows gives the first
        // point, and its row must show without a refresh.
        list->CommitEdit();
        list->InsertPoint();
        QCOMPARE(list->item(0)->text(), LineText(0, SwitchPoint {}));
        list->BeginEdit();
        QVERIFY(list->Editing());
        // A new table closes the edits of the old one.
        list->CreateChannels(false);
        QVERIFY(!list->Editing());
        QVERIFY(list->isEnabled());
        // The edits were closed with the old table, so this late commit must not write or create a
        // point.
        list->CommitEdit();
        QCOMPARE(list->PointCount(), 0);
    }

    // The field that takes the focus when editing starts is selected, as
    // those Tab reaches are: what is typed replaces the value.
    void typingReplacesTheFirstField_data()
    {
        // The stored value is what the first edit shows when it opens. 65535 is already over the
        // two character limit, so typing 7 works only if the whole value is selected.
        QTest::addColumn<bool>("byDoubleClick");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("month");
        QTest::newRow("Enter, 0 becomes 12") << false << 0 << QByteArray("12") << 12;
        QTest::newRow("Enter, 12 becomes 5") << false << 12 << QByteArray("5") << 5;
        QTest::newRow("Enter, 65535 becomes 7") << false << 65535 << QByteArray("7") << 7;
        QTest::newRow("double click, 1 becomes 12") << true << 1 << QByteArray("12") << 12;
    }
    void typingReplacesTheFirstField()
    {
        QFETCH(bool, byDoubleClick);
        QFETCH(int, stored);
        QFETCH(QByteArray, typed);
        QFETCH(int, month);
        ListOnWindow w(1);
        w.list->SetChannelPoint(2, 0, Point({ stored, 4, 0, 0, 0, 0, 0, 0, 0, 0 }));
        w.list->RefreshRows();
        CommitLikeTheWindow(w.list);
        QVERIFY(w.Activate());
        if (byDoubleClick) {
            // The click goes to the native window, so the centre of the row is mapped from the
            // viewport to window coordinates.
            const QPoint row
                = w.list->viewport()->mapTo(&w.window, w.list->visualItemRect(w.list->item(2)).center());
            QTest::mouseDClick(w.window.windowHandle(), Qt::LeftButton, {}, row);
        } else {
            w.list->setCurrentRow(2);
            PressKey(&w.window, ReturnKey);
        }
        QVERIFY(w.list->Editing());
        QTRY_VERIFY(w.list->FieldEdit(0)->hasFocus());
        TypeDigits(&w.window, typed.constData());
        // The next field, reached with Tab, was selected all along.
        PressKey(&w.window, TabKey);
        // Replaces the stored 4. Without a selection in the second edit, the digit would join the
        // 4 instead of giving 3.
        TypeDigits(&w.window, "3");
        PressKey(&w.window, ReturnKey);
        QVERIFY(!w.list->Editing());
        QCOMPARE(w.list->ChannelPoint(2, 0), Point({ month, 3, 0, 0, 0, 0, 0, 0, 0, 0 }));
    }

    // Values wider than two digits show whole in the edits and go back unchanged.
    void editsShowWholeValues()
    {
        ListOnWindow w(1);
        // Mixes values of one to five digits, so a value cut to the edits' two character limit
        // would show either in the texts or after the commit.
        const SwitchPoint wide = Point({ 100, 65535, 24, 59, 5, 999, 31, 0, 1000, 12 });
        w.list->SetChannelPoint(3, 0, wide);
        w.list->RefreshRows();
        w.list->setCurrentRow(3);
        CommitLikeTheWindow(w.list);
        QVERIFY(w.Activate());
        Type(w.list, { Qt::Key_Return });
        QVERIFY(w.list->Editing());
        // Edit f belongs to member SwitchPointFields[f]; the pointer to member reads the matching
        // value from the point.
        for (int f = 0; f < SwitchPointFieldCount; ++f)
            QCOMPARE(w.list->FieldEdit(f)->text(), QString::number(wide.*SwitchPointFields[f]));
        // Those without the focus show the start of their values, as does one
        // that the focus left.
        for (int f = 1; f < SwitchPointFieldCount; ++f)
            QCOMPARE(w.list->FieldEdit(f)->cursorPosition(), 0);
        // End puts the cursor behind "100", so finding it at 0 after the Tab proves that losing
        // the focus moves it back.
        Type(w.list, { Qt::Key_End, Qt::Key_Tab });
        QTRY_VERIFY(w.list->FieldEdit(1)->hasFocus());
        QCOMPARE(w.list->FieldEdit(0)->cursorPosition(), 0);
        Type(w.list, { Qt::Key_Return });
        QVERIFY(!w.list->Editing());
        QCOMPARE(w.list->ChannelPoint(3, 0), wide);
    }

    // Typing stops at two characters; a wider value shown takes no more
    // characters, while deleting and replacing a selection still work.
    void typingIsLimited_data()
    {
        // Each character in the keys column is one key press, replayed in order on the first edit.
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        // Home ^, End $, Left [, Backspace <, select all *; other characters are typed.
        QTest::newRow("under the limit") << 5 << "$67"
                                         << "56";
        QTest::newRow("at the limit") << 12 << "$3"
                                      << "12";
        QTest::newRow("over the limit, at the end") << 100 << "$4567"
                                                    << "100";
        QTest::newRow("over the limit, at the start") << 65535 << "^9"
                                                      << "65535";
        // Backspace turns 100 into 10, which is exactly at the limit, so the 7 is still refused.
        QTest::newRow("deleting down to the limit") << 100 << "$<7"
                                                    << "10";
        // Two deletions leave 1, which has room for one more character, so the 7 is taken and
        // gives 17.
        QTest::newRow("deleting below the limit") << 100 << "$<<7"
                                                  << "17";
        // Left puts the cursor before the last 0. The two deletions remove the 0 and the 1 in
        // front of it, so the 7 lands before what remains and gives 70, not 07.
        QTest::newRow("deleting in the middle keeps the cursor") << 100 << "$[<<7"
                                                                 << "70";
        // The first digit replaces the selected text, the second fills the limit and the 9 is
        // refused.
        QTest::newRow("replacing the whole value") << 65535 << "*789"
                                                   << "78";
        QTest::newRow("a minus sign") << 0 << "*-1"
                                      << "-1";
    }
    void typingIsLimited()
    {
        QFETCH(int, shown);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        ListOnWindow w(1);
        w.list->SetChannelPoint(0, 0, Point({ shown, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
        CommitLikeTheWindow(w.list);
        QVERIFY(w.Activate());
        // This Enter goes to the focused list and opens the edits; the one at the end goes to the
        // edit and commits.
        Type(w.list, { Qt::Key_Return });
        TEditStepElem *edit = w.list->FieldEdit(0);
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->text(), QString::number(shown));
        for (QChar key : keys) {
            switch (key.toLatin1()) {
            case '^':
                Type(w.list, { Qt::Key_Home });
                break;
            case '$':
                Type(w.list, { Qt::Key_End });
                break;
            case '[':
                Type(w.list, { Qt::Key_Left });
                break;
            case '<':
                Type(w.list, { Qt::Key_Backspace });
                break;
            case '*':
                QTest::keyClick(w.window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
                break;
            default:
                QTest::keyClick(w.window.windowHandle(), key.toLatin1());
            }
        }
        QCOMPARE(edit->text(), text);
        Type(w.list, { Qt::Key_Return });
        // Whatever text the limit allowed is stored as ReadFieldValue parses it, so "-1" ends up
        // as 65535.
        QCOMPARE(w.list->ChannelPoint(0, 0).OnMonth, ReadFieldValue(text));
    }

    // The edits are children of the window, so deleting the list alone does not remove them
    // through Qt's parentage; the list has to take them along. The window stays alive throughout,
    // and the QPointer turns null once the edit is destroyed.
    void editsGoWithTheList()
    {
        auto window = std::make_unique<QWidget>();
        auto *list = new TSwClockList(window.get());
        list->CreateChannels(true);
        list->BeginEdit();
        QPointer<TEditStepElem> edit = list->FieldEdit(3);
        QVERIFY(edit);
        delete list;
        QVERIFY(!edit);
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestSwClockList)
#include "tst_swclocklist.moc"
