#include "FileLimit.h"
#include "Unprivileged.h"

#include "core/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {
const QByteArray OldContent = QByteArray("old content, which a failed save keeps");
const QByteArray NewContent = QByteArray(1000, 'n');

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t Inode(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const QString &path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// A directory "box" with the given mode holding "Switch.tim" (fileMode < 0:
// no file), made by the test's own user, that anyone may reach.
struct Box {
    QTemporaryDir top;
    QString dir = top.filePath(QStringLiteral("box"));
    QString file = dir + QStringLiteral("/Switch.tim");

    Box(int dirMode, int fileMode)
    {
        ::chmod(QFile::encodeName(top.path()).constData(), 0755);
        QDir().mkdir(dir);
        if (fileMode >= 0) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write(OldContent);
            f.close();
            ::chmod(QFile::encodeName(file).constData(), static_cast<mode_t>(fileMode));
        }
        ::chmod(QFile::encodeName(dir).constData(), static_cast<mode_t>(dirMode));
    }
    ~Box() { ::chmod(QFile::encodeName(dir).constData(), 0755); }
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    QStringList Entries() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};
} // namespace

class tst_SaveFile : public QObject {
    Q_OBJECT
private slots:
    // A new file takes the old one's place, with its permissions.
    void replacesTheOldFile()
    {
        Box box(0755, 0640);
        const ino_t before = Inode(box.file);
        QCOMPARE(SaveFileContents(box.file, NewContent), QString());
        QCOMPARE(ReadAll(box.file), NewContent);
        QVERIFY(Inode(box.file) != before);
        QCOMPARE(Mode(box.file), mode_t(0640));
        QCOMPARE(box.Entries(), QStringList { "Switch.tim" });
    }

    void createsAMissingFile()
    {
        Box box(0755, -1);
        QCOMPARE(SaveFileContents(box.file, NewContent), QString());
        QCOMPARE(ReadAll(box.file), NewContent);
        QCOMPARE(box.Entries(), QStringList { "Switch.tim" });
    }

    // Saving through a link writes the file it names; the link stays.
    void followsALink()
    {
        Box box(0755, 0644);
        const QString link = box.dir + QStringLiteral("/link.tim");
        QVERIFY(QFile::link(box.file, link));
        QCOMPARE(SaveFileContents(link, NewContent), QString());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(ReadAll(box.file), NewContent);
    }

    void aDirectoryIsNotReplaced()
    {
        Box box(0755, -1);
        QVERIFY(QDir(box.dir).mkdir(QStringLiteral("Switch.tim")));
        QVERIFY(!SaveFileContents(box.file, NewContent).isEmpty());
        QVERIFY(QFileInfo(box.file).isDir());
    }

    // What a user who is not root may do with a file made by the test's user.
    void whereTheUserMayNotWrite_data()
    {
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("needsOtherOwner");
        QTest::newRow("directory anyone may write: replaced") << 0777 << 0666 << true << false << false;
        QTest::newRow("directory the user may not write: in place") << 0555 << 0666 << true << true << false;
        QTest::newRow("sticky directory, another user's file: in place")
            << 01777 << 0666 << true << true << true;
        QTest::newRow("read-only file in a directory anyone may write")
            << 0777 << 0444 << false << false << false;
        QTest::newRow("read-only file in a directory the user may not write")
            << 0555 << 0444 << false << false << false;
        QTest::newRow("no file, and no new file may be made") << 0555 << -1 << false << false << false;
    }
    void whereTheUserMayNotWrite()
    {
        QFETCH(int, dirMode);
        QFETCH(int, fileMode);
        QFETCH(bool, saved);
        QFETCH(bool, inPlace);
        QFETCH(bool, needsOtherOwner);
        Box box(dirMode, fileMode);
        const ino_t before = Inode(box.file);
        const QStringList entries = box.Entries();
        QString reason;
        {
            AsUnprivileged user;
            if (!user.Effective())
                QSKIP("root could not give up its privileges");
            if (needsOtherOwner && !user.WasRoot())
                QSKIP("the file belongs to the user who runs the test");
            reason = SaveFileContents(box.file, NewContent);
        }
        QCOMPARE(reason.isEmpty(), saved);
        QCOMPARE(ReadAll(box.file), saved ? NewContent : (fileMode < 0 ? QByteArray() : OldContent));
        if (saved)
            QCOMPARE(Inode(box.file) == before, inPlace);
        QCOMPARE(box.Entries(), entries);
    }

    // A write that cannot be completed is reported, never taken for success.
    // Where a new file can be made the old one stays; where the file has to
    // be written in place, it is left cut short: the price of that fallback.
    void failedWriteIsReported_data()
    {
        QTest::addColumn<int>("dirMode");
        QTest::addColumn<bool>("oldKept");
        QTest::newRow("new file beside the old one") << 0777 << true;
        QTest::newRow("in place") << 0555 << false;
    }
    void failedWriteIsReported()
    {
        QFETCH(int, dirMode);
        QFETCH(bool, oldKept);
        Box box(dirMode, 0666);
        QString reason;
        {
            AsUnprivileged user;
            if (!user.Effective())
                QSKIP("root could not give up its privileges");
            // A file size limit fails the write as a full disk would, even for root.
            FileSizeLimit limit(100);
            reason = SaveFileContents(box.file, NewContent);
        }
        QVERIFY(!reason.isEmpty());
        const QByteArray left = ReadAll(box.file);
        if (oldKept)
            QCOMPARE(left, OldContent);
        else
            QCOMPARE(left, NewContent.left(100));
        QCOMPARE(box.Entries(), QStringList { "Switch.tim" });
    }
};

QTEST_GUILESS_MAIN(tst_SaveFile)
#include "tst_savefile.moc"
