/*
 * Builds the listener's TLS settings from two PEM files, in a local configuration that reaches the
 * caller only after both the chain and the key have parsed.
 */
#include "cli/http/WebTls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace {
// The widely used "intermediate" server profile: TLS 1.2 with ECDHE key
// exchange and AEAD suites only, and TLS 1.3, whose suites are all AEAD.
constexpr char TlsCiphers[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:"
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                              "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
} // namespace

bool ReadTlsConfiguration(const THttpOptions &http, std::optional<QSslConfiguration> &tls, QString &error)
{
    // Cleared first, so that a failed call leaves no configuration from an earlier one behind.
    tls.reset();
    // An empty CertFile alone selects plain HTTP; KeyFile is not looked at then.
    if (http.CertFile.isEmpty())
        return true;
    QFile certFile(http.CertFile), keyFile(http.KeyFile);
    if (!certFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(http.CertFile, certFile.errorString());
        return false;
    }
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: %2").arg(http.KeyFile, keyFile.errorString());
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromDevice(&certFile, QSsl::Pem);
    const QByteArray keyBytes = keyFile.readAll();
    // QSslKey has to be told the algorithm and comes out null when the PEM holds another kind, so
    // an EC key fails here and is parsed by the second try. Both tries share keyBytes, since the
    // file is at its end after one read.
    QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty()) {
        error = QStringLiteral("%1: no PEM certificate").arg(http.CertFile);
        return false;
    }
    if (key.isNull()) {
        error = QStringLiteral("%1: no PEM private key (RSA or EC)").arg(http.KeyFile);
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setCiphers(QString::fromLatin1(TlsCiphers));
    tls = config;
    return true;
}
