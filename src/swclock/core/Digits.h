#pragma once

#include <QStringView>
#include <optional>

// The numbers of the clock's texts, read strictly.

// Plain decimal digits, at most maxLength of them: no sign, no space.
std::optional<int> ParseDigits(QStringView text, int maxLength);
