#include "kbswitch/KbSwitch.h"
#include "kbswitch/KeyBoardSwitch.h"
#include "platform/Bitmaps.h"

#include "TestSupport.h"

#include <QLabel>
#include <QTest>

namespace {
QString Lit(TKeyBoardSwitch *control)
{
    const QImage image = control->grab().toImage();
    QString lit;
    for (int bit = 0; bit < 8; ++bit)
        lit += image.pixel(7, bit * TKeyBoardSwitch::LedHeight + 8) == Bitmap::LedOnColour ? QLatin1Char('*') : QLatin1Char('.');
    return lit;
}

std::vector<std::uint8_t> Values(std::initializer_list<int> values)
{
    return {values.begin(), values.end()};
}
} // namespace

class TestKbSwitch : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        settings_ = std::make_unique<TemporarySettings>();
        log_ = InstallRecordingPort();
    }
    void cleanup() { settings_.reset(); }

    void openingAndClosingSwitchAllOff();
    void digitKeysSwitchChannels_data();
    void digitKeysSwitchChannels();
    void otherKeysWriteNothing();
    void layoutAndTexts();

private:
    std::unique_ptr<TemporarySettings> settings_;
    std::shared_ptr<PortLog> log_;
};

void TestKbSwitch::openingAndClosingSwitchAllOff()
{
    {
        TKbSwitchForm form;
        QCOMPARE(log_->Values(), Values({0, 0}));
        QCOMPARE(Lit(form.Switch()), QStringLiteral("........"));
        form.show();
        QTest::keyClick(&form, Qt::Key_5);
        form.close();
        QCOMPARE(log_->Values(), Values({0, 0, 0x10}));
    }
    QCOMPARE(log_->Values(), Values({0, 0, 0x10, 0}));
}

void TestKbSwitch::digitKeysSwitchChannels_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<std::vector<std::uint8_t>>("written");
    QTest::addColumn<QString>("lit");
    QTest::newRow("1 3 1") << QStringLiteral("131") << Values({0x01, 0x05, 0x04}) << QStringLiteral("..*.....");
    QTest::newRow("9 2") << QStringLiteral("92") << Values({0xFF, 0xFD}) << QStringLiteral("*.******");
    QTest::newRow("0 when all off") << QStringLiteral("0") << Values({0x00}) << QStringLiteral("........");
    QTest::newRow("8 9 0") << QStringLiteral("890") << Values({0x80, 0xFF, 0x00}) << QStringLiteral("........");
    QTest::newRow("held 4 repeats") << QStringLiteral("444") << Values({0x08, 0x00, 0x08}) << QStringLiteral("...*....");
}

void TestKbSwitch::digitKeysSwitchChannels()
{
    QFETCH(QString, keys);
    QFETCH(std::vector<std::uint8_t>, written);
    QFETCH(QString, lit);
    TKbSwitchForm form;
    form.show();
    log_->Clear();
    for (QChar key : keys)
        QTest::keyClick(&form, static_cast<Qt::Key>(Qt::Key_0 + (key.unicode() - '0')));
    QCOMPARE(log_->Values(), written);
    QCOMPARE(Lit(form.Switch()), lit);
    for (const auto &[address, value] : log_->Writes())
        QCOMPARE(address, std::uint16_t{0x378});
}

void TestKbSwitch::otherKeysWriteNothing()
{
    TKbSwitchForm form;
    form.show();
    log_->Clear();
    QTest::keyClick(&form, Qt::Key_A);
    QTest::keyClick(&form, Qt::Key_F1);
    QTest::keyClick(&form, Qt::Key_3, Qt::KeypadModifier);
    QTest::keyClick(&form, Qt::Key_Escape);
    QTest::keyClick(&form, Qt::Key_Return);
    QVERIFY(form.isVisible());
    QCOMPARE(log_->Values(), Values({}));
    QCOMPARE(form.Switch()->State(), 0);
}

void TestKbSwitch::layoutAndTexts()
{
    TKbSwitchForm form;
    QCOMPARE(form.size(), QSize(326, 237));
    QCOMPARE(form.windowTitle(), QStringLiteral("Keyboard Switch"));
    QCOMPARE(form.Switch()->geometry(), QRect(122, 55, 20, 137));
    for (int i = 1; i <= 8; ++i) {
        QCOMPARE(form.Label(i)->pos(), QPoint(52, 40 + 17 * i));
        QVERIFY(form.Label(i)->text().endsWith(QStringLiteral(" %1").arg(i)));
        QVERIFY(form.Label(i)->font().bold());
    }
    QCOMPARE(form.Label(9)->pos(), QPoint(25, 20));
    QCOMPARE(form.Label(10)->pos(), QPoint(180, 95));
    QCOMPARE(form.Label(11)->pos(), QPoint(10, 210));
    QCOMPARE(form.Label(10)->text().count(QLatin1Char('\n')), 3);
}

QTEST_MAIN(TestKbSwitch)
#include "tst_kbswitch.moc"
