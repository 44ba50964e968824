/*
 * Checks that ReadLimited returns at most the given number of bytes from a regular file and
 * refuses folders, devices and FIFOs with a fitting reason. ReadFirstLine is held to the same
 * refusals and has a limit that fails instead of cutting. The cases work on real files, links and
 * FIFOs in a temporary folder, plus a few system paths, so they rely on a Linux system.
 */
#include "core/ReadLimited.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Lets ReadFailure serve as a column type in the data table.
Q_DECLARE_METATYPE(ReadFailure)

namespace {
// 36 bytes long, which is the largest size a row can ask for: left() would return fewer bytes than
// a larger size and the write check would fail.
const QByteArray Content = "0123456789abcdefghijklmnopqrstuvwxyz";
}

class tst_ReadLimited : public QObject {
    Q_OBJECT
private slots:
    // A folder of its own for each case.
    void init()
    {
        // Assigning the new folder destroys the previous object, which removes its folder with the
        // files in it.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void kinds_data();
    void kinds();
    void fifoIsRefusedAtOnce();
    void firstLine_data();
    void firstLine();

private:
    QString Path(const char *name) const { return dir_->filePath(QString::fromLatin1(name)); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void tst_ReadLimited::kinds_data()
{
    QTest::addColumn<QString>("name"); // in the temporary folder, or an absolute path
    QTest::addColumn<int>("size"); // of the file made there; -1: none
    QTest::addColumn<QString>("linkTo"); // when set, name is made a link to it
    QTest::addColumn<int>("limit");
    QTest::addColumn<ReadFailure>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("bytes");

    QTest::newRow("empty file") << "f" << 0 << "" << 10 << ReadFailure::None << "" << 0;
    QTest::newRow("below the limit") << "f" << 9 << "" << 10 << ReadFailure::None << "" << 9;
    QTest::newRow("at the limit") << "f" << 10 << "" << 10 << ReadFailure::None << "" << 10;
    // Being cut is not reported as a failure: 36 bytes with a limit of 10 give the first 10 and
    // None, just as a file of exactly 10 bytes does.
    QTest::newRow("beyond the limit: its start") << "f" << 36 << "" << 10 << ReadFailure::None << "" << 10;
    // The 36 bytes go into f, and l is the link that is read.
    QTest::newRow("link to a file") << "l" << 36 << "f" << 100 << ReadFailure::None << "" << 36;
    QTest::newRow("missing") << "gone" << -1 << "" << 10 << ReadFailure::CannotOpen
                             << "No such file or directory" << 0;
    // The dot stands for the temporary folder itself.
    QTest::newRow("folder") << "." << -1 << "" << 10 << ReadFailure::Directory << "Not a file" << 0;
    // Reading this device never comes to an end, so it has to be refused for what it is, not for
    // its size.
    QTest::newRow("endless device") << "/dev/zero" << -1 << "" << 10 << ReadFailure::NotAFile << "Not a file"
                                    << 0;
    QTest::newRow("link to an endless device")
        << "l" << -1 << "/dev/zero" << 10 << ReadFailure::NotAFile << "Not a file" << 0;
    // A regular file whose first page is not mapped: the open works, the read fails.
    QTest::newRow("read error") << "/proc/self/mem" << -1 << "" << 10 << ReadFailure::ReadFailed
                                << "Input/output error" << 0;
}

void tst_ReadLimited::kinds()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(QString, linkTo);
    QFETCH(int, limit);
    QFETCH(ReadFailure, failure);
    QFETCH(QString, reason);
    QFETCH(int, bytes);

    // absoluteFilePath leaves an absolute name as it is, so /dev/zero is not looked for inside the
    // temporary folder.
    const QString path = QDir(dir_->path()).absoluteFilePath(name);
    if (size >= 0) {
        // With a link in play the content belongs in its target; path must stay free for the link
        // made below.
        QFile file(linkTo.isEmpty() ? path : dir_->filePath(linkTo));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(Content.left(size)), qint64(size));
    }
    // A relative target such as f is looked up from the folder of the link, which is where the
    // file was made.
    if (!linkTo.isEmpty())
        QVERIFY(QFile::link(linkTo, path));

    const LimitedRead read = ReadLimited(path, limit);
    QCOMPARE(read.Failure, failure);
    QCOMPARE(read.Reason, reason);
    QCOMPARE(read.Bytes, Content.left(bytes));
}

// Nobody writes to the FIFO: a plain open would wait for a writer for ever.
void tst_ReadLimited::fifoIsRefusedAtOnce()
{
    const QString path = Path("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Runs on a thread of its own so that this one can give up after ten seconds. Without
    // launch::async the call might be deferred and wait_for would never report it ready.
    auto reading = std::async(std::launch::async, [&path] { return ReadLimited(path, 10); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Lets the blocked open return, so that the test ends with its failure.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        // The writing end stays open until the read has returned. Destroying the future would wait
        // for that thread too, so leaving it blocked would hang the test.
        reading.wait();
        ::close(fd);
        QFAIL("the read waited for a writer");
    }
    const LimitedRead read = reading.get();
    QCOMPARE(read.Failure, ReadFailure::NotAFile);
    QCOMPARE(read.Reason, NotAFileReason());
}

void tst_ReadLimited::firstLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("one line") << QByteArray("user:secret") << true << QByteArray("user:secret");
    // The content is 16 bytes in all, so it stays within the limit used below even with the second
    // line counted.
    QTest::newRow("newline") << QByteArray("user:secret\nnext") << true << QByteArray("user:secret");
    QTest::newRow("CRLF") << QByteArray("user:secret\r\n") << true << QByteArray("user:secret");
    QTest::newRow("at the limit") << QByteArray(16, 'x') << true << QByteArray(16, 'x');
    // One byte over is an error with no line, where ReadLimited would have returned the first 16.
    QTest::newRow("past the limit") << QByteArray(17, 'x') << false << QByteArray();
}

// Password files go through the same guards as every other file we read.
void tst_ReadLimited::firstLine()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(QByteArray, line);
    const QString path = Path("password");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out the buffer of QFile; before that the reader might find an empty file.
    file.close();

    QByteArray read;
    QString error;
    QCOMPARE(ReadFirstLine(path, 16, read, error), ok);
    if (ok)
        QCOMPARE(read, line);
    else
        QCOMPARE(error, path + QStringLiteral(": too large for a password file"));

    const QString fifo = Path("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!ReadFirstLine(fifo, 16, read, error));
    // The message is the path followed by the same reason that ReadLimited gives for a FIFO.
    QCOMPARE(error, fifo + QStringLiteral(": ") + NotAFileReason());
}

QTEST_GUILESS_MAIN(tst_ReadLimited)
#include "tst_readlimited.moc"
