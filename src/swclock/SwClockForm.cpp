/*
 * Runs the switch clock dialog around a switching list and a player panel that works on that list.
 * Create builds the form, whose constructor loads the list from FileName; if that fails, the
 * half-built form is discarded and the caller gets null. Once open, the buttons act on the list
 * and the player's extras handler sets the window title. Closing goes through reject and
 * CloseQuery, which ends a run, asks, and saves on Yes. The destructor ends a run as well, for the
 * ways out that skip the question.
 */
#include "swclock/SwClockForm.h"

#include "output/core/PrinterPort.h"
#include "shell/core/Language.h"
#include "swclock/SwClockList.h"
#include "swclock/SwPlayer.h"
#include "swclock/core/ExtrasFile.h"
#include "widgets/EnterPress.h"
#include "widgets/Hint.h"
#include "widgets/WindowGeometry.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <cstdio>

namespace {
// Numbers of the texts fetched with GetLangText; a text the catalogue lacks leaves its caption
// empty.
constexpr int CaptionInfo = 163;
constexpr int CaptionInsert = 120;
constexpr int CaptionDelete = 122;
constexpr int CaptionPrev = 166;
constexpr int CaptionNext = 167;
constexpr int HintInsert = 213;
constexpr int HintDelete = 214;
constexpr int HintPrev = 169;
constexpr int HintNext = 168;
constexpr int CloseCaption = 103;
constexpr int CloseQuestion = 155;
constexpr int InfoCaption = 450;
constexpr int InfoFirstLine = 451;
constexpr int InfoLastListedLine = 455;
constexpr int InfoClosingLine = 456;
constexpr char WindowCaption[] = "Switch Clock";

// A hint of 0 leaves the button without a status tip, as for the info button.
QPushButton *MakeButton(QWidget *window, QPoint pos, int caption, int hint)
{
    auto *button = new QPushButton(GetLangText(caption), window);
    button->setGeometry(QRect(pos, TSwitchClockForm::ButtonSize));
    if (hint)
        button->setStatusTip(GetLangText(hint));
    // Tab never stops on the buttons; a click may still take the focus.
    button->setFocusPolicy(Qt::ClickFocus);
    // Enter belongs to the list and its edits, never to a default button;
    // it presses a button only when the button holds the focus.
    button->setAutoDefault(false);
    return button;
}
} // namespace

std::unique_ptr<TSwitchClockForm> TSwitchClockForm::Create(QWidget *owner)
{
    std::unique_ptr<TSwitchClockForm> form(new TSwitchClockForm(owner));
    if (form->loadError_.isEmpty())
        return form;
    // The reason is copied first because reset destroys the form that holds it. The box then opens
    // over the owner with the failed form already gone.
    const QString reason = form->loadError_;
    form.reset();
    QMessageBox::critical(owner, QString::fromLatin1(WindowCaption), reason);
    return nullptr;
}

TSwitchClockForm::TSwitchClockForm(QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QString::fromLatin1(WindowCaption));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    // The hints are claimed before the status bar is created, so the handler tests the pointer and
    // drops a hint that comes too early.
    HintNotification::Instance().Take(this, [this](const QString &hint) {
        if (statusBar_)
            statusBar_->showMessage(hint);
    });
    PlaceWindow(this, OuterSize, true);
    PressFocusedButtonOnEnter(this);

    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);

    list_ = new TSwClockList(this);
    list_->setGeometry(QRect(ListPos, ListSize));
    list_->CreatePageLabel();
    QString error;
    // There are three outcomes: true goes on to create the channels, false with an error abandons
    // the form, and false with an empty error opens the window without the CreateChannels call.
    if (list_->LoadFromFile(FileName, &error)) {
        list_->CreateChannels(true);
    } else if (!error.isEmpty()) {
        // Create reports it; the window never opens.
        loadError_ = error;
        return;
    }
    list_->RefreshRows();
    list_->setCurrentRow(0);
    // Connected only after loading and selecting the first row, so messages the list emits during
    // those steps do not reach HandleMessage.
    connect(list_, &TSwClockList::EditMessage, this, &TSwitchClockForm::HandleMessage);

    infoBut_ = MakeButton(this, InfoButPos, CaptionInfo, 0);
    insertBut_ = MakeButton(this, InsertButPos, CaptionInsert, HintInsert);
    deleteBut_ = MakeButton(this, DeleteButPos, CaptionDelete, HintDelete);
    prevBut_ = MakeButton(this, PrevButPos, CaptionPrev, HintPrev);
    nextBut_ = MakeButton(this, NextButPos, CaptionNext, HintNext);
    connect(infoBut_, &QPushButton::clicked, this, [this] {
        ShowInfo();
        FocusListIfEnabled();
    });
    connect(insertBut_, &QPushButton::clicked, this, [this] {
        // The click moved the focus to the button, so it is handed back to the list afterwards.
        list_->HandleMessage(WM_SWLIST_INSERTPOINT);
        FocusListIfEnabled();
    });
    connect(deleteBut_, &QPushButton::clicked, this, [this] {
        list_->HandleMessage(WM_SWLIST_DELETEPOINT);
        FocusListIfEnabled();
    });
    connect(prevBut_, &QPushButton::clicked, list_, &TSwClockList::PreviousPoint);
    connect(nextBut_, &QPushButton::clicked, list_, &TSwClockList::NextPoint);

    player_ = new TSwPlayer(this, *list_);
    player_->move(PlayerPos);
    // The handler gets the extras, or null together with the reason they could not be read. It is
    // registered before ReadExtras is called.
    player_->SetExtrasFile(ExtrasFileFor(FileName),
        [this](const ClockExtras *extras, const QString &error) { ShowExtras(extras, error); });
    player_->ReadExtras();

    for (std::size_t i = 0; i < Headings.size(); ++i) {
        headings_[i] = new QLabel(GetLangText(Headings[i].TextId), this);
        headings_[i]->move(Headings[i].Pos);
        // Label widths follow the text, whose length depends on the loaded language.
        headings_[i]->adjustSize();
    }

    // There is no real event here: null makes the handler place the status bar and skip QDialog's
    // part.
    resizeEvent(nullptr);
    list_->setFocus();
    // A failed load returns earlier and never gets this far, so that path writes nothing here.
    WriteOutputs(0);
}

// A signal that ends the event loops makes exec() return without CloseQuery, so a run may still be
// active here. player_ is tested because a failed load leaves the constructor before the panel is
// created.
TSwitchClockForm::~TSwitchClockForm()
{
    // The run reads the list, which goes before the panel.
    if (player_)
        player_->EndRun();
}

QString TSwitchClockForm::ExtrasCaption(const ClockExtras *extras, const QString &error)
{
    const QString caption = QString::fromLatin1(WindowCaption);
    if (!extras) {
        // The reason goes to the log: a title has no room for it.
        std::fprintf(stderr, "%s; the clock runs without it\n", qPrintable(error));
        return caption + QStringLiteral(" (%1 not read)").arg(ExtrasFileFor(FileName));
    }
    // Sun and holiday entries without shifted channels give "Switch Clock + sun, holidays"; with
    // none of the three the title stays plain.
    QStringList kinds;
    if (!extras->Sun.empty())
        kinds << QStringLiteral("sun");
    if (!extras->Holidays.empty())
        kinds << QStringLiteral("holidays");
    if (extras->ShiftedChannels() > 0)
        kinds << QStringLiteral("random");
    return kinds.isEmpty() ? caption : caption + QStringLiteral(" + ") + kinds.join(QStringLiteral(", "));
}

void TSwitchClockForm::ShowExtras(const ClockExtras *extras, const QString &error)
{
    setWindowTitle(ExtrasCaption(extras, error));
}

QString TSwitchClockForm::InfoText()
{
    // Qt breaks lines at a line feed, not at a lone carriage return.
    const QChar lineBreak = QLatin1Char('\n');
    QString text;
    for (int id = InfoFirstLine; id <= InfoLastListedLine; ++id)
        text += GetLangText(id) + lineBreak;
    // The last listed line already ends in a break, so two more leave two blank lines before the
    // closing text.
    text += QString(2, lineBreak) + GetLangText(InfoClosingLine);
    return text;
}

void TSwitchClockForm::ShowInfo()
{
    QMessageBox box(QMessageBox::NoIcon, GetLangText(InfoCaption), InfoText(), QMessageBox::Ok, this);
    box.exec();
}

void TSwitchClockForm::FocusListIfEnabled()
{
    // A disabled widget cannot take the keyboard focus, so the focus is then left where it is.
    if (list_->isEnabled())
        list_->setFocus();
}

void TSwitchClockForm::HandleMessage(int messageId)
{
    if (messageId == WM_SWCLOCK_COMMITEDIT)
        list_->CommitEdit();
}

// Returns true when the window may close: after No, which saves nothing, or after Yes with a
// successful save.
bool TSwitchClockForm::CloseQuery()
{
    // The run is over before the question: a Cancel leaves an idle panel.
    if (player_->Runner())
        player_->EndRun();
    const auto answer = QMessageBox::question(this, GetLangText(CloseCaption), GetLangText(CloseQuestion),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::No)
        return true;
    // Escape in the box counts as Cancel and keeps the window open.
    if (answer != QMessageBox::Yes)
        return false;
    // What the user typed into the open edits is part of what Yes saves.
    if (list_->Editing())
        list_->CommitEdit();
    const QString error = list_->SaveToFile(FileName);
    if (error.isEmpty())
        return true;
    // The window stays open after a failed save, so the changes are still there for another try.
    QMessageBox::critical(this, QString::fromLatin1(WindowCaption), error);
    return false;
}

// QDialog also routes the title bar's close button through reject, so the question is asked there
// too; while the dialog stays visible, the close is ignored.
void TSwitchClockForm::reject()
{
    if (CloseQuery())
        QDialog::reject();
}

void TSwitchClockForm::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the window, and Enter belongs to the list.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // QDialog would turn Escape into reject and Enter into a click on a default button;
        // accepting the event here stops both.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TSwitchClockForm::resizeEvent(QResizeEvent *event)
{
    if (event)
        QDialog::resizeEvent(event);
    // The status bar spans the bottom of whatever client area the frame leaves.
    statusBar_->setGeometry(0, height() - StatusBarHeight, width(), StatusBarHeight);
}
