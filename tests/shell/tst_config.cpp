/*
 * Drives the port settings dialog with simulated clicks and keys and checks which choice it opens
 * with, what it stores under Options/LPT_Port, and which port address the next output goes to. The
 * tests that look at output install a recording port before the dialog is built, act on the
 * dialog, then call WriteOutputs and compare the whole log. A write to the wrong address therefore
 * fails, and so does an extra write.
 */
#include "core/Settings.h"
#include "output/core/PrinterPort.h"
#include "output/core/RegConfig.h"
#include "shell/config.h"

#include "TestSupport.h"
#include "WindowTestSupport.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
// A radio button reacts only on its indicator and caption, not its whole width.
void ClickRadio(QRadioButton *radio)
{
    // Without a position mouseClick aims at the centre, x = 56 in a button 113 pixels wide, which
    // can lie past a short caption.
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
}

// Opens the store anew on each call, so it reads what was stored and not what the dialog shows. An
// absent key gives an invalid QVariant, which the tests tell apart from a stored 0.
QVariant StoredPort()
{
    return OpenSettingsStore()->value(QStringLiteral("Options/LPT_Port"));
}
} // namespace

class TestConfig : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row too, so no row sees a value stored by an earlier
    // one.
    void init() { settings_ = std::make_unique<TemporarySettings>(); }
    void cleanup() { settings_.reset(); }

    void opensWithTheStoredChoice_data();
    void opensWithTheStoredChoice();
    void okStoresTheChoiceAndTheNextWriteUsesIt_data();
    void okStoresTheChoiceAndTheNextWriteUsesIt();
    void cancelAndEscapeStoreNothing();
    void enterPressesOkUnlessCancelHasFocus();
    void failureToStoreIsShownAndNothingChanges();

private:
    std::unique_ptr<TemporarySettings> settings_;
};

void TestConfig::opensWithTheStoredChoice_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("lpt2");
    // An invalid QVariant marks the row that leaves the key absent.
    QTest::newRow("nothing stored") << QVariant() << false;
    QTest::newRow("0") << QVariant(0) << false;
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("5") << QVariant(5) << true;
}

void TestConfig::opensWithTheStoredChoice()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, lpt2);
    // The value must be stored before the dialog is built: the dialog is never shown here, so its
    // choice has to be right after construction.
    if (stored.isValid())
        OpenSettingsStore()->setValue(QStringLiteral("Options/LPT_Port"), stored);
    TConfigForm dialog;
    QCOMPARE(dialog.LPT2()->isChecked(), lpt2);
    QCOMPARE(dialog.LPT1()->isChecked(), !lpt2);
    QCOMPARE(dialog.size(), QSize(269, 144));
    QCOMPARE(dialog.OKBut()->geometry(), QRect(96, 104, 75, 25));
    QCOMPARE(dialog.CancelBut()->geometry(), QRect(176, 104, 75, 25));
    QCOMPARE(dialog.LPT1()->geometry(), QRect(96, 32, 113, 17));
    QCOMPARE(dialog.LPT2()->geometry(), QRect(96, 56, 113, 17));
    QCOMPARE(dialog.OKBut()->nextInFocusChain(), dialog.CancelBut());
}

void TestConfig::okStoresTheChoiceAndTheNextWriteUsesIt_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("chooseLpt2");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("address");
    QTest::newRow("LPT1 to LPT2") << QVariant() << true << 1 << 0x278;
    QTest::newRow("LPT2 to LPT1") << QVariant(1) << false << 0 << 0x378;
    // LPT2 is already checked for a stored 5, yet OK still rewrites the value as 1.
    QTest::newRow("5 kept as LPT2 stores 1") << QVariant(5) << true << 1 << 0x278;
}

void TestConfig::okStoresTheChoiceAndTheNextWriteUsesIt()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, chooseLpt2);
    QFETCH(int, expected);
    QFETCH(int, address);
    if (stored.isValid())
        OpenSettingsStore()->setValue(QStringLiteral("Options/LPT_Port"), stored);
    auto log = InstallRecordingPort();
    TConfigForm dialog;
    dialog.show();
    ClickRadio(chooseLpt2 ? dialog.LPT2() : dialog.LPT1());
    QTest::mouseClick(dialog.OKBut(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(StoredPort().toInt(), expected);
    WriteOutputs(0x42);
    QCOMPARE(log->Writes(), (std::vector<PortLog::Write> { { address, 0x42 } }));
}

void TestConfig::cancelAndEscapeStoreNothing()
{
    auto log = InstallRecordingPort();
    TConfigForm dialog;
    dialog.show();
    ClickRadio(dialog.LPT2());
    // QDialog closes on Escape by default; this dialog has to stay open.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY2(dialog.isVisible(), "Escape does not close the dialog");
    QTest::mouseClick(dialog.CancelBut(), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!StoredPort().isValid());
    WriteOutputs(1);
    QCOMPARE(log->Writes(), (std::vector<PortLog::Write> { { 0x378, 1 } }));
}

void TestConfig::enterPressesOkUnlessCancelHasFocus()
{
    {
        // The two blocks share one store: the 1 stored here is what the second block must find
        // unchanged.
        TConfigForm dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.LPT2()->setFocus();
        dialog.LPT2()->setChecked(true);
        // There is a focus widget only while a window is active, hence the wait above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(StoredPort().toInt(), 1);
    }
    {
        TConfigForm dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.CancelBut()->setFocus();
        dialog.LPT1()->setChecked(true);
        QTest::keyClick(dialog.CancelBut(), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(StoredPort().toInt(), 1);
    }
}

void TestConfig::failureToStoreIsShownAndNothingChanges()
{
    // A plain file stands where the settings directory should be, so no settings file can be
    // created below it, whatever the permissions.
    const QString blocked = settings_->Directory() + QStringLiteral("/blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // setPath affects only QSettings objects created later, so it comes before the dialog.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked);

    auto log = InstallRecordingPort();
    TConfigForm dialog;
    dialog.show();
    QString shown;
    // Registered before the click, because the message box appears while OK is still being
    // handled.
    AnswerNextModal([&shown](QWidget *box) {
        shown = static_cast<QMessageBox *>(box)->text();
        PressMessageBoxButton(box, QMessageBox::Ok);
    });
    ClickRadio(dialog.LPT2());
    QTest::mouseClick(dialog.OKBut(), Qt::LeftButton);
    QVERIFY(!shown.isEmpty());
    QVERIFY2(dialog.isVisible(), "the dialog stays open so the user can retry or cancel");
    // The failed attempt must leave the address in use at 0x378, although LPT2 is checked.
    WriteOutputs(7);
    QCOMPARE(log->Writes(), (std::vector<PortLog::Write> { { 0x378, 7 } }));
}

QTEST_MAIN(TestConfig)
#include "tst_config.moc"
