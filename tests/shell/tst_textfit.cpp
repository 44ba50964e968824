// Fixed layouts meet real fonts: every label and button of every window shows
// its whole text in the fonts Debian installs (fonts-dejavu-core), with the
// program's own texts and font; and the program flow's channel numbers stand
// over their LED columns whatever the font.
#include "kbswitch/KbSwitch.h"
#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/ProgFlow.h"
#include "shell/Startup.h"
#include "shell/config.h"
#include "shell/core/Language.h"
#include "shell/main_window.h"
#include "swclock/SwClockForm.h"
#include "swclock/SwClockList.h"
#include "swclock/SwPlayer.h"
#include "widgets/Bitmaps.h"
#include "widgets/PlayerButton.h"

#include "TestSupport.h"
#include "WindowInput.h"
#include "WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {
const QString Picture = QStringLiteral(ZRL8_RUNTIME_DIR "/varnik.jpg");

// Gives failure messages such as QLabel "Start" in TMenuForm. The three-string arg() fills its
// places in one pass, so a "%1" inside the text itself is left alone.
QString Describe(const QWidget *widget, const QString &text)
{
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QLatin1String(widget->metaObject()->className()), text,
            QLatin1String(widget->window()->metaObject()->className()));
}

// The box a button draws its text in, and the text it draws.
QRect ButtonTextBox(QAbstractButton *button)
{
    QStyleOptionButton option;
    // initFrom copies the button's size, state and font metrics, which the style needs to work out
    // the contents rectangle.
    option.initFrom(button);
    option.text = button->text();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox *>(button))
        element = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(button))
        element = QStyle::SE_RadioButtonContents;
    // Clipped to the button, because a style may place the contents rectangle partly outside it
    // and text there would not be seen.
    return button->style()->subElementRect(element, &option, button) & button->rect();
}

// What is wrong with widget's text, or nothing when it shows whole.
QString Overflow(QWidget *widget)
{
    QString text;
    QSize need;
    QSize box;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        text = label->text();
        // A wrapping label keeps its width and grows downwards, so only its height can fail. Other
        // labels are measured by their size hint, which includes margins and so is compared with
        // the whole label.
        need = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                 : label->sizeHint();
        box = label->size();
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        text = button->text();
        // TextShowMnemonic leaves the "&" of a shortcut out of the measure: "&Play" needs the
        // width of "Play".
        need = button->fontMetrics().size(Qt::TextShowMnemonic, text);
        box = ButtonTextBox(button).size();
    }
    // Widgets that are neither label nor button arrive here with an empty text too, and so pass.
    if (text.isEmpty())
        return {};
    // One direction is enough to fail: 60 x 13 does not fit in 56 x 20.
    if (need.width() > box.width() || need.height() > box.height())
        return QStringLiteral("%1 needs %2 x %3, has %4 x %5")
            .arg(Describe(widget, text))
            .arg(need.width())
            .arg(need.height())
            .arg(box.width())
            .arg(box.height());
    // A box that runs past its parent's edge is cut there.
    if (QWidget *parent = widget->parentWidget(); parent && !parent->rect().contains(widget->geometry()))
        return QStringLiteral("%1 runs past its parent's edge").arg(Describe(widget, text));
    return {};
}

// Gathers the problems of the window's children at any depth instead of stopping at the first.
// Children hidden within the window are skipped, so a control that appears later has to be brought
// up before the call.
QStringList Overflows(QWidget *window)
{
    QStringList found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        const QString problem = Overflow(widget);
        if (!problem.isEmpty())
            found << problem;
    }
    return found;
}

void ClickThroughWindow(QWidget *widget)
{
    // The click goes to the window's QWindow, so Qt itself finds the widget under the point. The
    // window must have been shown, as it has no handle before that.
    QTest::mouseClick(
        widget->window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(widget->window(), QPoint(10, 8)));
}

std::vector<QLabel *> ChannelNumbers(const TProgramFlow &form)
{
    auto numbers = form.ClientArea()->findChildren<QLabel *>(QStringLiteral("ChannelNumber"));
    std::vector<QLabel *> sorted(numbers.begin(), numbers.end());
    // findChildren returns the labels in child order, not by position. Sorted by x, index b is the
    // number that should read b + 1.
    std::sort(sorted.begin(), sorted.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
    return sorted;
}
} // namespace

class TestTextFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyTextFitsItsBox();
    void channelNumbersStandOverTheirLeds_data();
    void channelNumbersStandOverTheirLeds();

private:
    // Shared ownership keeps the recording port alive for the length of a test.
    std::shared_ptr<PortLog> port_;
    std::unique_ptr<TemporarySettings> settings_;
    // One directory serves the whole run, so files left in it by one test are still there for the
    // next.
    QTemporaryDir dir_;
    QString previous_;
};

void TestTextFit::initTestCase()
{
    const QStringList families = QFontDatabase::families();
    QVERIFY2(families.contains(QStringLiteral("DejaVu Sans")),
        "the fonts Debian installs are needed: install fonts-dejavu-core");
    UseProgramFont();
    // QFontInfo names the face that font matching really chose, which can differ from the family
    // asked for.
    const QString used = QFontInfo(QApplication::font()).family();
    QVERIFY2(families.contains(used),
        qPrintable(QStringLiteral("the program's face %1 is not installed").arg(used)));
    LoadLanguage(QStringLiteral(ZRL8_RUNTIME_DIR "/english.lng"));
    // Without its texts the program would show empty labels, and Overflow passes those, so a
    // language file that failed to load must stop the run here.
    QVERIFY(!GetLangText(100).isEmpty());
    qputenv("ZRL8_PORT_DRIVER", "none");
}

void TestTextFit::init()
{
    settings_ = std::make_unique<TemporarySettings>();
    port_ = InstallRecordingPort();
    previous_ = QDir::currentPath();
    // Relative paths now resolve inside the temporary directory; cleanup goes back to the previous
    // one.
    QDir::setCurrent(dir_.path());
}

void TestTextFit::cleanup()
{
    QDir::setCurrent(previous_);
    settings_.reset();
}

void TestTextFit::everyTextFitsItsBox()
{
    // Filled across all the windows and checked once at the end, so one run reports the misfits of
    // each of them.
    QStringList found;
    {
        // Armed before the constructor runs, because a modal box opened in there would hold it up
        // until answered.
        AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::Ok); });
        TMenuForm menu(Picture);
        InstallRecordingPort();
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        found << Overflows(&menu);

        TConfigForm config(&menu);
        config.show();
        QVERIFY(QTest::qWaitForWindowExposed(&config));
        found << Overflows(&config);
    }
    {
        TKbSwitchForm keyboard;
        keyboard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&keyboard));
        found << Overflows(&keyboard);
    }
    {
        TProgramFlow flow(nullptr);
        flow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&flow));
        // The step and LED line appears at the first run; five empty steps end at once.
        ClickThroughWindow(flow.PlayerPanel()->PlayButton());
        // Waits in the event loop until the run is over, so that the line it brought up is
        // measured as well.
        QTRY_VERIFY_WITH_TIMEOUT(!flow.PlayerPanel()->Runner(), 10000);
        found << Overflows(&flow);
    }
    {
        auto clock = TSwitchClockForm::Create(nullptr);
        QVERIFY(clock);
        clock->show();
        QVERIFY(QTest::qWaitForWindowExposed(clock.get()));
        // Editing starts before the measuring, so that controls it brings up are counted.
        clock->List()->BeginEdit();
        found << Overflows(clock.get());
        // Armed before close(), which would not return while a question it asks stays open.
        AnswerNextModal([](QWidget *box) { PressMessageBoxButton(box, QMessageBox::No); });
        clock->close();
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestTextFit::channelNumbersStandOverTheirLeds_data()
{
    QTest::addColumn<QString>("family");
    // The empty family adds no substitution, so this row measures the form with the face it gets
    // by itself.
    QTest::newRow("the window's face") << QString();
    QTest::newRow("DejaVu Sans Mono") << QStringLiteral("DejaVu Sans Mono");
    QTest::newRow("DejaVu Serif") << QStringLiteral("DejaVu Serif");
}

void TestTextFit::channelNumbersStandOverTheirLeds()
{
    QFETCH(QString, family);
    const QString windowFace = QStringLiteral("MS Sans Serif");
    // Font substitutions belong to the whole process, so the entries found here are kept and put
    // back once the form has been shown.
    const QStringList substitutes = QFont::substitutes(windowFace);
    if (!family.isEmpty())
        QFont::insertSubstitution(windowFace, family);
    TProgramFlow form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QFont::removeSubstitutions(windowFace);
    if (!substitutes.isEmpty())
        QFont::insertSubstitutions(windowFace, substitutes);
    // Checks that the substitution took hold; otherwise the row would just measure the usual face
    // again.
    if (!family.isEmpty())
        QCOMPARE(QFontInfo(form.ChannelHeader->font()).family(), family);

    const std::vector<QLabel *> numbers = ChannelNumbers(form);
    QCOMPARE(numbers.size(), std::size_t(8));
    TMyList *list = form.StepList();
    QWidget *client = form.ClientArea();
    const QRect firstStep = list->visualRect(list->model()->index(0, 0));
    // Kept as a fraction, so that an LED 13 pixels wide has its centre at 6.5.
    const double ledHalf = LoadBitmap(Bitmap::LedOn).width() / 2.0;
    const QRect header = form.ChannelHeader->geometry();
    for (int b = 0; b < 8; ++b) {
        QLabel *number = numbers[static_cast<std::size_t>(b)];
        QCOMPARE(number->text(), QString::number(b + 1));
        // The item's rectangle is in viewport coordinates and the labels' positions are in the
        // client area's, so the LED's left edge is mapped over before the two are compared.
        const QPoint led = list->viewport()->mapTo(
            client, QPoint(firstStep.left() + TMyList::LedLeft + 1 + TMyList::LedPitch * b, firstStep.top()));
        const double ledCentre = led.x() + ledHalf;
        const int textWidth = number->fontMetrics().horizontalAdvance(number->text());
        // The centre of the drawn digit, not of its label, for text centred with whole-pixel
        // rounding. A label at x 100, 20 wide, with a digit 7 wide, gives 100 + 6 + 3.5 = 109.5.
        const double textCentre = number->x() + (number->width() - textWidth) / 2 + textWidth / 2.0;
        // One pixel of slack absorbs the rounding to whole pixels: against 109.5, an LED centred
        // at 110.5 passes and one at 111 fails.
        QVERIFY2(qAbs(textCentre - ledCentre) <= 1.0,
            qPrintable(
                QStringLiteral("%1 centred at %2, its LED at %3").arg(b + 1).arg(textCentre).arg(ledCentre)));
        QVERIFY(Overflow(number).isEmpty());
        // Under the header's first line and above the list.
        QVERIFY(number->y() >= header.bottom());
        // QRect::bottom() is the last row inside the rectangle, so a label that ends directly
        // above the list passes: y 40 and height 13 give 52, with the list at 53.
        QVERIFY(number->geometry().bottom() < list->y());
    }
    const QLabel *last = numbers.back();
    // The right end of the digit rather than of its label, which may be wider. With x 100, width
    // 20 and a digit 7 wide it is 100 + 27 / 2 = 113.
    const int lastRight
        = last->x() + (last->width() + last->fontMetrics().horizontalAdvance(last->text())) / 2;
    QVERIFY2(lastRight < form.TimeHeader->x(),
        qPrintable(QStringLiteral("\"8\" ends at %1, the time header starts at %2")
                       .arg(lastRight)
                       .arg(form.TimeHeader->x())));
    QVERIFY(!header.intersects(form.TimeHeader->geometry()));
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included here, after the
// class.
QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
