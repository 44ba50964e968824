#pragma once

#include "cli/http/WebReply.h"
#include "swclock/core/LocalClock.h"

#include <QByteArray>

class TServeRelays;
class WebChannels;
struct TServeOptions;

// The switch clock paused and resumed from the API; both answer with the
// state the page then shows.
class WebClockPause {
public:
    WebClockPause(TServeRelays &relays, const TServeOptions &options, const TLocalClock &clock,
        const WebChannels &channels);

    // {"for": SECONDS} or {"until": "YYYY-MM-DD HH:MM:SS"}, with "off": BOOL.
    WebReply Pause(const QByteArray &body);
    WebReply Resume();

private:
    TServeRelays &relays_;
    const TServeOptions &options_;
    const TLocalClock &clock_;
    const WebChannels &channels_;
};
