#pragma once

#include <QWidget>
#include <functional>

// Answers the next modal window (message box, file dialog, modal form) that
// appears, from the event loop, by calling answer on it. Use before the call
// that opens the window.
void AnswerNextModal(std::function<void(QWidget *)> answer);

// Clicks the given QMessageBox::StandardButton of a message box.
void PressMessageBoxButton(QWidget *box, int standardButton);
