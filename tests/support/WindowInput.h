#pragma once

// Input as the window system delivers it: through the QWindow of a widget's
// window, so that Qt's enter and leave tracking, hint delivery and key routing
// all take part, as they do for a person at the keyboard and mouse.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <QWindow>

// The window the pointer is in, as far as the tests have moved it.
inline QPointer<QWindow> &PointerWindow()
{
    static QPointer<QWindow> window;
    return window;
}

// Moves the pointer to pos (in widget's coordinates) inside widget's window.
// Coming from another window, the pointer leaves that one and enters this
// one first, as the window system reports it.
inline void MovePointer(QWidget *widget, QPoint pos)
{
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    const QPoint local = widget->mapTo(top, pos);
    QPointer<QWindow> &current = PointerWindow();
    if (current != window) {
        if (current) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(current, &leave);
        }
        QEnterEvent enter(local, local, window->mapToGlobal(local));
        QCoreApplication::sendEvent(window, &enter);
        current = window;
    }
    QTest::mouseMove(window, local);
    QCoreApplication::processEvents();
}

inline void MovePointer(QWidget *widget)
{
    MovePointer(widget, widget->rect().center());
}

// A key as an X11 keyboard reports it: Qt's key, the keycode (scan code) and
// the keysym (virtual key).
struct NativeKey {
    Qt::Key key;
    quint32 scanCode;
    quint32 keysym;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

inline const NativeKey ReturnKey { Qt::Key_Return, 36, 0xff0d, Qt::NoModifier, QStringLiteral("\r") };
inline const NativeKey KeypadEnterKey { Qt::Key_Enter, 104, 0xff8d, Qt::KeypadModifier,
    QStringLiteral("\r") };
inline const NativeKey SpaceKey { Qt::Key_Space, 65, 0x20, Qt::NoModifier, QStringLiteral(" ") };
inline const NativeKey TabKey { Qt::Key_Tab, 23, 0xff09, Qt::NoModifier, QStringLiteral("\t") };

// A digit of the main keyboard's digit row (keycodes 10..19 are 1..9, 0).
inline NativeKey DigitKey(char digit)
{
    const int d = digit - '0';
    return { static_cast<Qt::Key>(Qt::Key_0 + d), static_cast<quint32>(d == 0 ? 19 : 9 + d),
        static_cast<quint32>(digit), Qt::NoModifier, QString(QLatin1Char(digit)) };
}

// Presses and releases key in widget's window; the window hands it to its
// focus widget.
inline void PressKey(QWidget *widget, const NativeKey &key)
{
    QWindow *window = widget->window()->windowHandle();
    for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent event(type, key.key, key.modifiers, key.scanCode, key.keysym, 0, key.text);
        QCoreApplication::sendEvent(window, &event);
    }
    QCoreApplication::processEvents();
}

// Types digits, one key each.
inline void TypeDigits(QWidget *widget, const char *digits)
{
    for (const char *d = digits; *d; ++d)
        PressKey(widget, DigitKey(*d));
}
