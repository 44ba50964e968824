#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <QtGlobal>

// Access checks do not apply to root, so tests of what a user may not write
// run as nobody for the life of the object (the whole process, every thread).
// A test run by an ordinary user stays that user.
class AsUnprivileged {
public:
    static constexpr uid_t NobodyId = 65534;

    AsUnprivileged()
    {
        if (geteuid() == 0)
            changed_ = setegid(NobodyId) == 0 && seteuid(NobodyId) == 0;
    }
    ~AsUnprivileged()
    {
        if (changed_ && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot return to the original user");
    }
    AsUnprivileged(const AsUnprivileged &) = delete;
    AsUnprivileged &operator=(const AsUnprivileged &) = delete;

    // False when root could not give up its privileges: access checks would not apply.
    bool Effective() const { return geteuid() != 0; }
    // True when the files made before were made by root, so they belong to someone else now.
    bool WasRoot() const { return changed_; }

private:
    bool changed_ = false;
};
