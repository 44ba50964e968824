/*
 * Pauses and resumes the switch clock, refusing both when the service runs without one, and leaves
 * the reading of the body to WebHolds.
 */
#include "cli/http/WebClockPause.h"

#include "cli/ServeOptions.h"
#include "cli/ServeRelays.h"
#include "cli/http/WebChannels.h"
#include "cli/http/WebHolds.h"

namespace {
using Status = WebReply::Status;
} // namespace

WebClockPause::WebClockPause(
    TServeRelays &relays, const TServeOptions &options, const TLocalClock &clock, const WebChannels &channels)
    : relays_(relays)
    , options_(options)
    , clock_(clock)
    , channels_(channels)
{
}

WebReply WebClockPause::Pause(const QByteArray &body)
{
    if (!options_.Clock)
        return WebReply::NoClock();
    // State() is read only after the pause was tried without a problem, so the reply already
    // includes the new pause.
    const QString problem = WebHolds::Pause(relays_, clock_, body);
    return problem.isEmpty() ? WebReply::Json(channels_.State())
                             : WebReply::Error(Status::BadRequest, problem);
}

WebReply WebClockPause::Resume()
{
    if (!options_.Clock)
        return WebReply::NoClock();
    relays_.ResumeClock("web");
    return WebReply::Json(channels_.State());
}
