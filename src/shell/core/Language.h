#pragma once

#include <QString>

// Fills the text catalogue from a language module (a resource-only Windows
// module whose string table holds the texts). A missing or damaged module
// leaves the catalogue empty; nothing is reported.
void LoadLanguage(const QString &path);

// The text with this number, or an empty text when the catalogue has none.
QString GetLangText(int number);
