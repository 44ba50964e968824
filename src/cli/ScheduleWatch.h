#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <sys/types.h>

// Notices that a file has been saved anew: in place by an editor, or by a
// rename over it as the desktop program saves. The directory and the file are
// watched for an early hint, and the file's identity (device, inode, size,
// modification and change times) is compared once a second besides, which
// costs one stat and finds changes that no watch reports (network file
// systems, a link to elsewhere). A change counts once the identity has held
// still for a moment, so a file still being written is not read half done.
class ScheduleWatch : public QObject {
public:
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modified = 0; // ns
        long long changed = 0; // ns
        bool operator==(const Identity &) const = default;
    };
    static Identity IdentityOf(const QString &fileName);

    static constexpr int PollMs = 1000;
    static constexpr int SettleMs = 200;

    // saved is called on the event loop with the identity it found; the
    // caller reads the file and then calls Loaded with that identity.
    ScheduleWatch(
        const QString &fileName, std::function<void(const Identity &)> saved, QObject *parent = nullptr);

    // What the running schedule was read from; only a different file counts.
    void Loaded(const Identity &identity);

private:
    void Check();
    void Rewatch();

    QString fileName_;
    std::function<void(const Identity &)> saved_;
    QFileSystemWatcher watcher_;
    QTimer poll_;
    QTimer settle_;
    Identity loaded_;
    std::optional<Identity> pending_;
    QElapsedTimer pendingSince_;
};
