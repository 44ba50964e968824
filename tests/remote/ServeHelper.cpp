/*
 * Runs RunServe as its own process and returns its result.
 */
#include "remote/Serve.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return RunServe(app.arguments());
}
