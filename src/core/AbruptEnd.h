#pragma once

#include <functional>

// What an open window does to the relays when the program ends under it
// without closing it: Qt's X client ends the process with exit() when the
// X server goes away, so no window is closed and no destructor runs. A
// window holds a guard with the action its own closing would take while it
// is open; RunAbruptEndActions runs those of the windows still open.
class AbruptEndGuard {
public:
    explicit AbruptEndGuard(std::function<void()> action);
    ~AbruptEndGuard();
    AbruptEndGuard(const AbruptEndGuard &) = delete;
    AbruptEndGuard &operator=(const AbruptEndGuard &) = delete;

private:
    friend void RunAbruptEndActions();
    std::function<void()> action_;
};

// The actions of the guards alive, the newest window's first; each runs once.
void RunAbruptEndActions();
