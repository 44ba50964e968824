/*
 * Both verbs ignore their arguments and return ExitFailure without printing anything.
 */
#include "cli/CliSupport.h"
#include "cli/Verbs.h"

int RunPlay(const QStringList &)
{
    return ExitFailure;
}
int RunClock(const QStringList &)
{
    return ExitFailure;
}
