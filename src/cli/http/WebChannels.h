#pragma once

#include "cli/http/WebReply.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class TServeRelays;
struct TServeOptions;

// The relays as the API shows and switches them: the whole state, one
// channel (switched, held or named) and the pattern of all eight.
class WebChannels : public QObject {
    Q_OBJECT

public:
    WebChannels(TServeRelays &relays, const TServeOptions &options, QObject *parent = nullptr);

    QJsonObject State() const;
    // channel is 0..7.
    QJsonObject Channel(int channel) const;
    WebReply Change(int channel, const QByteArray &body);
    WebReply Pattern() const;
    WebReply SetPattern(const QByteArray &body);
    // Whether the board answered at its last event (lost, back).
    void SetAvailable(bool available) { available_ = available; }

signals:
    // A channel was given a name (empty: the default one) in the settings.
    void Named(int channel, const QString &name);

private:
    TServeRelays &relays_;
    const TServeOptions &options_;
    bool available_ = true;
};
