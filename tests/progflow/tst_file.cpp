/*
 * Runs TFile on real files and checks the bytes it saves, the list it fills and the errors it
 * reports. RunFile sets path and direction, starts the work, waits for its end and copies the
 * result into an Outcome. A failed open must leave the steps from FillOriginal in place, which
 * VerifyOriginal checks. A failed save must be reported, and where a new file can be made beside
 * the old one it must leave the old one whole.
 */
#include "FileLimit.h"
#include "Unprivileged.h"

#include "progflow/File_Handle.h"
#include "progflow/MyList.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(AblError)

namespace {

// A copy of the results, since the TFile is gone when RunFile returns.
struct Outcome {
    // Has no default, so an Outcome must be assigned before this is read.
    bool failed;
    QString errorText;
    AblError error = AblError::None;
};

Outcome RunFile(TMyList &list, const QString &path, bool writing)
{
    TFile file(&list);
    // Path and direction are set before Resume starts the work, and the results are read only
    // after WaitFor.
    file.FileName = path;
    file.Writing = writing;
    file.Resume();
    file.WaitFor();
    return { file.Failed, file.ErrorText, file.Error };
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a comparison with expected bytes fails as it
    // should.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed check leaves only this helper. The failure is recorded, but the calling test goes
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A list that is not what any test file holds.
void FillOriginal(TMyList &list)
{
    list.AddStep(ProgramStep { 0x11, 0, 1, 2, 3, 4 });
    list.AddStep(ProgramStep { 0x22, 0, 5, 6, 7, 8 });
    list.SetSelectedIndex(1);
    // Comes last because AddStep marks the list as modified. VerifyOriginal relies on the cleared
    // state.
    list.SetModified(false);
}

void VerifyOriginal(const TMyList &list)
{
    QCOMPARE(list.StepCount(), 2);
    QCOMPARE(list.Step(0), (ProgramStep { 0x11, 0, 1, 2, 3, 4 }));
    QCOMPARE(list.Step(1), (ProgramStep { 0x22, 0, 5, 6, 7, 8 }));
    QVERIFY(!list.Modified());
    // The list must also be left painting and enabled after a failure, not just with its steps
    // intact.
    QVERIFY(list.PaintEnabled());
    QVERIFY(list.isEnabled());
}

} // namespace

class tst_File : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function.
    void init() { QVERIFY(dir_.isValid()); }

    void savedImage();
    void saveEmptyAndOpenIt();
    void openIgnoresATrailingPiece_data();
    void openIgnoresATrailingPiece();
    void wrongMarkKeepsTheList_data();
    void wrongMarkKeepsTheList();
    void unreadableFileKeepsTheList_data();
    void unreadableFileKeepsTheList();
    void readErrorKeepsTheList();
    void extremesRoundTrip();
    void failedSaveKeepsTheOldFile();
    void saveToAMissingFolderFails();
    void saveWhereNoNewFileCanBeMade();

private:
    QString Path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    // One folder serves the whole run, so the tests use different file names in it.
    QTemporaryDir dir_;
};

void tst_File::savedImage()
{
    TMyList list;
    list.AddStep(ProgramStep { 0x81, 0x77, 0x0102, 0x0304, 0x0506, 0x0708 });
    list.AddStep(ProgramStep { 0x01, 0, 0, 0, 1, 0 });
    const Outcome outcome = RunFile(list, Path("image.abl"), true);
    QVERIFY(!outcome.failed);
    // The first four bytes are the mark ZRL8. The reserved 0x77 is saved as 00.
    QCOMPARE(ReadAll(Path("image.abl")).toHex(' '),
        QByteArray::fromHex("5A524C38"
                            "81 00 0201 0403 0605 0807"
                            "01 00 0000 0000 0100 0000")
            .toHex(' '));
}

void tst_File::saveEmptyAndOpenIt()
{
    TMyList list;
    QVERIFY(!RunFile(list, Path("empty.abl"), true).failed);
    QCOMPARE(ReadAll(Path("empty.abl")), QByteArray("ZRL8"));
    TMyList other;
    // The list starts with two steps, so the open must replace them and not just add none.
    FillOriginal(other);
    QVERIFY(!RunFile(other, Path("empty.abl"), false).failed);
    QCOMPARE(other.StepCount(), 0);
    QCOMPARE(other.SelectedIndex(), -1);
}

void tst_File::openIgnoresATrailingPiece_data()
{
    QTest::addColumn<int>("tail");
    QTest::newRow("none") << 0;
    QTest::newRow("1 byte") << 1;
    QTest::newRow("7 bytes") << 7;
    QTest::newRow("9 bytes") << 9;
}

void tst_File::openIgnoresATrailingPiece()
{
    QFETCH(int, tail);
    // The reserved FF of the first record has to come back as 0, and the tail must not become a
    // third step.
    WriteAll(Path("tail.abl"),
        QByteArray("ZRL8") + QByteArray::fromHex("03 FF 0100 0200 0300 0400")
            + QByteArray::fromHex("04 00 0000 0000 0000 0900") + QByteArray(tail, 'x'));
    TMyList list;
    FillOriginal(list);
    QVERIFY(!RunFile(list, Path("tail.abl"), false).failed);
    QCOMPARE(list.StepCount(), 2);
    QCOMPARE(list.Step(0), (ProgramStep { 3, 0, 1, 2, 3, 4 }));
    QCOMPARE(list.Step(1), (ProgramStep { 4, 0, 0, 0, 0, 9 }));
    QCOMPARE(list.SelectedIndex(), -1);
    // The window clears the modified state after a successful open.
    QVERIFY(list.Modified());
    QVERIFY(list.PaintEnabled());
    QVERIFY(list.isEnabled());
}

void tst_File::wrongMarkKeepsTheList_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("3 bytes") << QByteArray("ZRL");
    // The ten zero bytes would make one whole record, so only the mark can be at fault.
    QTest::newRow("byte 0") << QByteArray("YRL8").append(10, '\0');
    // Removing the blank gives ZRL8, then the byte at index 1 becomes r: the mark under test is
    // ZrL8.
    QTest::newRow("byte 1") << QByteArray("Z RL8").remove(1, 1).replace(1, 1, "r").append(10, '\0');
    QTest::newRow("byte 2") << QByteArray("ZR18").append(10, '\0');
    QTest::newRow("byte 3") << QByteArray("ZRL0").append(10, '\0');
}

void tst_File::wrongMarkKeepsTheList()
{
    QFETCH(QByteArray, bytes);
    WriteAll(Path("bad.abl"), bytes);
    TMyList list;
    FillOriginal(list);
    const Outcome outcome = RunFile(list, Path("bad.abl"), false);
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.errorText, QStringLiteral("Invalid file type"));
    QCOMPARE(outcome.error, AblError::InvalidFileType);
    VerifyOriginal(list);
}

void tst_File::unreadableFileKeepsTheList_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("make"); // what the test puts at path first
    QTest::addColumn<AblError>("error");
    QTest::addColumn<QString>("reason"); // empty: the system's words

    QTest::newRow("missing") << "absent.abl"
                             << "" << AblError::CannotOpen << "";
    // The dot resolves to the temporary folder itself.
    QTest::newRow("a folder") << "."
                              << "" << AblError::NotAFile << "Not a file";
    QTest::newRow("an endless device") << "/dev/zero"
                                       << "" << AblError::NotAFile << "Not a file";
    // The link has an ordinary name, so the check must look at what it leads to.
    QTest::newRow("a link to an endless device") << "zero.abl"
                                                 << "link to /dev/zero" << AblError::NotAFile << "Not a file";
    // Nobody writes to it: the open must not wait for a writer.
    QTest::newRow("a FIFO") << "fifo.abl"
                            << "fifo" << AblError::NotAFile << "Not a file";
    QTest::newRow("larger than any program")
        << "huge.abl"
        << "too large" << AblError::TooLarge << "Too large for a program file (more than 1000000 steps)";
}

void tst_File::unreadableFileKeepsTheList()
{
    QFETCH(QString, path);
    QFETCH(QString, make);
    QFETCH(AblError, error);
    QFETCH(QString, reason);

    // A relative name lands in the temporary folder, while /dev/zero is already absolute and stays
    // as it is.
    const QString absolute = QDir(dir_.path()).absoluteFilePath(path);
    const QByteArray name = QFile::encodeName(absolute);
    if (make == QLatin1String("link to /dev/zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), absolute));
    } else if (make == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (make == QLatin1String("too large")) {
        WriteAll(absolute, "ZRL8");
        // Extends the file to one byte over the limit without writing that much data. The mark is
        // valid, so the size alone is the reason for the refusal.
        QCOMPARE(::truncate(name.constData(), static_cast<off_t>(AblMaxFileSize + 1)), 0);
    }
    TMyList list;
    FillOriginal(list);
    const Outcome outcome = RunFile(list, absolute, false);
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.error, error);
    // The words for a missing file come from the system, so only their presence is checked.
    if (reason.isEmpty())
        QVERIFY(!outcome.errorText.isEmpty());
    else
        QCOMPARE(outcome.errorText, reason);
    VerifyOriginal(list);
}

// /proc/self/mem opens as a regular file, but its first page is not mapped.
void tst_File::readErrorKeepsTheList()
{
    TMyList list;
    FillOriginal(list);
    const Outcome outcome = RunFile(list, QStringLiteral("/proc/self/mem"), false);
    QVERIFY(outcome.failed);
    // The file opens and passes the file check, so the error has to come from the read itself.
    QCOMPARE(outcome.error, AblError::ReadFailed);
    QCOMPARE(outcome.errorText, QStringLiteral("Input/output error"));
    VerifyOriginal(list);
}

void tst_File::extremesRoundTrip()
{
    TMyList list;
    // Fields beyond the usual 59, such as 300 seconds, must survive a save and an open unchanged.
    list.AddStep(ProgramStep { 255, 0, 65535, 59, 300, 9 });
    list.AddStep(ProgramStep { 0, 0, 0, 65535, 0, 65535 });
    QVERIFY(!RunFile(list, Path("extremes.abl"), true).failed);
    TMyList back;
    QVERIFY(!RunFile(back, Path("extremes.abl"), false).failed);
    QCOMPARE(back.Steps(), list.Steps());
}

void tst_File::failedSaveKeepsTheOldFile()
{
    // A valid file of 14 bytes whose content differs from what the save would write.
    const QByteArray old = QByteArray("ZRL8") + QByteArray(10, '\x05');
    WriteAll(Path("keep.abl"), old);
    TMyList list;
    // 100 steps need 4 + 10 * 100 = 1004 bytes, about twice the limit set below, so the save fails
    // partway.
    for (int i = 0; i < 100; ++i)
        list.AddStep(ProgramStep { 0xAA });
    Outcome outcome;
    {
        // The limit lasts for this block only, so that the checks below work without it.
        FileSizeLimit limit(500);
        outcome = RunFile(list, Path("keep.abl"), true);
    }
    QVERIFY(outcome.failed);
    QVERIFY(!outcome.errorText.isEmpty());
    QCOMPARE(ReadAll(Path("keep.abl")), old);
    // No temporary file is left behind either.
    QCOMPARE(
        QDir(dir_.path()).entryList({ "keep*" }, QDir::Files | QDir::Hidden), QStringList { "keep.abl" });
}

void tst_File::saveToAMissingFolderFails()
{
    TMyList list;
    // Saving does not create the folders that are missing from the path.
    const Outcome outcome = RunFile(list, Path("no/such/folder/x.abl"), true);
    QVERIFY(outcome.failed);
    QVERIFY(!outcome.errorText.isEmpty());
}

// A writable program file in a folder the user may not write is saved in
// place; a write that fails there is still reported.
void tst_File::saveWhereNoNewFileCanBeMade()
{
    // A folder of its own, because its permissions change and the other tests need theirs
    // writable.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("locked.abl"));
    WriteAll(path, QByteArray("ZRL8") + QByteArray(10, '\x05'));
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::chmod(QFile::encodeName(folder.path()).constData(), 0555);
    TMyList list;
    for (int i = 0; i < 100; ++i)
        list.AddStep(ProgramStep { 0xAA });
    // Declared outside the block so that the results are checked only after the folder is writable
    // again. A failed check returns at once and would leave a folder whose file cannot be removed.
    Outcome saved;
    QByteArray afterSave;
    Outcome cut;
    {
        AsUnprivileged unprivileged;
        if (!unprivileged.Effective())
            QSKIP("cannot drop privileges, so the folder would be writable");
        saved = RunFile(list, path, true);
        // Read here because the second save overwrites the file.
        afterSave = ReadAll(path);
        // Set after the first save, so only the second one meets it.
        FileSizeLimit limit(500);
        cut = RunFile(list, path, true);
    }
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    QVERIFY(!saved.failed);
    QCOMPARE(afterSave.size(), 4 + 10 * 100);
    QVERIFY(cut.failed);
    QVERIFY(!cut.errorText.isEmpty());
    // Saving in place has no old copy to fall back on: the file ends where the limit cut it.
    QCOMPARE(ReadAll(path).size(), 500);
}

QTEST_MAIN(tst_File)
#include "tst_file.moc"
