/*
 * Drives the keyboard switch window with synthetic key events and checks the bytes it writes to an
 * output port, along with its LEDs and layout. A recording port stands in for the output and is
 * installed before a form exists, because constructing the form already writes. Tests that look
 * only at key handling build a shown form, clear the log and then send keys, so the startup zeros
 * don't mix with the expected bytes. Keys travel either through QTest clicks, or through
 * hand-built events where the native key code matters.
 */
#include "kbswitch/KbSwitch.h"
#include "kbswitch/KeyBoardSwitch.h"
#include "widgets/Bitmaps.h"

#include "TestSupport.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace {
// Reads the LEDs back from rendered pixels, so it checks what is painted and not just the stored
// state. One pixel is sampled per LED, in column 7, 8 rows below the top of its cell. Bit 0 comes
// first, the reverse of binary notation: 0x04 gives "..*.....".
QString Lit(TKeyBoardSwitch *control)
{
    const QImage image = control->grab().toImage();
    QString lit;
    for (int bit = 0; bit < 8; ++bit)
        lit += image.pixel(7, bit * TKeyBoardSwitch::LedHeight + 8) == Bitmap::LedOnColour ? QLatin1Char('*')
                                                                                           : QLatin1Char('.');
    return lit;
}

// Takes ints so that callers can write plain literals; the iterator-pair constructor converts each
// one to a byte. Values({}) gives an empty vector, meaning nothing was written.
std::vector<std::uint8_t> Values(std::initializer_list<int> values)
{
    return { values.begin(), values.end() };
}

// One key as the window system reports it: the physical key's code beside
// the key and text that the layout and modifiers make of it.
struct NativeKey {
    quint32 scanCode;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};
using Keys = QList<NativeKey>;

// X key codes of a PC keyboard.
constexpr quint32 XDigit1 = 10, XDigit2 = 11, XDigit9 = 18, XDigit0 = 19, XKeypad1 = 87, XLetterA = 38;

// Delivers a press and a release to the window the way the platform does:
// first a shortcut may take the press, then the window gets key events that
// carry the native codes.
void SendToWindow(QWindow *window, const NativeKey &k)
{
    // A true result means a shortcut took the press, so neither the press nor the release is
    // delivered.
    if (qt_sendShortcutOverrideEvent(window, 0, k.key, k.modifiers, k.text))
        return;
    for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent event(type, k.key, k.modifiers, k.scanCode, 0, 0, k.text);
        QSpontaneKeyEvent::setSpontaneous(&event);
        QCoreApplication::sendEvent(window, &event);
    }
}

// A shown, active keyboard switch window with the given key codes.
struct ShownForm {
    explicit ShownForm(TKbSwitchForm::KeyCodes codes = TKbSwitchForm::KeyCodes::None)
    {
        // The key codes are set before the window is shown, so they are in force for the first
        // key.
        form.SetKeyCodes(codes);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    // The native window handle exists only once the form has been shown, which the constructor
    // sees to.
    QWindow *Window() { return form.windowHandle(); }
    TKbSwitchForm form;
};
} // namespace

// QTest data columns need these metatypes. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace. Keys needs no declaration of its own, since Qt derives a QList's
// metatype from its element type.
Q_DECLARE_METATYPE(NativeKey)
Q_DECLARE_METATYPE(TKbSwitchForm::KeyCodes)

class TestKbSwitch : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each row starts with fresh settings
    // and an empty log.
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
    void physicalDigitRow_data();
    void physicalDigitRow();
    void layoutAndTexts();

private:
    std::unique_ptr<TemporarySettings> settings_;
    std::shared_ptr<PortLog> log_;
};

// Construction writes 0 twice, and key 5 sets bit 4, giving 0x10. Closing the window adds nothing:
// the final 0 comes when the form is destroyed, which is why it lives in an inner scope.
void TestKbSwitch::openingAndClosingSwitchAllOff()
{
    {
        TKbSwitchForm form;
        QCOMPARE(log_->Values(), Values({ 0, 0 }));
        QCOMPARE(Lit(form.Switch()), QStringLiteral("........"));
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.windowHandle(), Qt::Key_5);
        form.close();
        QCOMPARE(log_->Values(), Values({ 0, 0, 0x10 }));
    }
    QCOMPARE(log_->Values(), Values({ 0, 0, 0x10, 0 }));
}

// Digits 1 to 8 toggle bit digit - 1, 9 turns all bits on and 0 turns all off. For "131" the state
// goes 0x01, 0x01 ^ 0x04 = 0x05, then 0x05 ^ 0x01 = 0x04.
void TestKbSwitch::digitKeysSwitchChannels_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<std::vector<std::uint8_t>>("written");
    QTest::addColumn<QString>("lit");
    QTest::newRow("1 3 1") << QStringLiteral("131") << Values({ 0x01, 0x05, 0x04 })
                           << QStringLiteral("..*.....");
    // Key 2 after 9 clears bit 1: 0xFF ^ 0x02 = 0xFD.
    QTest::newRow("9 2") << QStringLiteral("92") << Values({ 0xFF, 0xFD }) << QStringLiteral("*.******");
    // Key 0 writes even though the state was already 0.
    QTest::newRow("0 when all off") << QStringLiteral("0") << Values({ 0x00 }) << QStringLiteral("........");
    QTest::newRow("8 9 0") << QStringLiteral("890") << Values({ 0x80, 0xFF, 0x00 })
                           << QStringLiteral("........");
    QTest::newRow("held 4 repeats") << QStringLiteral("444") << Values({ 0x08, 0x00, 0x08 })
                                    << QStringLiteral("...*....");
}

void TestKbSwitch::digitKeysSwitchChannels()
{
    QFETCH(QString, keys);
    QFETCH(std::vector<std::uint8_t>, written);
    QFETCH(QString, lit);
    ShownForm shown;
    log_->Clear();
    for (QChar key : keys)
        QTest::keyClick(shown.Window(), static_cast<Qt::Key>(Qt::Key_0 + (key.unicode() - '0')));
    QCOMPARE(log_->Values(), written);
    QCOMPARE(Lit(shown.form.Switch()), lit);
    for (const auto &[address, value] : log_->Writes())
        QCOMPARE(address, std::uint16_t { 0x378 });
}

void TestKbSwitch::otherKeysWriteNothing()
{
    ShownForm shown;
    log_->Clear();
    for (Qt::Key key : { Qt::Key_A, Qt::Key_F1, Qt::Key_Escape, Qt::Key_Return })
        QTest::keyClick(shown.Window(), key);
    // The keypad digit has the same key value as the digit row, so only the modifier tells them
    // apart.
    QTest::keyClick(shown.Window(), Qt::Key_3, Qt::KeypadModifier);
    // Escape and Return must not close the window.
    QVERIFY(shown.form.isVisible());
    QCOMPARE(log_->Values(), Values({}));
    QCOMPARE(shown.form.Switch()->State(), 0);
}

// The native code decides which channel switches, whatever character the layout or modifiers
// produce. The X codes used here are 8 higher than the PC scan codes for the same keys: digit 1 is
// 10 against 2, digit 0 is 19 against 11.
void TestKbSwitch::physicalDigitRow_data()
{
    using Codes = TKbSwitchForm::KeyCodes;
    const Qt::KeyboardModifiers none;
    QTest::addColumn<Codes>("codes");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<std::vector<std::uint8_t>>("written");

    QTest::newRow("X, us: 1 2") << Codes::X11
                                << Keys { { XDigit1, Qt::Key_1, none, "1" },
                                       { XDigit2, Qt::Key_2, none, "2" } }
                                << Values({ 0x01, 0x03 });
    QTest::newRow("X, us: Shift+1, Ctrl+2") << Codes::X11
                                            << Keys { { XDigit1, Qt::Key_Exclam, Qt::ShiftModifier, "!" },
                                                   { XDigit2, Qt::Key_2, Qt::ControlModifier, "" } }
                                            << Values({ 0x01, 0x03 });
    // No key value here is a digit, so the bytes can come only from the codes: bit 0, bit 1, all
    // on, all off.
    QTest::newRow("X, fr: & é ç à") << Codes::X11
                                    << Keys { { XDigit1, Qt::Key_Ampersand, none, "&" },
                                           { XDigit2, Qt::Key_Eacute, none, "é" },
                                           { XDigit9, Qt::Key_Ccedilla, none, "ç" },
                                           { XDigit0, Qt::Key_Agrave, none, "à" } }
                                    << Values({ 0x01, 0x03, 0xFF, 0x00 });
    QTest::newRow("X, fr: Shift+1") << Codes::X11 << Keys { { XDigit1, Qt::Key_1, Qt::ShiftModifier, "1" } }
                                    << Values({ 0x01 });
    // Keypad 1 reports Key_1 but has a code outside the digit row, so it writes nothing.
    QTest::newRow("X: keypad 1 and a letter")
        << Codes::X11
        << Keys { { XKeypad1, Qt::Key_1, Qt::KeypadModifier, "1" }, { XLetterA, Qt::Key_A, none, "a" } }
        << Values({});
    // Three keys give two bytes, because the keypad's 0x4F is ignored.
    QTest::newRow("PC scan codes: 1, Shift+0, keypad 1")
        << Codes::PcScanCodes
        << Keys { { 2, Qt::Key_1, none, "1" }, { 11, Qt::Key_ParenRight, Qt::ShiftModifier, ")" },
               { 0x4F, Qt::Key_1, Qt::KeypadModifier, "1" } }
        << Values({ 0x01, 0x00 });
    // With KeyCodes::None the key value decides, and the keypad modifier rules out the second
    // press.
    QTest::newRow("no codes: the digit without the keypad")
        << Codes::None << Keys { { 0, Qt::Key_4, none, "4" }, { 0, Qt::Key_4, Qt::KeypadModifier, "4" } }
        << Values({ 0x08 });
}

void TestKbSwitch::physicalDigitRow()
{
    QFETCH(TKbSwitchForm::KeyCodes, codes);
    QFETCH(Keys, keys);
    QFETCH(std::vector<std::uint8_t>, written);
    ShownForm shown(codes);
    log_->Clear();
    for (const NativeKey &key : keys)
        SendToWindow(shown.Window(), key);
    QCOMPARE(log_->Values(), written);
}

// The form is never shown here, so sizes and positions must already be fixed by its constructor.
// Channel labels are numbered from 1 and sit 17 pixels apart, from y = 57 for label 1 to y = 176
// for label 8.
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
    // Three line breaks mean the text has four lines.
    QCOMPARE(form.Label(10)->text().count(QLatin1Char('\n')), 3);
}

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestKbSwitch)
#include "tst_kbswitch.moc"
