#pragma once

#include "cli/http/WebOptions.h"

#include <QSslConfiguration>
#include <QString>
#include <optional>

// The TLS of the listener: the certificate chain and key of the options,
// offered with the ciphers of a current server profile. tls stays empty
// when the service speaks plain HTTP; false with the reason.
bool ReadTlsConfiguration(const THttpOptions &http, std::optional<QSslConfiguration> &tls, QString &error);
