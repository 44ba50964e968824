// The status bar of each window shows the hint of the control under the
// pointer, the nearest enclosing control's where a control has none, and
// nothing where no control has one. The pointer moves through the windows as
// the window system moves it.
#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/ProgFlow.h"
#include "shell/core/Language.h"
#include "swclock/SwClockForm.h"
#include "swclock/SwClockList.h"
#include "swclock/SwPlayer.h"
#include "widgets/Hint.h"
#include "widgets/PlayerButton.h"

#include "TestSupport.h"
#include "WindowInput.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {
// One stop of the pointer: pos is in the coordinates of widget, and name serves only the failure
// text.
struct Place {
    const char *name;
    QWidget *widget;
    QPoint pos;
    int hintId; // 0: no hint
};

// Visits each place in turn and collects every place whose status bar text
// is not the long hint of its text.
QStringList WrongHints(const std::vector<Place> &places, const QStatusBar *bar)
{
    // Collects the failures instead of stopping at the first. The order of the places matters: the
    // bar keeps its text from one stop to the next, so a place with hintId 0 passes only if the
    // hint before it was cleared.
    QStringList wrong;
    for (const Place &place : places) {
        MovePointer(place.widget, place.pos);
        // LongHint picks the part meant for the status bar, so the catalogue text is not compared
        // as it stands.
        const QString expected
            = place.hintId ? HintNotification::LongHint(GetLangText(place.hintId)) : QString();
        const QString shown = bar->currentMessage();
        if (shown != expected)
            wrong << QStringLiteral("%1: \"%2\" instead of \"%3\"")
                         .arg(QLatin1String(place.name), shown, expected);
    }
    return wrong;
}

QPoint Centre(const QWidget *widget)
{
    return widget->rect().center();
}
} // namespace

class TestHints : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LoadLanguage(QStringLiteral(ZRL8_RUNTIME_DIR "/english.lng"));
        // With an empty catalogue both the expected and the shown hints could be blank, and the
        // comparisons would pass without testing anything.
        QVERIFY(!GetLangText(162).isEmpty());
        port_ = InstallRecordingPort();
    }
    void init()
    {
        settings_ = std::make_unique<TemporarySettings>();
        // Remembered before the switch to the temporary directory, so that cleanup can go back.
        // The directory itself is a member and lasts for all the tests.
        previous_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
    }
    void cleanup()
    {
        QDir::setCurrent(previous_);
        settings_.reset();
    }

    void programFlowControlsWithoutHintsShowTheirEnclosingOnes();
    void switchClockControlsWithoutHintsShowTheirEnclosingOnes();

private:
    std::shared_ptr<PortLog> port_;
    std::unique_ptr<TemporarySettings> settings_;
    QTemporaryDir dir_;
    QString previous_;
};

void TestHints::programFlowControlsWithoutHintsShowTheirEnclosingOnes()
{
    TProgramFlow form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TMyList *list = form.StepList();
    // The points in the table are computed once, when it is built, so the selection is made first.
    list->SetSelectedIndex(1);
    QWidget *body = list->viewport();
    TPlayer *player = form.PlayerPanel();
    // Places without a hint stand between places with one, so both showing and clearing are
    // tested. The two editors expect 162, the number of the list around them, while the buttons
    // expect numbers of their own. The border is aimed at with x = 0 on the list itself, since its
    // viewport lies inside the frame. The last row returns to the list after the bare background
    // to see the hint come back.
    const std::vector<Place> places {
        { "info button", form.InfoBut, Centre(form.InfoBut), 0 },
        { "list border", list, QPoint(0, list->height() / 2), 162 },
        { "list body below the steps", body, QPoint(body->width() / 2, body->height() - 4), 162 },
        { "channel header", form.ChannelHeader, Centre(form.ChannelHeader), 0 },
        { "LED of a step", body, QPoint(TMyList::LedLeft + 8, TMyList::ItemHeight / 2), 162 },
        { "hours editor", list->TimeEdit(StepField::Hours), Centre(list->TimeEdit(StepField::Hours)), 162 },
        { "milliseconds editor", list->TimeEdit(StepField::Milliseconds),
            Centre(list->TimeEdit(StepField::Milliseconds)), 162 },
        { "insert button", form.InsertBut, Centre(form.InsertBut), 126 },
        { "play button", player->PlayButton(), Centre(player->PlayButton()), 132 },
        { "repeat box", player->RepeatBox(), Centre(player->RepeatBox()), 165 },
        { "window background", form.ClientArea(), QPoint(3, form.ClientArea()->height() / 2), 0 },
        { "list body again", body, QPoint(body->width() / 2, body->height() - 4), 162 },
    };
    const QStringList wrong = WrongHints(places, form.StatusBar);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
}

void TestHints::switchClockControlsWithoutHintsShowTheirEnclosingOnes()
{
    auto form = TSwitchClockForm::Create(nullptr);
    // Create can hand back no window, so the pointer is checked before its first use.
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    TSwClockList *list = form->List();
    QWidget *body = list->viewport();
    // visualItemRect answers in viewport coordinates, which is why the line is paired with body
    // and not with list.
    const QRect line = list->visualItemRect(list->item(2));
    std::vector<Place> places {
        { "info button", form->InfoBut(), Centre(form->InfoBut()), 0 },
        { "list body", body, QPoint(body->width() / 2, body->height() - 3), 222 },
        { "a line", body, line.center(), 222 },
        { "insert button", form->InsertBut(), Centre(form->InsertBut()), 213 },
        { "list border", list, QPoint(0, list->height() / 2), 222 },
        { "window background", form.get(), QPoint(form->width() - 3, form->height() / 2), 0 },
    };
    QStringList wrong = WrongHints(places, form->StatusBar());

    list->BeginEdit();
    QVERIFY(list->Editing());
    // The first and the last field are tested, and the edits are asked for only once editing has
    // begun.
    TEditStepElem *month = list->FieldEdit(0);
    TEditStepElem *second = list->FieldEdit(SwitchPointFieldCount - 1);
    // An edit shows its own 221, while the list around it keeps 222. The stop between the two
    // edits makes the bar change both ways: 221, 222, 221.
    places = {
        { "month edit", month, Centre(month), 221 },
        { "list beside the edits", body, QPoint(body->width() / 2, body->height() - 3), 222 },
        { "off-time second edit", second, Centre(second), 221 },
    };
    // Added to the failures of the first pass, so one check reports both.
    wrong << WrongHints(places, form->StatusBar());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

    // Closing asks whether to save; No keeps the directory as it was.
    AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::No); });
    form->close();
}

QTEST_MAIN(TestHints)
#include "tst_hints.moc"
