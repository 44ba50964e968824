#include "cli/Verbs.h"
#include "shell/Startup.h"

// Without arguments the desktop program; with any, a verb that needs no display.
int main(int argc, char **argv)
{
    if (WantsVerb(argc, argv))
        return RunVerb(argc, argv);
    return StartProgram(argc, argv);
}
