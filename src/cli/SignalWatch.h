#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Brings SIGINT, SIGTERM and SIGHUP into the event loop: the handler only writes the
// signal's number to a pipe, and the loop reads it and calls handled, so the
// verbs end a run with the same code as any other event.
class SignalWatch : public QObject {
public:
    explicit SignalWatch(std::function<void(int signal)> handled, QObject *parent = nullptr);
    ~SignalWatch() override;

private:
    void Drain();
    std::function<void(int)> handled_;
    QSocketNotifier *notifier_ = nullptr;
};
