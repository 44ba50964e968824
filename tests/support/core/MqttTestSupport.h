/*
 * Runs mosquitto as a child process and talks to it through libmosquitto, so that tests see real
 * MQTT traffic. TestBroker has its port from construction on; users and extra lines must be added
 * before Start, which writes them into the configuration. TestClient connects in its constructor,
 * and its callbacks fill the message list on the library's thread, while the test's thread reads
 * that list under the same mutex. Waiting goes through QTest::qWaitFor, which keeps the test's
 * event loop running.
 */
#pragma once

// A real broker for the tests: Debian's mosquitto on a free loopback port
// with its own configuration in a temporary directory, and a small client
// that records what the broker hands it.

#include "LoopbackPort.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <mosquitto.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <vector>

constexpr int BrokerTimeout = 20000;

class TestBroker {
public:
    TestBroker()
        : port_(FreeLoopbackPort())
    {
    }
    ~TestBroker() { Kill(); }

    std::uint16_t Port() const { return port_; }
    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
    QString Directory() const { return dir_.path(); }

    // Anonymous clients are refused once a user is added.
    void AddUser(const QString &user, const QString &password)
    {
        QProcess passwd;
        const QString file = dir_.filePath(QStringLiteral("passwords"));
        QStringList args { QStringLiteral("-b") };
        // -c creates the file and would wipe one that exists, so only the first user gets it;
        // later users are added to the same file.
        if (!QFile::exists(file))
            args << QStringLiteral("-c");
        args << file << user << password;
        passwd.start(QStringLiteral("mosquitto_passwd"), args);
        QVERIFY(passwd.waitForFinished(BrokerTimeout));
        QCOMPARE(passwd.exitCode(), 0);
        // Set last: Start takes a path here as the sign to refuse anonymous clients.
        passwordFile_ = file;
    }

    // Lines for the broker's configuration, for a listener with TLS say.
    void AddConfig(const QByteArray &lines) { extraConfig_ += lines; }

    bool Start()
    {
        QFile config(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Started by root, the broker would drop to its own user, which may
        // not read this directory.
        QByteArray text
            = QStringLiteral("listener %1 127.0.0.1\npersistence false\nuser %2\nlog_dest file %3\n")
                  .arg(port_)
                  .arg(QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name),
                      dir_.filePath(QStringLiteral("broker.log")))
                  .toUtf8();
        // Written out either way, so that the result does not hang on the broker's default.
        if (passwordFile_.isEmpty())
            text += "allow_anonymous true\n";
        else
            text += "allow_anonymous false\npassword_file " + passwordFile_.toUtf8() + "\n";
        config.write(text + extraConfig_);
        // Closing flushes the text to disk before the broker opens the file.
        config.close();
        // The sbin directories are often not in an ordinary user's PATH, hence the explicit list.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
            { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/sbin") });
        if (program.isEmpty())
            return false;
        process_.start(program, { QStringLiteral("-c"), config.fileName() });
        if (!process_.waitForStarted(BrokerTimeout))
            return false;
        // A started process need not listen yet, so this polls until the port accepts connections.
        return QTest::qWaitFor([this] { return Accepts(port_); }, BrokerTimeout);
    }

    // As a crash or a pulled cable would: no goodbye to anybody.
    void Kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        // Waits until the process is gone, so that a later Start finds process_ idle and can use
        // the same port and directory again.
        process_.waitForFinished(BrokerTimeout);
    }

private:
    // Declared first and so destroyed last, after the broker that logs into it has been killed.
    QTemporaryDir dir_;
    std::uint16_t port_;
    QString passwordFile_;
    QByteArray extraConfig_;
    QProcess process_;
};

// A plain MQTT client on its own network thread; every message it got is
// kept in order.
class TestClient {
public:
    struct Message {
        QByteArray Topic;
        QByteArray Payload;
        bool Retained = false;
    };

    explicit TestClient(std::uint16_t port, const char *user = nullptr, const char *password = nullptr)
    {
        mosquitto_lib_init();
        // Without an id the library makes one up, which it allows only with a clean session. The
        // last argument comes back to the callbacks as self.
        mosq_ = mosquitto_new(nullptr, true, this);
        if (user)
            mosquitto_username_pw_set(mosq_, user, password);
        mosquitto_connect_callback_set(mosq_,
            [](mosquitto *, void *self, int rc) { static_cast<TestClient *>(self)->connected_ = rc == 0; });
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *client = static_cast<TestClient *>(self);
            std::lock_guard lock(client->m_);
            // Topic and payload are copied, because the library frees the message after the
            // callback.
            client->messages_.push_back({ QByteArray(m->topic),
                QByteArray(static_cast<const char *>(m->payload), m->payloadlen), m->retain });
        });
        // Only sends the request; the broker's verdict reaches the connect callback on the thread
        // started next.
        mosquitto_connect(mosq_, "127.0.0.1", port, 30);
        mosquitto_loop_start(mosq_);
    }
    ~TestClient()
    {
        // The disconnect has to come first: it lets the network loop end, and the unforced stop
        // waits for that.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }

    bool WaitConnected()
    {
        return QTest::qWaitFor([this] { return connected_.load(); }, BrokerTimeout);
    }

    void Subscribe(const char *topic) { mosquitto_subscribe(mosq_, nullptr, topic, 1); }

    void Publish(const QByteArray &topic, const QByteArray &payload, bool retain = false)
    {
        mosquitto_publish(mosq_, nullptr, topic.constData(), static_cast<int>(payload.size()),
            payload.constData(), 1, retain);
    }

    std::vector<Message> Messages() const
    {
        std::lock_guard lock(m_);
        return messages_;
    }

    // The last payload on a topic, or a null array.
    QByteArray Last(const QByteArray &topic) const
    {
        std::lock_guard lock(m_);
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (it->Topic == topic)
                return it->Payload;
        }
        return {};
    }

    bool LastRetained(const QByteArray &topic) const
    {
        std::lock_guard lock(m_);
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (it->Topic == topic)
                return it->Retained;
        }
        return false;
    }

    bool WaitFor(const QByteArray &topic, const QByteArray &payload)
    {
        // Compares the newest payload only, so a match that another message on the topic has
        // already replaced does not count.
        return QTest::qWaitFor([&] { return Last(topic) == payload; }, BrokerTimeout);
    }

private:
    mutable std::mutex m_;
    std::vector<Message> messages_;
    mosquitto *mosq_ = nullptr;
    std::atomic<bool> connected_ { false };
};
