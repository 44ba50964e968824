#pragma once

#include <QString>

// Tells the desktop user that the port cannot be used: a plain box without an
// icon or title, and an OK button. Waits for OK.
void ShowPortMessage(const QString &message);
