/*
 * Directory and file hints, the poll timer and the settle timer all end in Check, which compares
 * the file's present identity with loaded_. A differing identity waits in pending_ until it has
 * held still for SettleMs, and then goes to saved_. Only Loaded moves loaded_ on after
 * construction, so a change the caller does not confirm is reported again by later checks.
 */
#include "cli/ScheduleWatch.h"

#include <QFileInfo>
#include <sys/stat.h>

ScheduleWatch::Identity ScheduleWatch::IdentityOf(const QString &fileName)
{
    Identity identity;
    struct stat st = {};
    // A file that cannot be examined gives the default identity, so a deletion counts as a change
    // too.
    if (stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return identity;
    identity.exists = true;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    identity.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec;
    return identity;
}

ScheduleWatch::ScheduleWatch(
    const QString &fileName, std::function<void(const Identity &)> saved, QObject *parent)
    : QObject(parent)
    , fileName_(QFileInfo(fileName).absoluteFilePath())
    , saved_(std::move(saved))
{
    loaded_ = IdentityOf(fileName_);
    // The directory's watch notices a file that is created or renamed into place while the file
    // itself has no watch.
    watcher_.addPath(QFileInfo(fileName_).absolutePath());
    Rewatch();
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Check(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
        Rewatch();
        Check();
    });
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, [this] { Check(); });
    poll_.start();
    settle_.setSingleShot(true);
    settle_.setInterval(SettleMs);
    connect(&settle_, &QTimer::timeout, this, [this] { Check(); });
}

void ScheduleWatch::Loaded(const Identity &identity)
{
    loaded_ = identity;
    pending_.reset();
}

void ScheduleWatch::Rewatch()
{
    // A rename over the file ends the watch on the old one.
    if (!watcher_.files().contains(fileName_) && QFileInfo::exists(fileName_))
        watcher_.addPath(fileName_);
}

void ScheduleWatch::Check()
{
    const Identity now = IdentityOf(fileName_);
    if (now == loaded_) {
        pending_.reset();
        return;
    }
    // Each new identity restarts the wait: after saves seen at 0 and 150 ms, the report comes at
    // about 350 ms.
    if (!pending_ || *pending_ != now) {
        pending_ = now;
        pendingSince_.start();
        settle_.start(SettleMs);
        return;
    }
    if (pendingSince_.elapsed() < SettleMs) {
        if (!settle_.isActive())
            settle_.start(static_cast<int>(SettleMs - pendingSince_.elapsed()));
        return;
    }
    pending_.reset();
    Rewatch();
    saved_(now);
}
