#include "FileLimit.h"
#include "Unprivileged.h"

#include "progflow/File_Handle.h"
#include "progflow/MyList.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

struct Outcome {
    bool failed;
    QString errorText;
};

Outcome RunFile(TFile &file)
{
    file.Resume();
    file.WaitFor();
    return { file.Failed, file.ErrorText };
}

Outcome RunFile(TMyList &list, const QString &path, bool writing)
{
    TFile file(&list);
    file.FileName = path;
    file.Writing = writing;
    return RunFile(file);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives the mark and one record, then fails as a disk would.
class FailingDevice : public QIODevice {
public:
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (given_) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        given_ = true;
        const QByteArray head = QByteArray("ZRL8") + QByteArray(10, '\x01');
        const qint64 n = std::min<qint64>(maxSize, head.size());
        memcpy(data, head.constData(), static_cast<std::size_t>(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool given_ = false;
};

class FailingRead : public TFile {
public:
    using TFile::TFile;

protected:
    std::unique_ptr<QIODevice> OpenSource() override { return std::make_unique<FailingDevice>(); }
};

// A list that is not what any test file holds.
void FillOriginal(TMyList &list)
{
    list.AddStep(ProgramStep { 0x11, 0, 1, 2, 3, 4 });
    list.AddStep(ProgramStep { 0x22, 0, 5, 6, 7, 8 });
    list.SetSelectedIndex(1);
    list.SetModified(false);
}

void VerifyOriginal(const TMyList &list)
{
    QCOMPARE(list.StepCount(), 2);
    QCOMPARE(list.Step(0), (ProgramStep { 0x11, 0, 1, 2, 3, 4 }));
    QCOMPARE(list.Step(1), (ProgramStep { 0x22, 0, 5, 6, 7, 8 }));
    QVERIFY(!list.Modified());
    QVERIFY(list.PaintEnabled());
    QVERIFY(list.isEnabled());
}

} // namespace

class tst_File : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void savedImage();
    void saveEmptyAndOpenIt();
    void openIgnoresATrailingPiece_data();
    void openIgnoresATrailingPiece();
    void wrongMarkKeepsTheList_data();
    void wrongMarkKeepsTheList();
    void unreadableFileKeepsTheList_data();
    void unreadableFileKeepsTheList();
    void readErrorAfterTheMarkKeepsTheList();
    void extremesRoundTrip();
    void failedSaveKeepsTheOldFile();
    void saveToAMissingFolderFails();
    void saveWhereNoNewFileCanBeMade();

private:
    QString Path(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

void tst_File::savedImage()
{
    TMyList list;
    list.AddStep(ProgramStep { 0x81, 0x77, 0x0102, 0x0304, 0x0506, 0x0708 });
    list.AddStep(ProgramStep { 0x01, 0, 0, 0, 1, 0 });
    const Outcome outcome = RunFile(list, Path("image.abl"), true);
    QVERIFY(!outcome.failed);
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
    QTest::newRow("byte 0") << QByteArray("YRL8").append(10, '\0');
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
    VerifyOriginal(list);
}

void tst_File::unreadableFileKeepsTheList_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << "absent.abl";
    QTest::newRow("a folder") << ".";
    QTest::newRow("an endless device") << "/dev/zero";
}

void tst_File::unreadableFileKeepsTheList()
{
    QFETCH(QString, path);
    TMyList list;
    FillOriginal(list);
    const Outcome outcome = RunFile(list, QDir(dir_.path()).absoluteFilePath(path), false);
    QVERIFY(outcome.failed);
    QVERIFY(!outcome.errorText.isEmpty());
    QVERIFY(outcome.errorText != QStringLiteral("Invalid file type"));
    VerifyOriginal(list);
}

void tst_File::readErrorAfterTheMarkKeepsTheList()
{
    TMyList list;
    FillOriginal(list);
    FailingRead file(&list);
    file.FileName = QStringLiteral("device");
    const Outcome outcome = RunFile(file);
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.errorText, QStringLiteral("Input/output error"));
    VerifyOriginal(list);
}

void tst_File::extremesRoundTrip()
{
    TMyList list;
    list.AddStep(ProgramStep { 255, 0, 65535, 59, 300, 9 });
    list.AddStep(ProgramStep { 0, 0, 0, 65535, 0, 65535 });
    QVERIFY(!RunFile(list, Path("extremes.abl"), true).failed);
    TMyList back;
    QVERIFY(!RunFile(back, Path("extremes.abl"), false).failed);
    QCOMPARE(back.Steps(), list.Steps());
}

void tst_File::failedSaveKeepsTheOldFile()
{
    const QByteArray old = QByteArray("ZRL8") + QByteArray(10, '\x05');
    WriteAll(Path("keep.abl"), old);
    TMyList list;
    for (int i = 0; i < 100; ++i)
        list.AddStep(ProgramStep { 0xAA });
    Outcome outcome;
    {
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
    const Outcome outcome = RunFile(list, Path("no/such/folder/x.abl"), true);
    QVERIFY(outcome.failed);
    QVERIFY(!outcome.errorText.isEmpty());
}

// A writable program file in a folder the user may not write is saved in
// place; a write that fails there is still reported.
void tst_File::saveWhereNoNewFileCanBeMade()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("locked.abl"));
    WriteAll(path, QByteArray("ZRL8") + QByteArray(10, '\x05'));
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::chmod(QFile::encodeName(folder.path()).constData(), 0555);
    TMyList list;
    for (int i = 0; i < 100; ++i)
        list.AddStep(ProgramStep { 0xAA });
    Outcome saved;
    QByteArray afterSave;
    Outcome cut;
    {
        AsUnprivileged unprivileged;
        if (!unprivileged.Effective())
            QSKIP("cannot drop privileges, so the folder would be writable");
        saved = RunFile(list, path, true);
        afterSave = ReadAll(path);
        FileSizeLimit limit(500);
        cut = RunFile(list, path, true);
    }
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    QVERIFY(!saved.failed);
    QCOMPARE(afterSave.size(), 4 + 10 * 100);
    QVERIFY(cut.failed);
    QVERIFY(!cut.errorText.isEmpty());
    QCOMPARE(ReadAll(path).size(), 500);
}

QTEST_MAIN(tst_File)
#include "tst_file.moc"
