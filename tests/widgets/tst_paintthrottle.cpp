/*
 * Checks that 200 rapid value changes under a paint throttle still end with the newest value on
 * screen. A child view records what it last painted, and the test polls that record after the
 * burst.
 */
#include "widgets/PaintThrottle.h"

#include <QTest>
#include <QWidget>

namespace {
// Remembers the value it last put on the screen.
class ValueView : public QWidget {
public:
    using QWidget::QWidget;
    int value = 0;
    // Differs from the starting value 0, so reading 0 here proves a first paint happened.
    int painted = -1;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        painted = value;
        ++paints;
    }
};
} // namespace

class TestPaintThrottle : public QObject {
    Q_OBJECT
private slots:
    void burstEndsOnTheLatestState();
};

void TestPaintThrottle::burstEndsOnTheLatestState()
{
    QWidget window;
    window.resize(100, 50);
    auto *display = new ValueView(&window);
    display->resize(50, 20);
    new PaintThrottle(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(display->painted, 0);

    for (int i = 1; i <= 200; ++i) {
        display->value = i;
        display->update();
        // Lets each update be handled by itself; otherwise Qt would merge all 200 into one paint.
        QCoreApplication::processEvents();
    }
    // Held-back requests are served, not dropped: the screen ends on 200.
    QTRY_COMPARE(display->painted, 200);
}

QTEST_MAIN(TestPaintThrottle)
#include "tst_paintthrottle.moc"
