#pragma once

class QWidget;

// Enter and the keypad's Enter press the push button that holds the focus in
// window, as Space does. QPushButton does that by itself only as a dialog's
// auto-default button, and an auto-default button also takes Enter pressed in
// an editor of the dialog; here Enter reaches a button only when the button
// has the focus, so Enter in an editor presses nothing.
void PressFocusedButtonOnEnter(QWidget *window);
