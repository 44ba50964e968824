#include "core/ExecutablePath.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// The program finds its language module and picture both in a build tree
// (beside the executable) and in an installed tree (bin/ and share/zrl8/).
class TestDataFiles : public QObject {
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
};

void TestDataFiles::lookup_data()
{
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QString>("expected");

    QTest::newRow("build tree") << true << false << QStringLiteral("bin/english.lng");
    QTest::newRow("installed") << false << true << QStringLiteral("share/zrl8/english.lng");
    QTest::newRow("beside wins") << true << true << QStringLiteral("bin/english.lng");
    // A missing file is named where it was looked for first.
    QTest::newRow("nowhere") << false << false << QStringLiteral("bin/english.lng");
}

void TestDataFiles::lookup()
{
    QFETCH(bool, beside);
    QFETCH(bool, shared);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("bin")) && dir.mkpath(QStringLiteral("share/zrl8")));
    const auto touch = [&](const QString &relative) {
        QFile file(dir.filePath(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    if (beside)
        touch(QStringLiteral("bin/english.lng"));
    if (shared)
        touch(QStringLiteral("share/zrl8/english.lng"));

    const QString executableDirectory = dir.filePath(QStringLiteral("bin")) + QLatin1Char('/');
    QCOMPARE(DataFilePath(executableDirectory, QStringLiteral("english.lng")), dir.filePath(expected));
}

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_datafiles.moc"
