#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Brings SIGINT, SIGTERM, SIGHUP and SIGQUIT into the event loop: the handler
// only writes the signal's number to a pipe, and the loop reads it and calls
// handled, so the verbs end a run with the same code as any other event.
class SignalWatch : public QObject {
public:
    explicit SignalWatch(std::function<void(int signal)> handled, QObject *parent = nullptr);
    ~SignalWatch() override;

    // The last signal handled in this process; 0: none.
    static int Caught() { return caught_; }

private:
    void Drain();
    std::function<void(int)> handled_;
    QSocketNotifier *notifier_ = nullptr;
    static inline int caught_ = 0;
};
