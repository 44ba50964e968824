#pragma once

#include "cli/http/WebReply.h"

#include <QByteArray>
#include <QString>

class WebPrograms;

// The programs of the page as the API offers them: the list with the run,
// and play, pause and stop.
namespace WebPlay {

// {"programs": [NAME...], "run": {...}}
WebReply List(const WebPrograms &programs);
// command is play ({"file": NAME, "repeat": BOOL}), pause or stop.
WebReply Command(WebPrograms &programs, const QString &command, const QByteArray &body);

} // namespace WebPlay
