/*
 * Drives a TProgramFlow window through its menus, buttons and keys, and checks the step list, the
 * caption, the files on disk and the values recorded at the port. A modal window holds up the call
 * that opens it, so a test queues its answers with AnswerModals before it triggers the command.
 * The answers run in the order given and leave a transcript in seen_, which the test compares
 * afterwards. Expected file contents come from Image() or EncodeAbl. Window, folder, settings and
 * port log are made anew by init() for each run, so no test depends on another.
 */
#include "FileLimit.h"
#include "TestSupport.h"
#include "WindowInput.h"
#include "WindowTestSupport.h"

#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/ProgFlow.h"
#include "progflow/core/AblFormat.h"
#include "progflow/core/PlayerThread.h"
#include "widgets/PlayerButton.h"

#include <QAction>
#include <QClipboard>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

using Answer = std::function<void(QWidget *)>;

// Answers the modal windows that come up, in order, and notes each one as
// "box <caption>: <text>" or "dialog <title>".
void AnswerModals(QStringList *seen, QList<Answer> answers)
{
    // With no answers left nothing more is armed, which ends the recursion.
    if (answers.isEmpty())
        return;
    Answer first = answers.takeFirst();
    // The remaining answers are copied into the handler, but seen is a plain pointer, so the list
    // must live until the last answer has run.
    AnswerNextModal([seen, first, rest = answers](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            *seen << QStringLiteral("box %1: %2").arg(box->windowTitle(), box->text());
        else if (auto *dialog = qobject_cast<QFileDialog *>(modal))
            *seen << QStringLiteral("dialog %1").arg(dialog->windowTitle());
        else
            *seen << QStringLiteral("other");
        // Armed before the answer is given, because the answer may itself open the next window:
        // accepting a save dialog on an existing file brings up the replace question before
        // first() returns.
        AnswerModals(seen, rest);
        first(modal);
    });
}

// Presses nothing yet; the returned answer does so when its box comes up.
Answer Press(QMessageBox::StandardButton button)
{
    return [button](QWidget *box) { PressMessageBoxButton(box, button); };
}

// The folder of the test in progress; relative names are taken in it.
QString TestFolder;

// Types the name and accepts in one go: the dialog fills its folder view
// later and may reset its selection on the way, so selectFile would race.
Answer Choose(const QString &name)
{
    return [name](QWidget *modal) {
        // Fits only a file dialog drawn by Qt itself, since the children looked up by name below
        // belong to that one.
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        // A row still selected in the view would be taken in place of the typed name.
        dialog->findChild<QListView *>(QStringLiteral("listView"))->selectionModel()->clearSelection();
        // An absolute name passes through absoluteFilePath unchanged, so callers may give either
        // "closing.abl" or a full Path().
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QDir(TestFolder).absoluteFilePath(name));
        // accept() is protected in QFileDialog and public in QDialog, hence the cast; the call is
        // virtual and still runs the file dialog's own checks, the replace question among them.
        static_cast<QDialog *>(dialog)->accept();
    };
}

// The question before a file is replaced, as the save dialog shows it.
QString ReplaceQuestion(const QString &name)
{
    // Takes the bare file name, without its folder, and follows the transcript format of
    // AnswerModals.
    return QStringLiteral("box Save the program: %1 already exists.\nDo you want to replace it?").arg(name);
}

const Answer CancelDialog = [](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); };

// The box has no caption, so nothing stands between "box " and the colon.
const QString Question = QStringLiteral("box : Save changes?");
const QString SaveDialog = QStringLiteral("dialog Save the program");
const QString OpenDialog = QStringLiteral("dialog Open a program");

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. A failed open marks the test as failed but returns only from this
// helper. The file is closed on return, so the bytes are there for the next reader.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds a program file whose steps have a pattern and no duration: the four-byte mark, then ten
// bytes a step, the pattern first and nine zeros after it. Image({ 1, 2, 3 }) is 4 + 3 * 10 = 34
// bytes.
QByteArray Image(std::initializer_list<std::uint8_t> patterns)
{
    QByteArray bytes("ZRL8");
    for (std::uint8_t p : patterns)
        bytes += QByteArray(1, char(p)) + QByteArray(9, '\0');
    return bytes;
}

// In the button's own coordinates; without it mouseClick would aim at the centre.
constexpr QPoint ButtonInside { 10, 8 };

} // namespace

// QTest runs the private slots in the order declared. init() and cleanup() enclose every run, and
// a slot ending in _data supplies the rows for the slot it is named after, which then runs once
// for each row with a new window and an empty folder.
class tst_ProgFlow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensIdleWithFiveEmptySteps();
    void layout();
    void closeQuestion_data();
    void closeQuestion();
    void newQuestion_data();
    void newQuestion();
    void saveAndSaveAs();
    void openReplacesTheProgram();
    void rejectedOpenChangesNothing_data();
    void rejectedOpenChangesNothing();
    void failedSaveIsShownAndKeepsTheChanges();
    void editCommands();
    void editShortcutsFromADurationEditor();
    void insertGoesToTheTop_data();
    void insertGoesToTheTop();
    void fileItemsWhilePlayingAndPaused();
    void closingEndsARun();
    void information();
    void hintsGoToTheStatusBar();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();

private:
    // Not owned by the caller, and valid only between init() and cleanup().
    TProgramFlow *Form() { return form_.get(); }
    QString Path(const char *name) const { return dir_->filePath(QString::fromLatin1(name)); }
    // The step is written through a reference, behind the list's back, so the flag is raised by
    // hand. A new program saved after this equals Image({ 0x0F, 0, 0, 0, 0 }).
    void MakeModified() { Form()->StepList()->Step(0).Pattern = 0x0F, Form()->StepList()->SetModified(true); }

    // The window is declared after the things it relies on, so it is also destroyed before them.
    std::unique_ptr<TemporarySettings> settings_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<PortLog> log_;
    std::unique_ptr<TProgramFlow> form_;
    // Filled by AnswerModals. Tests with several phases clear it before each, so that a comparison
    // covers one command only.
    QStringList seen_;
};

void tst_ProgFlow::init()
{
    settings_ = std::make_unique<TemporarySettings>();
    dir_ = std::make_unique<QTemporaryDir>();
    // Choose() is a free function and cannot reach dir_, so it finds the folder here.
    TestFolder = dir_->path();
    // Installed before the window is built, so that the log also holds the write made while the
    // window comes up.
    log_ = InstallRecordingPort();
    seen_.clear();
    form_ = std::make_unique<TProgramFlow>(nullptr);
    form_->show();
    // The clicks and keys of the tests need a window that is really on screen. If this fails,
    // QTest skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void tst_ProgFlow::cleanup()
{
    // The window goes first, while its folder and settings still exist.
    form_.reset();
    dir_.reset();
    settings_.reset();
}

void tst_ProgFlow::opensIdleWithFiveEmptySteps()
{
    // Coming up makes exactly one write, a zero to port 0x378, so the program starts with the
    // relays off.
    QCOMPARE(log_->Writes(), (std::vector<PortLog::Write> { { 0x378, 0 } }));
    TMyList *list = Form()->StepList();
    QCOMPARE(list->StepCount(), 5);
    for (const ProgramStep &step : list->Steps())
        QCOMPARE(step, ProgramStep {});
    QCOMPARE(list->SelectedIndex(), -1);
    QVERIFY(!list->Modified());
    QVERIFY(list->FileName().isEmpty());
    QCOMPARE(Form()->windowTitle(), Form()->BaseCaption());
    // Paste stays disabled until a step has been copied or cut.
    QVERIFY(!Form()->PasteMenu->isEnabled());
    QVERIFY(!Form()->PasteBut->isEnabled());
    QVERIFY(!Form()->PlayerPanel()->Runner());
    QVERIFY(!Form()->PlayerPanel()->PauseButton()->Active());
    QVERIFY(!Form()->PlayerPanel()->StopButton()->Active());

    // An unmodified program closes without a question. No answer is queued here.
    Form()->close();
    QVERIFY(!Form()->isVisible());
    QVERIFY(seen_.isEmpty());
}

void tst_ProgFlow::layout()
{
    // Offscreen there is no frame: the outer size is the whole window.
    QCOMPARE(Form()->size(), TProgramFlow::OuterSize);
    QWidget *client = Form()->ClientArea();
    QCOMPARE(client->y(), Form()->MainMenu()->height());
    // The menu's height depends on font and style, so the client's height is worked out from it
    // rather than fixed.
    QCOMPARE(client->height(), TProgramFlow::OuterSize.height() - Form()->MainMenu()->height());
    QCOMPARE(Form()->StepList()->geometry(), QRect(10, 50, 330, 256));
    QCOMPARE(Form()->PlayerPanel()->geometry(), QRect(10, 310, 133, 18));
    QCOMPARE(Form()->InfoBut->geometry(), QRect(357, 10, 75, 25));
    QCOMPARE(Form()->PasteBut->geometry(), QRect(357, 280, 75, 25));
    QCOMPARE(Form()->StepHeader->pos(), QPoint(20, 20));
    QCOMPARE(Form()->TimeHeader->pos(), QPoint(205, 20));
    // The bar takes the bottom 20 pixels over the full width, and so moves with the client's size.
    QCOMPARE(Form()->StatusBar->geometry(), QRect(0, client->height() - 20, client->width(), 20));
    TPlayer *panel = Form()->PlayerPanel();
    // Positions within the panel: the buttons follow each other every 20 pixels.
    QCOMPARE(panel->PlayButton()->pos(), QPoint(1, 1));
    QCOMPARE(panel->PauseButton()->pos(), QPoint(21, 1));
    QCOMPARE(panel->StopButton()->pos(), QPoint(41, 1));
}

void tst_ProgFlow::closeQuestion_data()
{
    // The answers to give, the transcript they should leave, whether the window is gone
    // afterwards, and whether closing.abl was written.
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("written");
    QTest::newRow("no") << QList<Answer> { Press(QMessageBox::No) } << QStringList { Question } << true
                        << false;
    QTest::newRow("cancel") << QList<Answer> { Press(QMessageBox::Cancel) } << QStringList { Question }
                            << false << false;
    QTest::newRow("yes, file chosen") << QList<Answer> { Press(QMessageBox::Yes), Choose("closing.abl") }
                                      << QStringList { Question, SaveDialog } << true << true;
    // Giving up the save dialog gives up the closing too; otherwise the changes would be lost
    // after a Yes.
    QTest::newRow("yes, dialog cancelled") << QList<Answer> { Press(QMessageBox::Yes), CancelDialog }
                                           << QStringList { Question, SaveDialog } << false << false;
}

void tst_ProgFlow::closeQuestion()
{
    QFETCH(QList<Answer>, answers);
    QFETCH(QStringList, seen);
    QFETCH(bool, closed);
    QFETCH(bool, written);
    MakeModified();
    // Must come before the trigger, which returns only when the last window has been answered.
    AnswerModals(&seen_, answers);
    Form()->CloseProgFlowMenu->trigger();
    QCOMPARE(seen_, seen);
    QCOMPARE(!Form()->isVisible(), closed);
    QCOMPARE(QFile::exists(Path("closing.abl")), written);
    // Without a save the flag stays up, also after No, where the window closes and the changes are
    // dropped.
    if (written)
        QCOMPARE(ReadAll(Path("closing.abl")), Image({ 0x0F, 0, 0, 0, 0 }));
    else
        QVERIFY(Form()->StepList()->Modified());
}

void tst_ProgFlow::newQuestion_data()
{
    // The button travels as an int; the 0 of the unmodified row is never pressed, because no box
    // is expected.
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("renewed");
    QTest::newRow("not modified: no question") << false << 0 << true;
    QTest::newRow("no") << true << int(QMessageBox::No) << true;
    QTest::newRow("cancel") << true << int(QMessageBox::Cancel) << false;
}

void tst_ProgFlow::newQuestion()
{
    QFETCH(bool, modified);
    QFETCH(int, button);
    QFETCH(bool, renewed);
    TMyList *list = Form()->StepList();
    // A sixth step makes the outcome visible: five steps afterwards mean a new program, six mean
    // the old one was kept.
    list->AddStep(ProgramStep { 0x33 });
    // Comes after AddStep, so that the row's value holds whatever adding did to the flag.
    list->SetModified(modified);
    if (modified)
        AnswerModals(&seen_, { Press(QMessageBox::StandardButton(button)) });
    Form()->NewMenu->trigger();
    QCOMPARE(seen_, modified ? QStringList { Question } : QStringList {});
    QCOMPARE(list->StepCount(), renewed ? 5 : 6);
    QCOMPARE(list->Modified(), !renewed);
}

void tst_ProgFlow::saveAndSaveAs()
{
    TMyList *list = Form()->StepList();
    MakeModified();
    // The program has no name yet, so Save has to ask for one just as Save As does.
    AnswerModals(&seen_, { Choose(Path("first.abl")) });
    Form()->SaveMenu->trigger();
    QCOMPARE(seen_, QStringList { SaveDialog });
    QCOMPARE(Form()->windowTitle(), Form()->BaseCaption() + " - " + Path("first.abl"));
    QCOMPARE(list->FileName(), Path("first.abl"));
    QVERIFY(!list->Modified());
    QCOMPARE(ReadAll(Path("first.abl")), Image({ 0x0F, 0, 0, 0, 0 }));

    // Named: Save writes at once.
    seen_.clear();
    // A second change tells this write apart from the first one.
    list->Step(1).Pattern = 0x01;
    list->SetModified(true);
    Form()->SaveMenu->trigger();
    QVERIFY(seen_.isEmpty());
    QCOMPARE(ReadAll(Path("first.abl")), Image({ 0x0F, 1, 0, 0, 0 }));
    QVERIFY(!list->Modified());

    // Save As always asks; cancelled, nothing changes.
    list->SetModified(true);
    AnswerModals(&seen_, { CancelDialog });
    Form()->SaveAsMenu->trigger();
    QCOMPARE(seen_, QStringList { SaveDialog });
    QCOMPARE(list->FileName(), Path("first.abl"));
    QVERIFY(list->Modified());

    // An existing file: No goes back to the dialog and writes nothing.
    WriteAll(Path("second.abl"), "old");
    seen_.clear();
    // Three answers for one command: a name, No to replacing, then Cancel when the dialog has its
    // turn again. The save dialog therefore stands in the transcript twice.
    AnswerModals(&seen_, { Choose(Path("second.abl")), Press(QMessageBox::No), CancelDialog });
    Form()->SaveAsMenu->trigger();
    QCOMPARE(seen_, (QStringList { SaveDialog, ReplaceQuestion("second.abl"), SaveDialog }));
    QCOMPARE(ReadAll(Path("second.abl")), QByteArray("old"));
    QCOMPARE(list->FileName(), Path("first.abl"));
    QVERIFY(list->Modified());

    // Yes replaces it.
    seen_.clear();
    AnswerModals(&seen_, { Choose(Path("second.abl")), Press(QMessageBox::Yes) });
    Form()->SaveAsMenu->trigger();
    QCOMPARE(seen_, (QStringList { SaveDialog, ReplaceQuestion("second.abl") }));
    // Only a save that succeeds moves the program to the new name; the cancelled ones above left
    // it at first.abl.
    QCOMPARE(list->FileName(), Path("second.abl"));
    QCOMPARE(ReadAll(Path("second.abl")), Image({ 0x0F, 1, 0, 0, 0 }));
    QCOMPARE(Form()->windowTitle(), Form()->BaseCaption() + " - " + Path("second.abl"));
}

void tst_ProgFlow::openReplacesTheProgram()
{
    // Three steps against the five of a new program, so the count shows that the old steps were
    // replaced and not added to.
    WriteAll(Path("three.abl"), Image({ 1, 2, 3 }));
    AnswerModals(&seen_, { Choose(Path("three.abl")) });
    Form()->OpenMenu->trigger();
    QCOMPARE(seen_, QStringList { OpenDialog });
    TMyList *list = Form()->StepList();
    QCOMPARE(list->StepCount(), 3);
    QCOMPARE(int(list->Step(2).Pattern), 3);
    QVERIFY(!list->Modified());
    QCOMPARE(list->FileName(), Path("three.abl"));
    QCOMPARE(Form()->windowTitle(), Form()->BaseCaption() + " - " + Path("three.abl"));
    // Whatever loading does to the list, it must end up enabled and painting.
    QVERIFY(list->isEnabled());
    QVERIFY(list->PaintEnabled());
}

void tst_ProgFlow::rejectedOpenChangesNothing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // The marks fail in two ways: "zrl8" differs from the right one only in case, and "ZR" is
    // shorter than the four bytes. An empty array stands for the file that cannot be read.
    QTest::newRow("wrong mark") << QByteArray("zrl8") << "box : Invalid file type";
    QTest::newRow("short file") << QByteArray("ZR") << "box : Invalid file type";
    QTest::newRow("unreadable") << QByteArray() << "box : Cannot open";
}

void tst_ProgFlow::rejectedOpenChangesNothing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TMyList *list = Form()->StepList();
    // A named, modified program.
    MakeModified();
    AnswerModals(&seen_, { Choose(Path("mine.abl")) });
    Form()->SaveAsMenu->trigger();
    // The save has just cleared the flag, so it is raised again; with step 4 changed as well, the
    // list now differs from mine.abl.
    MakeModified();
    list->Step(4).Pattern = 0x44;
    // A copy, so that it still holds the old steps if the open should alter the list.
    const std::vector<ProgramStep> steps = list->Steps();
    const QString caption = Form()->windowTitle();

    // Reading the start of a process's memory fails with an input/output
    // error, even for root.
    const QString bad = Path("bad.abl");
    if (bytes.isEmpty())
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), bad));
    else
        WriteAll(bad, bytes);
    seen_.clear();
    // No to saving the changes, the bad file in the open dialog, then OK on the error box.
    AnswerModals(&seen_, { Press(QMessageBox::No), Choose(bad), Press(QMessageBox::Ok) });
    Form()->OpenMenu->trigger();
    QCOMPARE(seen_.size(), 3);
    // Only the start is compared, as the message may go on, for instance with the path checked
    // below.
    QVERIFY2(seen_[2].startsWith(message), qPrintable(seen_[2]));
    if (bytes.isEmpty())
        QVERIFY(seen_[2].contains(bad));
    QCOMPARE(list->Steps(), steps);
    QCOMPARE(list->FileName(), Path("mine.abl"));
    QCOMPARE(Form()->windowTitle(), caption);
    QVERIFY(list->Modified());

    // The rejected file is no target of a later Save.
    seen_.clear();
    Form()->SaveMenu->trigger();
    QVERIFY(seen_.isEmpty());
    // The link to the process's memory cannot be read back, so there is nothing to compare for it.
    if (!bytes.isEmpty())
        QCOMPARE(ReadAll(bad), bytes);
    // The later Save goes to the old name without asking and writes the steps that were kept.
    QCOMPARE(ReadAll(Path("mine.abl")), EncodeAbl(steps));
}

void tst_ProgFlow::failedSaveIsShownAndKeepsTheChanges()
{
    TMyList *list = Form()->StepList();
    // With the five empty steps this makes 105, a file of 4 + 105 * 10 = 1054 bytes, which cannot
    // be written under the limit set below.
    for (int i = 0; i < 100; ++i)
        list->AddStep(ProgramStep { 0x77 });
    WriteAll(Path("full.abl"), Image({ 9 }));
    {
        // Holds only to the end of this block, so the checks that follow run without it.
        FileSizeLimit limit(300);
        AnswerModals(&seen_, { Choose(Path("full.abl")), Press(QMessageBox::Yes), Press(QMessageBox::Ok) });
        Form()->SaveAsMenu->trigger();
    }
    QCOMPARE(seen_.size(), 3);
    QCOMPARE(seen_[1], ReplaceQuestion("full.abl"));
    QVERIFY2(seen_[2].startsWith("box : Cannot save " + Path("full.abl")), qPrintable(seen_[2]));
    // The earlier file must survive whole, though the user agreed to replace it and the write then
    // failed.
    QCOMPARE(ReadAll(Path("full.abl")), Image({ 9 }));
    QVERIFY(list->Modified());
    QVERIFY(list->FileName().isEmpty());

    seen_.clear();
    // The changes are still unsaved, so closing asks, and Cancel keeps the window.
    AnswerModals(&seen_, { Press(QMessageBox::Cancel) });
    Form()->close();
    QCOMPARE(seen_, QStringList { Question });
    QVERIFY(Form()->isVisible());
}

void tst_ProgFlow::editCommands()
{
    TMyList *list = Form()->StepList();
    // A different number in each duration field shows whether a paste carries them all over; the
    // seconds are the fifth value, 3.
    list->Step(1) = ProgramStep { 0x12, 0, 1, 2, 3, 4 };
    list->SetModified(false);

    // Nothing selected: the edit commands do nothing.
    Form()->CopyMenu->trigger();
    QVERIFY(!Form()->PasteMenu->isEnabled());

    list->SetSelectedIndex(1);
    QTest::mouseClick(Form()->CopyBut, Qt::LeftButton);
    QVERIFY(Form()->PasteMenu->isEnabled());
    QVERIFY(Form()->PasteBut->isEnabled());
    // Copying is no change to the program.
    QVERIFY(!list->Modified());

    list->SetSelectedIndex(3);
    QTest::mouseClick(Form()->PasteBut, Qt::LeftButton);
    // Paste overwrites the selected step and adds none.
    QCOMPARE(list->StepCount(), 5);
    QCOMPARE(list->Step(3), (ProgramStep { 0x12, 0, 1, 2, 3, 4 }));
    // The editors must follow the pasted step, not just the stored values.
    QCOMPARE(list->TimeEdit(StepField::Seconds)->text(), QStringLiteral("3"));
    QVERIFY(list->Modified());

    // Cut of the last step selects the new last step.
    list->Step(4).Pattern = 0x99;
    list->SetSelectedIndex(4);
    Form()->CutMenu->trigger();
    QCOMPARE(list->StepCount(), 4);
    QCOMPARE(list->SelectedIndex(), 3);
    list->SetSelectedIndex(0);
    Form()->PasteMenu->trigger();
    // The cut step has taken the place of the one copied earlier.
    QCOMPARE(int(list->Step(0).Pattern), 0x99);

    // Add puts an empty step at the end and selects it: four steps become five, with index 4
    // selected.
    QTest::mouseClick(Form()->AddBut, Qt::LeftButton);
    QCOMPARE(list->StepCount(), 5);
    QCOMPARE(list->SelectedIndex(), 4);
    QTest::mouseClick(Form()->DeleteBut, Qt::LeftButton);
    QCOMPARE(list->StepCount(), 4);
    QCOMPARE(list->SelectedIndex(), 3);
}

void tst_ProgFlow::editShortcutsFromADurationEditor()
{
    TMyList *list = Form()->StepList();
    // Events sent to the QWindow take the way of real input, so Qt itself decides whether a key is
    // a shortcut or goes to the focused editor.
    QWindow *window = Form()->windowHandle();
    Form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form()));
    // Aims 10 pixels below the top of the row, for example at y = 3 * ItemHeight + 10 for row 3,
    // which holds as long as the list is not scrolled.
    auto clickRow = [&](int row) {
        QTest::mouseClick(window, Qt::LeftButton, {},
            list->viewport()->mapTo(Form(), QPoint(20, row * TMyList::ItemHeight + 10)));
    };
    TTimeEdit *seconds = list->TimeEdit(StepField::Seconds);
    // Select All comes first, so that the typed digits replace the old value instead of joining
    // it.
    auto typeSeconds = [&](const char *text) {
        QTest::mouseClick(window, Qt::LeftButton, {}, seconds->mapTo(Form(), QPoint(3, 8)));
        QVERIFY(seconds->hasFocus());
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window, *c);
    };
    for (int i = 0; i < 5; ++i)
        list->Step(i).Pattern = static_cast<std::uint8_t>(i + 1);
    // A foreign text in the system clipboard: were a key to act on the editor's text instead of
    // the step, "77" would turn up there or be overwritten.
    QGuiApplication::clipboard()->setText(QStringLiteral("77"));

    // Paste is still disabled: its key changes neither a step nor the text.
    clickRow(1);
    typeSeconds("12");
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(seconds->text(), QStringLiteral("12"));
    // The typed seconds have reached step 1 and its pattern is still its own, 2.
    QCOMPARE(list->Step(1), (ProgramStep { 2, 0, 0, 0, 12, 0 }));

    QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(Form()->PasteMenu->isEnabled());
    QVERIFY(Form()->PasteBut->isEnabled());

    clickRow(3);
    typeSeconds("5");
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    // The whole of step 1 replaces step 3: pattern 2 instead of 4, and 12 seconds instead of the 5
    // just typed.
    QCOMPARE(list->Step(3), (ProgramStep { 2, 0, 0, 0, 12, 0 }));
    QCOMPARE(seconds->text(), QStringLiteral("12"));

    clickRow(4);
    typeSeconds("9");
    QTest::keyClick(window, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(list->StepCount(), 4);
    QCOMPARE(list->SelectedIndex(), 3);
    clickRow(0);
    typeSeconds("1");
    QTest::keyClick(window, Qt::Key_V, Qt::ControlModifier);
    // The step cut from the end, pattern 5 with 9 seconds, lands on the first row.
    QCOMPARE(list->Step(0), (ProgramStep { 5, 0, 0, 0, 9, 0 }));
    // Steps are copied by a way of their own and leave the system clipboard alone.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("77"));
}

void tst_ProgFlow::insertGoesToTheTop_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("at");
    // With nothing selected the empty step goes to the very top; otherwise it takes the selected
    // step's place.
    QTest::newRow("no selection") << -1 << 0;
    QTest::newRow("first selected") << 0 << 0;
    QTest::newRow("third selected") << 2 << 2;
}

void tst_ProgFlow::insertGoesToTheTop()
{
    QFETCH(int, selected);
    QFETCH(int, at);
    TMyList *list = Form()->StepList();
    for (int i = 0; i < 5; ++i)
        list->Step(i).Pattern = static_cast<std::uint8_t>(i + 1);
    list->SetSelectedIndex(selected);
    QTest::mouseClick(Form()->InsertBut, Qt::LeftButton);
    QCOMPARE(list->StepCount(), 6);
    QCOMPARE(int(list->Step(at).Pattern), 0);
    // The selection stays with the same step, which has moved down by one: with index 2 selected,
    // the new step is at 2 and the old one, still selected, at 3.
    QCOMPARE(list->SelectedIndex(), selected < 0 ? -1 : selected + 1);
}

void tst_ProgFlow::fileItemsWhilePlayingAndPaused()
{
    TMyList *list = Form()->StepList();
    // The duration keeps the run on its first step while the menus are tried.
    list->Step(0) = ProgramStep { 0x05, 0, 1, 0, 0, 0 };
    // Six steps, so that a New that got through would show as five.
    list->AddStep(ProgramStep {});
    list->SetModified(false);
    TPlayer *panel = Form()->PlayerPanel();
    QTest::mouseClick(panel->PlayButton(), Qt::LeftButton, {}, ButtonInside);
    // The label changes some time after the click; "1" means that the first step is running.
    QTRY_COMPARE_WITH_TIMEOUT(panel->StepNumberLabel()->text(), QStringLiteral("1"), 10000);

    for (QAction *item : { Form()->NewMenu, Form()->OpenMenu, Form()->SaveMenu, Form()->SaveAsMenu })
        QVERIFY(!item->isEnabled());
    QVERIFY(Form()->CutMenu->isEnabled());
    Form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form()));
    // A disabled item's key must be dead as well: no question, no new program, and the run goes
    // on.
    QTest::keyClick(Form(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(Form(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(list->StepCount(), 6);
    QVERIFY(seen_.isEmpty());
    QVERIFY(panel->Runner());

    QTest::mouseClick(panel->PauseButton(), Qt::LeftButton, {}, ButtonInside);
    for (QAction *item : { Form()->NewMenu, Form()->OpenMenu, Form()->SaveMenu, Form()->SaveAsMenu })
        QVERIFY(item->isEnabled());
    // New works while paused: it ends the run, which switches the relays
    // off as the end of a running run does.
    QTest::keyClick(Form(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(list->StepCount(), 5);
    QVERIFY(!panel->Runner());
    // A zero from opening the window, the first step's 0x05, and the zero that ends the run.
    QCOMPARE(log_->Values(), (std::vector<std::uint8_t> { 0, 0x05, 0 }));
}

void tst_ProgFlow::closingEndsARun()
{
    Form()->StepList()->Step(0) = ProgramStep { 0x05, 0, 1, 0, 0, 0 };
    TPlayer *panel = Form()->PlayerPanel();
    QTest::mouseClick(panel->PlayButton(), Qt::LeftButton, {}, ButtonInside);
    QTRY_COMPARE_WITH_TIMEOUT(panel->StepNumberLabel()->text(), QStringLiteral("1"), 10000);
    // Keeps the save question out of the way, so that the close goes straight through.
    Form()->StepList()->SetModified(false);
    Form()->close();
    QVERIFY(!Form()->isVisible());
    // close() only hides the window; form_ owns it until cleanup(), so panel can still be asked.
    QVERIFY(!panel->Runner());
    QCOMPARE(log_->Values(), (std::vector<std::uint8_t> { 0, 0x05, 0 }));
}

void tst_ProgFlow::information()
{
    AnswerModals(&seen_, { Press(QMessageBox::Ok) });
    QTest::mouseClick(Form()->InfoBut, Qt::LeftButton);
    // Six lines, a blank line and two more, whatever the texts say.
    QCOMPARE(seen_, QStringList { QStringLiteral("box : \n\n\n\n\n\n\n\n") });
}

void tst_ProgFlow::hintsGoToTheStatusBar()
{
    // Only the part of the tip after the bar belongs in the status bar.
    Form()->InsertBut->setStatusTip(QStringLiteral("Insert|Inserts an empty step"));
    // Sent straight to the button, so the test does not depend on where the pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(Form()->InsertBut, &enter);
    QCOMPARE(Form()->StatusBar->currentMessage(), QStringLiteral("Inserts an empty step"));
}

void tst_ProgFlow::enterPressesTheFocusedButton_data()
{
    // The focused control (a button's caption, or the hours editor) and the
    // steps' patterns afterwards, with "+paste" when Paste is enabled and the
    // boxes that came up. Step 2 is selected; the clipboard holds step 4.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("after");
    // Every row starts from 1 2 3 4 5 with the 2 selected. Insert puts a 0 before it, Delete and
    // Cut take it out, and Paste turns it into the copied 4. In the hours editor Enter presses no
    // button.
    const char *const rows[][2] = { { "Insert", "1 0 2 3 4 5 +paste" }, { "Add", "1 2 3 4 5 0 +paste" },
        { "Delete", "1 3 4 5 +paste" }, { "Cut", "1 3 4 5 +paste" }, { "Copy", "1 2 3 4 5 +paste" },
        { "Paste", "1 4 3 4 5 +paste" }, { "Info", "1 2 3 4 5 +paste box" },
        { "hours editor", "1 2 3 4 5 +paste" } };
    for (const auto &row : rows) {
        // Both Enter keys must do the same; the test reads from the row's name which one to send.
        for (bool keypad : { false, true })
            QTest::addRow("%s, %s", keypad ? "keypad Enter" : "Return", row[0])
                << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
    }
}

void tst_ProgFlow::enterPressesTheFocusedButton()
{
    QFETCH(QString, focus);
    QFETCH(QString, after);
    const bool keypad = QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("keypad"));
    TMyList *list = Form()->StepList();
    for (int i = 0; i < 5; ++i)
        list->Step(i).Pattern = static_cast<std::uint8_t>(i + 1);
    list->SetSelectedIndex(3);
    // Called directly, so that Paste is enabled before any key is pressed.
    Form()->Copy();
    list->SetSelectedIndex(1);
    Form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form()));
    const std::pair<const char *, QWidget *> controls[]
        = { { "Insert", Form()->InsertBut }, { "Add", Form()->AddBut }, { "Delete", Form()->DeleteBut },
              { "Cut", Form()->CutBut }, { "Copy", Form()->CopyBut }, { "Paste", Form()->PasteBut },
              { "Info", Form()->InfoBut }, { "hours editor", list->TimeEdit(StepField::Hours) } };
    for (const auto &[name, control] : controls) {
        if (focus == QLatin1String(name))
            control->setFocus(Qt::TabFocusReason);
    }
    // Setting the focus may take effect later, and a key sent too early would miss the control.
    QTRY_VERIFY(Form()->focusWidget() && Form()->focusWidget()->hasFocus());
    bool boxShown = false;
    if (focus == QLatin1String("Info")) {
        // Armed only where a box is expected, as a handler left over would wait for a window that
        // never comes.
        AnswerNextModal([&boxShown](QWidget *box) {
            boxShown = true;
            PressMessageBoxButton(box, QMessageBox::Ok);
        });
    }
    PressKey(Form(), keypad ? KeypadEnterKey : ReturnKey);
    QStringList state;
    for (const ProgramStep &step : list->Steps())
        state << QString::number(step.Pattern);
    if (Form()->PasteBut->isEnabled())
        state << QStringLiteral("+paste");
    if (boxShown)
        state << QStringLiteral("box");
    QCOMPARE(state.join(QLatin1Char(' ')), after);
    // Enter must not close the window either.
    QVERIFY(Form()->isVisible());
}

QTEST_MAIN(tst_ProgFlow)
#include "tst_progflow.moc"
