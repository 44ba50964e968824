// The lock that keeps a second process off an output, in process: a lock
// taken through another open file stands for the other process.

#include "core/port/PortLock.h"
#include "output/core/OwnedPort.h"
#include "output/core/PrinterPort.h"

#include "Unprivileged.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

// The tests share the process environment. Those that set ZRL8_PORT_DRIVER or XDG_RUNTIME_DIR
// unset it again at their end, and init() sets ZRL8_LOCK_DIR anew, so the order of the tests does
// not matter.
class TestPortLock : public QObject {
    Q_OBJECT
private slots:
    void init();
    void namesFollowTheOutput_data();
    void namesFollowTheOutput();
    void outputsAreNamedAfterTheirKind_data();
    void outputsAreNamedAfterTheirKind();
    void openingHandsOverThePortAndItsLock();
    void heldLockNamesItsHolderAndIsReleased();
    void programGoesOnWithoutAPortInUse();
    void desktopSaysWhoHasThePort();
    void aLockThatCannotBeTakenKeepsThePortClosed();
    void lockDirectoryIsNeverShared();
    void aTraceFileIsOneOutputByAnyName();
    void aUserOutsideTheSharedDirectorySeesItsLocks_data();
    void aUserOutsideTheSharedDirectorySeesItsLocks();

private:
    // Holds the lock files and, in most tests, the trace file too. It is replaced before each
    // test, which removes the previous directory with all locks and links in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Builds the path with the same PortLockName the port code is tested with, so a lock taken
    // here is the one that opening the setting runs into.
    std::string LockPath(const std::string &setting, std::uint16_t address) const
    {
        return dir_->path().toStdString() + "/" + PortLockName(setting, address);
    }
    QString TraceSetting() const
    {
        return QStringLiteral("trace:") + dir_->filePath(QStringLiteral("t.txt"));
    }
    // A missing file and an empty one both give an empty array, so an empty result means that
    // nothing was traced.
    QByteArray TraceText() const
    {
        QFile f(dir_->filePath(QStringLiteral("t.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Qt Test calls this before each test function and again for each data row. The variable moves the
// locks away from the directory the installed program would use.
void TestPortLock::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("ZRL8_LOCK_DIR", dir_->path().toLocal8Bit());
}

// Each row holds two outputs and whether they must share a lock name. Two names for one output
// would let two processes drive it at once, and one name for two outputs would turn a process away
// for nothing.
void TestPortLock::namesFollowTheOutput_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<int>("addressA");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("addressB");
    QTest::addColumn<bool>("same");

    // For the parallel port the address decides and the driver does not: auto and ppdev at 0x378
    // meet on one lock, while auto at 0x278 is another output.
    QTest::newRow("drivers of the parallel port share") << "auto" << 0x378 << "ppdev" << 0x378 << true;
    QTest::newRow("ioport too") << "ioport" << 0x278 << "auto" << 0x278 << true;
    QTest::newRow("two ports") << "auto" << 0x378 << "auto" << 0x278 << false;
    // For a trace file it is the other way round, the path decides and the address is ignored.
    QTest::newRow("a trace file is one output")
        << "trace:/tmp/x/t.txt" << 0x378 << "trace:/tmp/x/t.txt" << 0x278 << true;
    QTest::newRow("two spellings of a trace file")
        << "trace:/tmp/x/../x/t.txt" << 0x378 << "trace:/tmp/x/t.txt" << 0x378 << true;
    QTest::newRow("two trace files") << "trace:/tmp/x/t.txt" << 0x378 << "trace:/tmp/x/u.txt" << 0x378
                                     << false;
    QTest::newRow("trace is not the port") << "trace:/tmp/x/t.txt" << 0x378 << "auto" << 0x378 << false;
    QTest::newRow("two devices of one kind") << "ftdi:A1" << 0x378 << "ftdi:B2" << 0x378 << false;
    QTest::newRow("a board is one output whatever the address")
        << "modbus-tcp:relays.local" << 0x378 << "modbus-tcp:relays.local" << 0x278 << true;
    QTest::newRow("a board is not the parallel port") << "ftdi" << 0x378 << "auto" << 0x378 << false;
    QTest::newRow("two kinds of board") << "ftdi" << 0x378 << "hidrelay" << 0x378 << false;
    // "none" and a malformed port driver string still fall under the parallel port, so they share
    // its lock instead of getting one of their own.
    QTest::newRow("no driver stands for the port") << "none" << 0x378 << "auto" << 0x378 << true;
    QTest::newRow("a wrong string of a port driver") << "ppdev:1" << 0x378 << "auto" << 0x378 << true;
    // A board's lock follows the board, not how its string is spelled.
    QTest::newRow("a host and its address")
        << "modbus-tcp:localhost:15020" << 0x378 << "modbus-tcp:127.0.0.1:15020" << 0x378 << true;
    QTest::newRow("the default unit written out")
        << "modbus-tcp:127.0.0.1:15020@1" << 0x378 << "modbus-tcp:127.0.0.1:15020" << 0x378 << true;
    QTest::newRow("the default port written out")
        << "modbus-tcp:127.0.0.1:502" << 0x378 << "modbus-tcp:127.0.0.1" << 0x378 << true;
    // Combines two differences, the case of the host name and the written-out default unit 1,
    // which must cancel out together.
    QTest::newRow("a host name in capitals")
        << "modbus-tcp:LOCALHOST:15020" << 0x378 << "modbus-tcp:localhost:15020@1" << 0x378 << true;
    QTest::newRow("another unit") << "modbus-tcp:127.0.0.1:15020@2" << 0x378 << "modbus-tcp:127.0.0.1:15020"
                                  << 0x378 << false;
    QTest::newRow("another port") << "modbus-tcp:127.0.0.1:15021" << 0x378 << "modbus-tcp:127.0.0.1:15020"
                                  << 0x378 << false;
    QTest::newRow("another host") << "modbus-tcp:127.0.0.2:15020" << 0x378 << "modbus-tcp:127.0.0.1:15020"
                                  << 0x378 << false;
    // Three differences at once: the default port 502, the default unit 1 and two spellings of the
    // same IPv6 address.
    QTest::newRow("an IPv6 address in brackets")
        << "modbus-tcp:[::1]:502@1" << 0x378 << "modbus-tcp:[0:0::1]" << 0x378 << true;
    QTest::newRow("an IPv4 address written as IPv6, in brackets")
        << "modbus-tcp:[::ffff:127.0.0.1]:15020" << 0x378 << "modbus-tcp:127.0.0.1:15020" << 0x378 << true;
    QTest::newRow("an IPv4 address written as IPv6")
        << "modbus-tcp:::ffff:127.0.0.1:15020" << 0x378 << "modbus-tcp:127.0.0.1:15020" << 0x378 << true;
    // On a serial line neither the speed nor the unit makes another output, since the line itself
    // can serve one process at a time. Over TCP, by contrast, unit 2 is told apart from unit 1.
    QTest::newRow("one serial line, two spellings")
        << "modbus-rtu:/dev/../dev/ttyS0:19200@3" << 0x378 << "modbus-rtu:/dev/ttyS0" << 0x378 << true;
    QTest::newRow("a serial board by its serial")
        << "hidrelay:ABCDE" << 0x378 << "hidrelay:ABCDE" << 0x278 << true;
}

void TestPortLock::namesFollowTheOutput()
{
    QFETCH(QString, a);
    QFETCH(int, addressA);
    QFETCH(QString, b);
    QFETCH(int, addressB);
    QFETCH(bool, same);
    const std::string nameA = PortLockName(a.toStdString(), static_cast<std::uint16_t>(addressA));
    const std::string nameB = PortLockName(b.toStdString(), static_cast<std::uint16_t>(addressB));
    QCOMPARE(nameA == nameB, same);
    // Plain file names: nothing from the setting reaches the path but a hash.
    QVERIFY(nameA.find('/') == std::string::npos);
}

void TestPortLock::outputsAreNamedAfterTheirKind_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("name");

    QTest::newRow("LPT1") << "auto" << 0x378 << "LPT1 (0x378)";
    QTest::newRow("LPT2") << "ioport" << 0x278 << "LPT2 (0x278)";
    // An address that is neither 0x378 nor 0x278 has no LPT number and is named by its value.
    QTest::newRow("another address") << "none" << 0x3bc << "the port 0x3bc";
    QTest::newRow("wrong string of a port driver") << "ppdev:1" << 0x378 << "LPT1 (0x378)";
    QTest::newRow("trace") << "trace:/tmp/x/t.txt" << 0x378 << "the trace file /tmp/x/t.txt";
    QTest::newRow("board") << "modbus-tcp:10.0.0.7@3" << 0x378 << "the relay board modbus-tcp:10.0.0.7@3";
    // A kind that is not known is described as a relay board with its whole string, so the text
    // still shows what was configured.
    QTest::newRow("unknown kind") << "bogus:x" << 0x278 << "the relay board bogus:x";
}

void TestPortLock::outputsAreNamedAfterTheirKind()
{
    QFETCH(QString, driver);
    QFETCH(int, address);
    QFETCH(QString, name);
    QCOMPARE(OutputName(static_cast<std::uint16_t>(address), driver.toStdString()), name);
}

void TestPortLock::openingHandsOverThePortAndItsLock()
{
    // Clears any port an earlier test installed. Otherwise the check that opening installs nothing
    // would look at the old one.
    InstallOutputPort(nullptr);
    PortOpening opening = OpenOwnedOutputPort(0x378, TraceSetting().toStdString());
    QCOMPARE(opening.Outcome, PortOpening::Result::Opened);
    // The caller installs what it gets.
    QVERIFY(!SmallPort);
    QVERIFY(opening.Port && opening.Port->Opened());
    QVERIFY(opening.Locks);
    const std::string path = LockPath(TraceSetting().toStdString(), 0x378);
    // The lock is refused although this same process holds it, because it belongs to the open file
    // and not to the process. That is what lets one process play both sides here.
    QCOMPARE(PortLock::Acquire(path).status, PortLock::Status::Held);
    // While this process holds the output, opening it again is turned away too.
    QCOMPARE(OpenOwnedOutputPort(0x378, TraceSetting().toStdString()).Outcome, PortOpening::Result::InUse);
    // Dropping the lock object is what releases the output, even with the port object still alive.
    opening.Locks.reset();
    // The outcome is a temporary, so the lock taken here is released again at the end of the
    // statement.
    QCOMPARE(PortLock::Acquire(path).status, PortLock::Status::Acquired);
}

void TestPortLock::heldLockNamesItsHolderAndIsReleased()
{
    const std::string path = LockPath("auto", 0x378);
    auto first = PortLock::Acquire(path);
    QCOMPARE(first.status, PortLock::Status::Acquired);
    auto second = PortLock::Acquire(path);
    QCOMPARE(second.status, PortLock::Status::Held);
    // Both locks are taken by this process, so the holder named is its own process id.
    QCOMPARE(second.holder, getpid());
    // Destroying the lock releases it. The lock file may stay behind without blocking the next
    // taker.
    first.lock.reset();
    QCOMPARE(PortLock::Acquire(path).status, PortLock::Status::Acquired);

    // A lock that cannot even be tried is Unavailable and not Held, and the error names the path,
    // so a configuration problem is not mistaken for another process.
    const auto missing = PortLock::Acquire(dir_->path().toStdString() + "/no/such/dir/x.lock");
    QCOMPARE(missing.status, PortLock::Status::Unavailable);
    QVERIFY(missing.error.find("no/such/dir") != std::string::npos);
}

void TestPortLock::programGoesOnWithoutAPortInUse()
{
    auto other = PortLock::Acquire(LockPath(TraceSetting().toStdString(), 0x378));
    QCOMPARE(other.status, PortLock::Status::Acquired);
    const PortOpening opening = InstallOwnedOutputPort(0x378, TraceSetting().toStdString());
    QCOMPARE(opening.Outcome, PortOpening::Result::InUse);
    QVERIFY2(opening.Text.contains(QStringLiteral("in use by process %1").arg(getpid())),
        qPrintable(opening.Text));
    // With no port installed the write must go nowhere: neither fail nor reach the file that the
    // other holder owns.
    WriteOutputs(0x0F);
    QVERIFY(TraceText().isEmpty());

    other.lock.reset();
    // The same call succeeds once the other lock is gone, so the earlier refusal left nothing
    // behind that blocks a later try.
    QCOMPARE(
        InstallOwnedOutputPort(0x378, TraceSetting().toStdString()).Outcome, PortOpening::Result::Opened);
    WriteOutputs(0x0F);
    QVERIFY(TraceText().endsWith("0x378 0x0f\n"));
    // Opening again (a second main window) does not trip over our own lock.
    QCOMPARE(
        InstallOwnedOutputPort(0x378, TraceSetting().toStdString()).Outcome, PortOpening::Result::Opened);
}

void TestPortLock::desktopSaysWhoHasThePort()
{
    // OpenOutputPort takes no setting as an argument and gets it from this variable.
    qputenv("ZRL8_PORT_DRIVER", TraceSetting().toLocal8Bit());
    auto other = PortLock::Acquire(LockPath(TraceSetting().toStdString(), 0x378));
    QCOMPARE(other.status, PortLock::Status::Acquired);
    QString said;
    QVERIFY(!OpenOutputPort([&said](const QString &message) { said = message; }));
    // The whole text is compared, including the capital at its start, which OutputName's "the
    // trace file" does not have.
    QCOMPARE(said,
        QStringLiteral("The trace file %1 is in use by process %2.\nThe program goes on without the port.")
            .arg(dir_->filePath(QStringLiteral("t.txt")))
            .arg(getpid()));
    qunsetenv("ZRL8_PORT_DRIVER");
}

void TestPortLock::aLockThatCannotBeTakenKeepsThePortClosed()
{
    // Another user's link at the lock's place, in a directory both may write.
    const std::string path = LockPath(TraceSetting().toStdString(), 0x378);
    // The link's target does not exist. Following the link would create "elsewhere" in a place
    // chosen by whoever made the link, so the lock has to be refused instead.
    QVERIFY(QFile::link(dir_->filePath(QStringLiteral("elsewhere")), QString::fromStdString(path)));
    const PortOpening opening = InstallOwnedOutputPort(0x378, TraceSetting().toStdString());
    // Unlocked differs from InUse in that nobody is known to hold the output. The port stays
    // closed either way.
    QCOMPARE(opening.Outcome, PortOpening::Result::Unlocked);
    QVERIFY2(
        opening.Text.startsWith(QStringLiteral("the trace file %1 cannot be locked against other processes: ")
                                    .arg(dir_->filePath(QStringLiteral("t.txt")))),
        qPrintable(opening.Text));
    WriteOutputs(0x0F);
    QVERIFY(TraceText().isEmpty());

    // The desktop goes on without the port and says why.
    qputenv("ZRL8_PORT_DRIVER", TraceSetting().toLocal8Bit());
    QString said;
    // The same refusal seen from the desktop: the call returns false and hands the reason to the
    // callback, with the sentence about going on without the port at its end.
    QVERIFY(!OpenOutputPort([&said](const QString &message) { said = message; }));
    QVERIFY2(said.startsWith(QStringLiteral("The trace file %1 cannot be locked against other processes")
                                 .arg(dir_->filePath(QStringLiteral("t.txt")))),
        qPrintable(said));
    QVERIFY2(said.endsWith(QStringLiteral(".\nThe program goes on without the port.")), qPrintable(said));
    qunsetenv("ZRL8_PORT_DRIVER");

    // A port opened with its lock does not write to another address whose
    // lock cannot be taken.
    auto held = PortLock::Acquire(LockPath("auto", 0x378));
    QCOMPARE(held.status, PortLock::Status::Acquired);
    // Starts out owning the lock for 0x378 that is moved in. The lock for another address has to
    // be taken when that address is first asked for.
    OutputLocks locks("auto", 0x378, std::move(held.lock));
    // Placed after the object is made, so it is the question about 0x278 that meets the link and
    // is answered with false, while 0x378 stays owned.
    QVERIFY(QFile::link(
        dir_->filePath(QStringLiteral("elsewhere")), QString::fromStdString(LockPath("auto", 0x278))));
    QVERIFY(locks.Owns(0x378));
    QVERIFY(!locks.Owns(0x278));
    InstallOutputPort(nullptr);
    // Covers all attempts above: had any of them followed a link, the target would exist by now.
    QVERIFY(!QFile::exists(dir_->filePath(QStringLiteral("elsewhere"))));
}

void TestPortLock::lockDirectoryIsNeverShared()
{
    // Without the override the directory is chosen by user and runtime directory, which is the
    // choice under test.
    qunsetenv("ZRL8_LOCK_DIR");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString dir = QString::fromStdString(PortLockDirectory());
    // Root has the package's directory; anyone else one of their own.
    if (geteuid() == 0) {
        QCOMPARE(dir, QStringLiteral("/run/zrl8"));
    } else if (dir != QLatin1String("/run/zrl8")) {
        QCOMPARE(dir, runtime.filePath(QStringLiteral("zrl8")));
        // Masks out everything but the group and other bits, none of which may be set, so no other
        // user can place or read anything there.
        QCOMPARE(QFileInfo(dir).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
    }
    QVERIFY(dir != QLatin1String("/run/lock"));
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestPortLock::aTraceFileIsOneOutputByAnyName()
{
    const QString file = dir_->filePath(QStringLiteral("t.txt"));
    // The file has to exist before a second name can be linked to it.
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    const QString hard = dir_->filePath(QStringLiteral("hard.txt"));
    // Makes a hard link, whereas QFile::link below makes a symbolic one. A symbolic link can be
    // resolved to t.txt, but cleaning up a path never turns hard.txt into it, so that name has to
    // be recognised by the file it stands for.
    QCOMPARE(::link(file.toLocal8Bit().constData(), hard.toLocal8Bit().constData()), 0);
    const QString soft = dir_->filePath(QStringLiteral("soft.txt"));
    QVERIFY(QFile::link(file, soft));
    // Kept until the end of the function, since its lock is what both other names must run into.
    PortOpening opening = OpenOwnedOutputPort(0x378, TraceSetting().toStdString());
    QCOMPARE(opening.Outcome, PortOpening::Result::Opened);
    for (const QString &name : { hard, soft })
        QCOMPARE(
            OpenOwnedOutputPort(0x378, "trace:" + name.toStdString()).Outcome, PortOpening::Result::InUse);
}

// A user who may not write the shared directory keeps the locks in a
// directory of their own, and still sees (and is stopped by) a lock that a
// process of another user holds in the shared one.
void TestPortLock::aUserOutsideTheSharedDirectorySeesItsLocks_data()
{
    QTest::addColumn<QString>("shared"); // the lock in the shared directory
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("text");
    // The process id expected is that of the test, which plays the service by taking the shared
    // lock itself.
    QTest::newRow("held") << "held" << int(PortOpening::Result::InUse)
                          << QStringLiteral("in use by process %1").arg(getpid());
    // %1: the shared directory.
    QTest::newRow("unreadable") << "unreadable" << int(PortOpening::Result::Unlocked)
                                << "cannot be locked against other processes: %1/";
    QTest::newRow("none") << "none" << int(PortOpening::Result::Opened) << QString();
}

void TestPortLock::aUserOutsideTheSharedDirectorySeesItsLocks()
{
    QFETCH(QString, shared);
    QFETCH(int, outcome);
    QFETCH(QString, text);
    // Changing a directory's owner and acting as another user both need root, so for anyone else
    // the test is skipped and not failed.
    if (geteuid() != 0)
        QSKIP("needs root, to be another user");
    // The trace lies where the other user may write.
    QTemporaryDir open;
    QVERIFY(open.isValid());
    // Qt gives each class of user one hexadecimal digit: owner, current user, group, others.
    // 0x7777 therefore lets everyone read, write and enter, and 0x6666 below lets everyone read
    // and write.
    QVERIFY(QFile::setPermissions(open.path(), QFile::Permissions(0x7777)));
    const QString trace = open.filePath(QStringLiteral("t.txt"));
    QVERIFY(QFile(trace).open(QIODevice::WriteOnly));
    QVERIFY(QFile::setPermissions(trace, QFile::Permissions(0x6666)));
    const std::string setting = "trace:" + trace.toStdString();
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // The other user must be able to create the zrl8 directory in here, and a temporary directory
    // made by root is closed to others.
    QCOMPARE(
        chown(runtime.path().toLocal8Bit().constData(), AsUnprivileged::NobodyId, AsUnprivileged::NobodyId),
        0);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    // The service's lock, in the shared directory (ZRL8_LOCK_DIR), which
    // the user may read but not write.
    QVERIFY(QFile::setPermissions(dir_->path(), QFile::Permissions(0x7755)));
    // Declared outside the condition so that the lock is held until the function ends, throughout
    // the attempt to open below.
    PortLock::Outcome service;
    if (shared != QLatin1String("none")) {
        service = PortLock::Acquire(LockPath(setting, 0x378));
        QCOMPARE(service.status, PortLock::Status::Acquired);
        // With 0x6644 the user can read the lock file and learn who holds it. With 0x6600 they
        // cannot tell whether it is held, and the port must then stay closed as Unlocked.
        QVERIFY(QFile::setPermissions(QString::fromStdString(LockPath(setting, 0x378)),
            shared == QLatin1String("held") ? QFile::Permissions(0x6644) : QFile::Permissions(0x6600)));
    }
    {
        // The block limits how long the test acts as the other user, and the identity is checked
        // first, since every result below depends on it.
        AsUnprivileged user;
        QVERIFY(user.Effective());
        // The user's own locks go to their runtime directory, while the lock that stops them lies
        // in dir_. Opening must therefore look in both places.
        QCOMPARE(QString::fromStdString(PortLockDirectory()), runtime.filePath(QStringLiteral("zrl8")));
        const PortOpening opening = OpenOwnedOutputPort(0x378, setting);
        QCOMPARE(int(opening.Outcome), outcome);
        // Only the unreadable row has a placeholder. It is filled with the shared directory, so
        // the message must name the lock that could not be read there and not the user's own.
        QVERIFY2(opening.Text.contains(text.contains(QLatin1String("%1")) ? text.arg(dir_->path()) : text),
            qPrintable(opening.Text));
    }
    qunsetenv("XDG_RUNTIME_DIR");
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
