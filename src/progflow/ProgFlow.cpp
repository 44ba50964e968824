/*
 * Runs the dialog in which a program of steps is edited, read, saved and played. TMyList holds the
 * steps together with the file name and the modified flag, TPlayer holds the run, and the dialog
 * turns menu items, buttons and shortcuts into calls on those two. Commands that would lose
 * unsaved work first go through QuerySave, whose false answer stops them. Reading and writing
 * happen in a TFile thread that the dialog waits for, and name, caption and modified flag change
 * only after it succeeds. File commands are refused while a run is playing, and New and Open
 * discard a paused one.
 */
#include "progflow/ProgFlow.h"

#include "output/core/PrinterPort.h"
#include "progflow/File_Handle.h"
#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/core/PlayerThread.h"
#include "shell/core/Language.h"
#include "widgets/Bitmaps.h"
#include "widgets/EnterPress.h"
#include "widgets/Hint.h"
#include "widgets/PaintThrottle.h"
#include "widgets/WindowGeometry.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace {

constexpr int CaptionText = 101;
// A button's hint lies StepButtonHintOffset after its caption. Delete is the third button, i = 2
// in SetTexts, so it takes caption 122 and hint 128.
constexpr int InsertCaptionText = 120; // 120..125 captions, 126..131 hints of the step buttons
constexpr int StepButtonHintOffset = 6;
constexpr int FileMenuText = 135;
constexpr int NewMenuText = 136;
constexpr int OpenMenuText = 137;
constexpr int SaveMenuText = 138;
constexpr int SaveAsMenuText = 139;
constexpr int CloseMenuText = 140;
constexpr int EditMenuText = 141;
constexpr int CutMenuText = 142;
constexpr int CopyMenuText = 143;
constexpr int PasteMenuText = 144;
constexpr int StepHeaderText = 145; // and 146
constexpr int ChannelHeaderText = 147;
constexpr int TimeHeaderText = 148; // 149..152 head the four fields
constexpr int StepListHintText = 162;
constexpr int InfoButText = 163;
constexpr int InfoCaptionText = 300;
constexpr int InfoFirstLineText = 301; // 301..306, a blank line, 307, 308

const QString FileFilter = QStringLiteral("ZRL8 program files (*.abl);;All Files (*.*)");

// Catalogue texts replace the form's own captions; while the catalogue lacks
// a text, the form caption keeps the menu usable.
QString TextOr(int id, const QString &formCaption)
{
    // The callers pass the item's current text as fallback, so a missing catalogue entry leaves
    // the item as it is.
    const QString text = GetLangText(id);
    return text.isEmpty() ? formCaption : text;
}

// The second line of the channel header: one number centred over each LED
// column of the list, placed from the list's own geometry so that no font
// can shift a number off its column.
void PlaceChannelNumbers(QLabel *header, const TMyList *list)
{
    // Header and list must already be at their final positions, because the numbers are placed
    // once and do not follow later moves. The area must also be an ancestor of the list's viewport
    // for mapTo to work; both sit in client_.
    constexpr int Channels = 8;
    QWidget *area = header->parentWidget();
    const int ledWidth = LoadBitmap(Bitmap::LedOn).width();
    const int lineHeight = header->fontMetrics().height();
    for (int b = 0; b < Channels; ++b) {
        auto *number = new QLabel(QString::number(b + 1), area);
        number->setObjectName(QStringLiteral("ChannelNumber"));
        number->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        const int ledX = TMyList::LedLeft + 1 + TMyList::LedPitch * b;
        // Mapping from the viewport rather than from the list takes the list's frame into account
        // as well as its position.
        const QPoint led = list->viewport()->mapTo(area, QPoint(ledX, 0));
        number->setGeometry(led.x(), header->y() + lineHeight, ledWidth, lineHeight);
    }
}

} // namespace

// The order of the calls matters. BuildMenu and BuildControls lay things out from the window's
// size, so PlaceWindow comes first; BuildControls needs the height of the menu bar; SetTexts
// writes to the widgets of both and fills baseCaption_, which the title needs. New comes last
// because it uses the list, the player panel and the caption.
TProgramFlow::TProgramFlow(QWidget *owner)
    : QDialog(owner)
{
    // The outputs are set to 0 before a program can be played from this window.
    WriteOutputs(0);
    new PaintThrottle(this);
    // A hint may arrive before BuildControls has made the status bar, hence the test inside.
    HintNotification::Instance().Take(this, [this](const QString &hint) {
        if (StatusBar)
            StatusBar->showMessage(hint);
    });
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    PlaceWindow(this, OuterSize, true);
    PressFocusedButtonOnEnter(this);
    BuildMenu();
    BuildControls();
    SetTexts();
    setWindowTitle(baseCaption_);
    connect(playerPanel_, &TPlayer::RunningChanged, this, [this] { UpdateFileMenu(); });
    New();
}

TProgramFlow::~TProgramFlow()
{
    // Before the display line and the list go: a run still alive reads both.
    EndRunAtClose();
}

// Does nothing when no run exists. EndRun returns only after the runner has been disposed of, so
// the child widgets can be destroyed afterwards.
void TProgramFlow::EndRunAtClose()
{
    if (playerPanel_ && playerPanel_->Runner())
        playerPanel_->EndRun(true);
}

// The captions given here are the fallbacks that SetTexts keeps where the catalogue has no text.
void TProgramFlow::BuildMenu()
{
    mainMenu_ = new QMenuBar(this);
    fileMenu_ = mainMenu_->addMenu(QStringLiteral("&File"));
    NewMenu = fileMenu_->addAction(QStringLiteral("&New"), this, [this] { New(); });
    NewMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    OpenMenu = fileMenu_->addAction(QStringLiteral("&Open"), this, [this] { Open(); });
    OpenMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveMenu = fileMenu_->addAction(QStringLiteral("&Save"), this, [this] { Save(); });
    SaveMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveAsMenu = fileMenu_->addAction(QStringLiteral("Save &As..."), this, [this] { SaveAs(); });
    fileMenu_->addSeparator();
    CloseProgFlowMenu
        = fileMenu_->addAction(QStringLiteral("&Close Program Flow"), this, [this] { close(); });
    // The state is also refreshed on RunningChanged, so that the shortcuts follow the run even if
    // the menu is never opened.
    connect(fileMenu_, &QMenu::aboutToShow, this, [this] { UpdateFileMenu(); });

    editMenu_ = mainMenu_->addMenu(QStringLiteral("&Edit"));
    CutMenu = editMenu_->addAction(QStringLiteral("&Cut"), this, [this] { Cut(); });
    CutMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    CopyMenu = editMenu_->addAction(QStringLiteral("C&opy"), this, [this] { Copy(); });
    CopyMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    PasteMenu = editMenu_->addAction(QStringLiteral("&Paste"), this, [this] { Paste(); });
    PasteMenu->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    // Stays disabled until the first Copy or Cut, as clipStep_ holds no copied step before that.
    PasteMenu->setEnabled(false);
    // Shortcuts work whether or not a menu has ever been opened.
    addActions({ NewMenu, OpenMenu, SaveMenu, SaveAsMenu, CutMenu, CopyMenu, PasteMenu });
}

// Compares with the shortcuts the actions carry now, and does not look at whether an action is
// enabled. That is how Ctrl+V is still caught while Paste is disabled.
bool TProgramFlow::IsEditShortcut(const QKeyEvent &key) const
{
    const QKeySequence pressed(key.keyCombination());
    for (const QAction *item : { CutMenu, CopyMenu, PasteMenu })
        if (item->shortcut() == pressed)
            return true;
    return false;
}

bool TProgramFlow::eventFilter(QObject *watched, QEvent *event)
{
    // A duration editor claims Ctrl+X, Ctrl+C and Ctrl+V for its own text,
    // yet the focus sits there after every typed duration: the keys belong
    // to the Edit menu, which works on steps. While Paste is disabled its
    // key does nothing here either.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        if (IsEditShortcut(*static_cast<QKeyEvent *>(event))) {
            // Ignored, the override lets the shortcut through; the press
            // itself goes nowhere.
            event->setAccepted(event->type() == QEvent::KeyPress);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Children of client_ are placed in its coordinates, which begin below the menu bar, so the
// position constants do not depend on the menu's height. Buttons and headers get their texts
// later, in SetTexts.
void TProgramFlow::BuildControls()
{
    const int menuHeight = mainMenu_->sizeHint().height();
    mainMenu_->setGeometry(0, 0, width(), menuHeight);
    client_ = new QWidget(this);
    client_->setGeometry(0, menuHeight, width(), height() - menuHeight);

    auto *panel1 = new QFrame(client_);
    panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setGeometry(0, 0, client_->width(), TopStripHeight);

    StatusBar = new QStatusBar(client_);
    StatusBar->setSizeGripEnabled(false);

    StepHeader = new QLabel(client_);
    StepHeader->move(StepHeaderPos);
    ChannelHeader = new QLabel(client_);
    ChannelHeader->move(ChannelHeaderPos);
    TimeHeader = new QLabel(client_);
    TimeHeader->move(TimeHeaderPos);

    stepList_ = new TMyList(client_);
    stepList_->move(StepListPos);
    PlaceChannelNumbers(ChannelHeader, stepList_);
    // The filter has to sit on the editors themselves, since they receive the keys before the
    // dialog does. The four fields are numbered from 1, not 0.
    for (int f = 1; f <= 4; ++f)
        stepList_->TimeEdit(static_cast<StepField>(f))->installEventFilter(this);
    playerPanel_ = new TPlayer(client_, stepList_);
    playerPanel_->move(PlayerPanelPos);

    auto makeButton = [this](QPoint pos, auto action) {
        auto *button = new QPushButton(client_);
        button->setGeometry(QRect(pos, ButtonSize));
        // Enter in a duration editor must not press a button: no button is
        // the dialog's default, and Enter reaches only the one with the focus.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        return button;
    };
    InfoBut = makeButton(InfoButPos, [this] { Information(); });
    InsertBut = makeButton(InsertButPos, [this] { Insert(); });
    AddBut = makeButton(AddButPos, [this] { Add(); });
    DeleteBut = makeButton(DeleteButPos, [this] { Delete(); });
    CutBut = makeButton(CutButPos, [this] { Cut(); });
    CopyBut = makeButton(CopyButPos, [this] { Copy(); });
    CopyBut->setText(QStringLiteral("C&opy"));
    PasteBut = makeButton(PasteButPos, [this] { Paste(); });
    PasteBut->setEnabled(false);
    // Places the status bar straight away; the null event makes resizeEvent skip the base class
    // call.
    resizeEvent(nullptr);
}

void TProgramFlow::SetTexts()
{
    baseCaption_ = GetLangText(CaptionText);
    fileMenu_->setTitle(TextOr(FileMenuText, fileMenu_->title()));
    NewMenu->setText(TextOr(NewMenuText, NewMenu->text()));
    OpenMenu->setText(TextOr(OpenMenuText, OpenMenu->text()));
    SaveMenu->setText(TextOr(SaveMenuText, SaveMenu->text()));
    SaveAsMenu->setText(TextOr(SaveAsMenuText, SaveAsMenu->text()));
    CloseProgFlowMenu->setText(TextOr(CloseMenuText, CloseProgFlowMenu->text()));
    editMenu_->setTitle(TextOr(EditMenuText, editMenu_->title()));
    CutMenu->setText(TextOr(CutMenuText, CutMenu->text()));
    CopyMenu->setText(TextOr(CopyMenuText, CopyMenu->text()));
    PasteMenu->setText(TextOr(PasteMenuText, PasteMenu->text()));

    // Step and time headers span two lines. The second line of the time header joins texts 149 to
    // 152 with colons, while the second line of the channel header consists of the separate labels
    // from PlaceChannelNumbers.
    StepHeader->setText(GetLangText(StepHeaderText) + QLatin1Char('\n') + GetLangText(StepHeaderText + 1));
    ChannelHeader->setText(GetLangText(ChannelHeaderText));
    const QString separator = QStringLiteral(" : ");
    TimeHeader->setText(GetLangText(TimeHeaderText) + QLatin1Char('\n') + GetLangText(TimeHeaderText + 1)
        + separator + GetLangText(TimeHeaderText + 2) + separator + GetLangText(TimeHeaderText + 3)
        + separator + GetLangText(TimeHeaderText + 4));
    // No layout manages these labels, so they must be resized by hand or a longer text would be
    // cut off.
    for (QLabel *label : { StepHeader, ChannelHeader, TimeHeader })
        label->adjustSize();
    stepList_->setStatusTip(GetLangText(StepListHintText));

    InfoBut->setText(GetLangText(InfoButText));
    // The order must match the catalogue ids, because the index alone selects caption and hint.
    QPushButton *const stepButtons[] = { InsertBut, AddBut, DeleteBut, CutBut, CopyBut, PasteBut };
    for (int i = 0; i < 6; ++i) {
        QPushButton *button = stepButtons[i];
        button->setText(GetLangText(InsertCaptionText + i));
        button->setStatusTip(GetLangText(InsertCaptionText + StepButtonHintOffset + i));
    }
    playerPanel_->UpdateTexts();
}

// Needs the menu bar, client_ and the status bar to exist. The status bar is placed last because
// its position comes from the new height of client_.
void TProgramFlow::resizeEvent(QResizeEvent *event)
{
    if (event)
        QDialog::resizeEvent(event);
    const int menuHeight = mainMenu_->sizeHint().height();
    mainMenu_->setGeometry(0, 0, width(), menuHeight);
    client_->setGeometry(0, menuHeight, width(), height() - menuHeight);
    StatusBar->setGeometry(0, client_->height() - StatusBarHeight, client_->width(), StatusBarHeight);
}

// Running() is false for a paused run too, so the file commands are available during a pause.
// Disabling an action also disables its shortcut.
void TProgramFlow::UpdateFileMenu()
{
    const bool idleOrPaused = !playerPanel_->Running();
    for (QAction *item : { NewMenu, OpenMenu, SaveMenu, SaveAsMenu })
        item->setEnabled(idleOrPaused);
}

void TProgramFlow::SetFileCaption(const QString &fileName)
{
    setWindowTitle(fileName.isEmpty() ? baseCaption_ : baseCaption_ + QStringLiteral(" - ") + fileName);
}

// Returns true when the caller may go on. With ask set, an unmodified program or the answer No
// gives true without saving, Cancel gives false, and Yes gives the result of the save. Without ask
// it saves at once, modified or not; alwaysDialog asks for a file name even if the program has
// one.
bool TProgramFlow::QuerySave(bool ask, bool alwaysDialog)
{
    if (ask) {
        if (!stepList_->Modified())
            return true;
        const auto answer = QMessageBox::question(this, baseCaption_, QStringLiteral("Save changes?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::No)
            return true;
        if (answer != QMessageBox::Yes)
            return false;
    }
    // A save that fails must stop the command that asked for it, or the
    // changes would be thrown away.
    return SaveProgram(alwaysDialog);
}

// The chosen path stays in a local until WriteProgram has succeeded, so a cancelled dialog or a
// failed write leaves the program under its old name.
bool TProgramFlow::SaveProgram(bool alwaysDialog)
{
    QString path = stepList_->FileName();
    if ((path.isEmpty() || alwaysDialog) && !ChooseSaveFile(path))
        return false;
    return WriteProgram(path);
}

// Leaves path untouched and returns false when the dialog is cancelled. On saving, a name typed
// without a suffix gets the default one: "flow" becomes "flow.abl".
bool TProgramFlow::ChooseFile(const QString &title, bool saving, QString &path)
{
    QFileDialog dialog(this, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Saving over an existing file asks first, naming it; No goes back to
    // the dialog.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(FileFilter);
    dialog.setDefaultSuffix(QStringLiteral("abl"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = dialog.selectedFiles().constFirst();
    return true;
}

bool TProgramFlow::ChooseOpenFile(QString &path)
{
    return ChooseFile(QStringLiteral("Open a program"), false, path);
}

bool TProgramFlow::ChooseSaveFile(QString &path)
{
    return ChooseFile(QStringLiteral("Save the program"), true, path);
}

namespace {
struct FileOutcome {
    bool Failed = false;
    AblError Error = AblError::None;
    QString ErrorText;
};

// Path and direction must be set before Resume starts the thread, and the results may be read only
// after WaitFor. The wait also keeps the local TFile alive for as long as its thread uses it.
FileOutcome RunFileThread(TMyList *list, const QString &path, bool writing)
{
    TFile file(list);
    file.FileName = path;
    file.Writing = writing;
    file.Resume();
    file.WaitFor();
    return { file.Failed, file.Error, file.ErrorText };
}
} // namespace

// Writes to error only on failure, so the pointer must be valid then. ReadProgram calls
// RunFileThread directly because it needs the kind of error as well as its text.
bool TProgramFlow::RunFile(const QString &path, bool writing, QString *error)
{
    const FileOutcome outcome = RunFileThread(stepList_, path, writing);
    if (outcome.Failed)
        *error = outcome.ErrorText;
    return !outcome.Failed;
}

bool TProgramFlow::ReadProgram(const QString &path)
{
    const FileOutcome outcome = RunFileThread(stepList_, path, false);
    if (!outcome.Failed)
        return true;
    // An invalid file type is reported with its own text alone; other errors get the path in
    // front. Passing both strings to one arg call keeps a "%2" inside a file name from being taken
    // for a placeholder.
    const QString text = outcome.Error == AblError::InvalidFileType
        ? outcome.ErrorText
        : QStringLiteral("Cannot open %1:\n%2").arg(QDir::toNativeSeparators(path), outcome.ErrorText);
    QMessageBox(QMessageBox::NoIcon, baseCaption_, text, QMessageBox::Ok, this).exec();
    return false;
}

// After a failed write the modified flag stays as it was, so a program with changes is asked about
// again at the next New, Open or close.
bool TProgramFlow::WriteProgram(const QString &path)
{
    QString error;
    if (!RunFile(path, true, &error)) {
        QMessageBox(QMessageBox::Warning, baseCaption_,
            QStringLiteral("Cannot save %1:\n%2").arg(QDir::toNativeSeparators(path), error), QMessageBox::Ok,
            this)
            .exec();
        return false;
    }
    stepList_->SetFileName(path);
    SetFileCaption(path);
    stepList_->SetModified(false);
    return true;
}

// Also called by the constructor to set up the first program. The check for a running program is
// repeated here, so the command does not rely on the menu item being disabled.
void TProgramFlow::New()
{
    if (playerPanel_->Running() || !QuerySave(true, false))
        return;
    stepList_->ClearSteps();
    for (int i = 0; i < NewProgramSteps; ++i)
        stepList_->AddStep(ProgramStep {});
    // Cleared only after the steps have been added, so that filling the list does not count as a
    // change by the user.
    stepList_->SetModified(false);
    stepList_->SetFileName(QString());
    playerPanel_->EndRun(true);
    SetFileCaption(QString());
}

// The question about unsaved changes comes before the file dialog, as a successful read replaces
// the steps in the list.
void TProgramFlow::Open()
{
    if (playerPanel_->Running() || !QuerySave(true, false))
        return;
    QString path;
    // A file that is not read changes nothing: not the steps, the name,
    // the caption or the modified state.
    if (!ChooseOpenFile(path) || !ReadProgram(path))
        return;
    stepList_->SetFileName(path);
    SetFileCaption(path);
    if (TPlayerThread *runner = playerPanel_->Runner())
        runner->Rewind();
    stepList_->SetModified(false);
    playerPanel_->EndRun(true);
}

// Saves even an unmodified program, because QuerySave is told not to ask.
void TProgramFlow::Save()
{
    if (!playerPanel_->Running())
        QuerySave(false, false);
}

void TProgramFlow::SaveAs()
{
    if (!playerPanel_->Running())
        QuerySave(false, true);
}

// The blank step takes the index of the selected one: with step 3 selected it goes in at index 3.
// With no selection the index is negative and the step goes in at 0.
void TProgramFlow::Insert()
{
    const int selected = stepList_->SelectedIndex();
    stepList_->InsertStep(selected > 0 ? selected : 0, ProgramStep {});
}

void TProgramFlow::Add()
{
    const int index = stepList_->AddStep(ProgramStep {});
    stepList_->SetSelectedIndex(index);
    stepList_->scrollToBottom();
}

void TProgramFlow::Delete()
{
    const int selected = stepList_->SelectedIndex();
    if (selected >= 0)
        stepList_->DeleteStep(selected);
}

// Copy must come first, since it reads the step that Delete removes.
void TProgramFlow::Cut()
{
    if (stepList_->SelectedIndex() < 0 || stepList_->StepCount() == 0)
        return;
    Copy();
    Delete();
}

// Copies one step into clipStep_, which belongs to this window and is separate from the system
// clipboard. Paste remains enabled from then on, and the same step can be pasted repeatedly.
void TProgramFlow::Copy()
{
    const int selected = stepList_->SelectedIndex();
    if (selected < 0 || stepList_->StepCount() == 0)
        return;
    PasteMenu->setEnabled(true);
    PasteBut->setEnabled(true);
    clipStep_ = stepList_->Step(selected);
}

// Overwrites the selected step instead of inserting a new one. The step is changed through a
// reference, so the list has to be told separately that it is modified and must redraw, editors
// included.
void TProgramFlow::Paste()
{
    const int selected = stepList_->SelectedIndex();
    if (selected < 0 || stepList_->StepCount() == 0)
        return;
    stepList_->Step(selected) = clipStep_;
    stepList_->SetModified(true);
    stepList_->RepaintSteps();
}

// Shows texts 301 to 306, an empty line, then 307 and 308.
void TProgramFlow::Information()
{
    QStringList lines;
    for (int id = InfoFirstLineText; id <= InfoFirstLineText + 5; ++id)
        lines << GetLangText(id);
    lines << QString() << GetLangText(InfoFirstLineText + 6) << GetLangText(InfoFirstLineText + 7);
    QMessageBox(QMessageBox::NoIcon, GetLangText(InfoCaptionText), lines.join(QLatin1Char('\n')),
        QMessageBox::Ok, this)
        .exec();
}

void TProgramFlow::keyPressEvent(QKeyEvent *event)
{
    // Escape would end a playing run and close the window; the window closes
    // only through its menu, system menu or close button.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's handling of a close request ends up here as well. Returning early leaves the window
// visible, which makes QDialog ignore the close. The question comes before EndRun, so answering
// Cancel also leaves a run as it was.
void TProgramFlow::reject()
{
    if (!QuerySave(true, false))
        return;
    if (playerPanel_->Runner())
        playerPanel_->EndRun(true);
    QDialog::reject();
}
