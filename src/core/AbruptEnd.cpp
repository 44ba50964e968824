#include "core/AbruptEnd.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<AbruptEndGuard *> &Guards()
{
    // Never destroyed: the actions run from an exit handler, after the
    // statics may have gone.
    static auto *guards = new std::vector<AbruptEndGuard *>;
    return *guards;
}
} // namespace

AbruptEndGuard::AbruptEndGuard(std::function<void()> action)
    : action_(std::move(action))
{
    Guards().push_back(this);
}

AbruptEndGuard::~AbruptEndGuard()
{
    auto &guards = Guards();
    guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
}

void RunAbruptEndActions()
{
    auto &guards = Guards();
    while (!guards.empty()) {
        AbruptEndGuard *guard = guards.back();
        guards.pop_back();
        if (guard->action_)
            guard->action_();
    }
}
