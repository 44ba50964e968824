#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Limits how often a window repaints: no screen shows more than about sixty
// pictures a second, but a program of millisecond steps changes its display a
// thousand times a second. Update requests that come sooner than the interval
// after the last repaint are held back and served together when it has
// passed, so the display still ends on the latest state.
class PaintThrottle : public QObject {
public:
    static constexpr int IntervalMs = 15;

    explicit PaintThrottle(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *window_;
    QElapsedTimer sinceLastPaint_;
    QTimer deferred_;
};
