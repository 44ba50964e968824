/*
 * Gives both catalogue functions empty bodies: loading changes nothing, and a lookup returns an
 * empty text.
 */
#include "shell/Language.h"

void LoadLanguage(const QString &) {}

QString GetLangText(int) { return {}; }
