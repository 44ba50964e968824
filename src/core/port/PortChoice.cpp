/*
 * Keeps one process-wide port choice behind a mutex; readers get a copy, so a later replacement
 * leaves theirs alone.
 */
#include "core/port/PortChoice.h"

#include <mutex>

namespace {
std::mutex choiceMutex;
PortChoice processChoice;
} // namespace

void SetProcessPortChoice(const PortChoice &choice)
{
    std::lock_guard lock(choiceMutex);
    processChoice = choice;
}

PortChoice ProcessPortChoice()
{
    std::lock_guard lock(choiceMutex);
    return processChoice;
}
