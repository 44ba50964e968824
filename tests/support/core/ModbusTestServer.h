/*
 * Plays the board's side of Modbus for tests, with one thread that polls, receives and answers.
 * Start clears the coils, opens the transport and launches Serve; Stop joins that thread before it
 * releases what the thread used. While Serve runs, the connections and the libmodbus context are
 * its own, so they need no lock. The coils and the time of their last change are shared with the
 * test under m_, and the counters and fault switches are atomics that can be set in mid-run.
 */
#pragma once

// A Modbus relay board made with libmodbus: eight coils, served on loopback
// TCP or on the far end of a pseudo-terminal pair, that can be stopped and
// started again (and then comes back with every coil off, as after power-up).

#include <modbus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ModbusTestServer {
public:
    enum class Transport { Tcp, Rtu };

    explicit ModbusTestServer(Transport transport, int unit = 1)
        : transport_(transport)
        , unit_(unit)
    {
        // Eight coils and no other kind of register; libmodbus answers requests outside this map
        // with an exception.
        mapping_ = modbus_mapping_new(8, 0, 0, 0);
        if (transport_ == Transport::Rtu) {
            char name[128] = {};
            termios raw {};
            // Raw mode, because a terminal line would otherwise echo and translate bytes, and
            // Modbus frames may hold any value.
            cfmakeraw(&raw);
            if (openpty(&master_, &slave_, name, &raw, nullptr) == 0)
                device_ = name;
        }
    }
    ~ModbusTestServer()
    {
        // The thread must be gone before the terminal and the mapping it works on are released.
        Stop();
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
        modbus_mapping_free(mapping_);
    }

    // The driver string that reaches this server.
    std::string Driver() const
    {
        // For TCP the port is known only after the first successful Start; until then this would
        // name port 0.
        if (transport_ == Transport::Tcp)
            return "modbus-tcp:127.0.0.1:" + std::to_string(port_) + "@" + std::to_string(unit_);
        return "modbus-rtu:" + device_ + ":19200@" + std::to_string(unit_);
    }

    bool Start()
    {
        Stop();
        {
            std::lock_guard lock(m_);
            std::fill(mapping_->tab_bits, mapping_->tab_bits + 8, 0);
        }
        if (transport_ == Transport::Tcp) {
            context_ = modbus_new_tcp("127.0.0.1", port_);
            listen_ = context_ ? modbus_tcp_listen(context_, 4) : -1;
            if (listen_ < 0)
                return false;
            sockaddr_in address {};
            socklen_t length = sizeof address;
            getsockname(listen_, reinterpret_cast<sockaddr *>(&address), &length);
            // The first Start passes port 0 and the system picks a free one. Remembering it makes
            // later starts listen on the same port, so a driver string handed out earlier still
            // holds.
            port_ = ntohs(address.sin_port);
        } else {
            if (master_ < 0)
                return false;
            // Bytes queued while the board was stopped are dropped, so it does not come back
            // answering old requests.
            tcflush(master_, TCIOFLUSH);
            // The context is wanted for its RTU framing only. It is never connected, so the device
            // named here is not opened; the terminal's master end takes its place.
            context_ = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
            modbus_set_slave(context_, unit_);
            modbus_set_socket(context_, master_);
        }
        // Cleared before the thread starts, or Serve would end at once after an earlier Stop.
        stop_ = false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }

    void Stop()
    {
        if (!thread_.joinable())
            return;
        stop_ = true;
        // Serve uses clients_ and context_ without a lock, so they may be touched only after the
        // join.
        thread_.join();
        for (int fd : clients_)
            close(fd);
        clients_.clear();
        if (listen_ >= 0)
            close(listen_);
        listen_ = -1;
        if (transport_ == Transport::Rtu)
            modbus_set_socket(context_, -1); // the pty stays; libmodbus must not close it
        modbus_free(context_);
        context_ = nullptr;
    }

    std::uint8_t Coils()
    {
        std::lock_guard lock(m_);
        std::uint8_t value = 0;
        // Coil i becomes bit i: coils 0 and 2 on give 0x05.
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint8_t>((mapping_->tab_bits[i] ? 1 : 0) << i);
        return value;
    }
    void SetCoils(std::uint8_t value)
    {
        // Leaves lastChange_ alone, so LastChange() times only changes made by requests.
        std::lock_guard lock(m_);
        for (int i = 0; i < 8; ++i)
            mapping_->tab_bits[i] = (value >> i) & 1;
    }
    // Coils that never switch on, like a relay with a broken coil.
    void SetStuckOff(std::uint8_t mask) { stuckOff_ = mask; }
    // When coils last changed, for measuring latency.
    std::chrono::steady_clock::time_point LastChange()
    {
        std::lock_guard lock(m_);
        return lastChange_;
    }
    int Requests() const { return requests_; }
    // The next requests are answered "busy" (exception 6), as by a board
    // that is occupied with something else.
    void AnswerBusy(int requests) { busyAnswers_ = requests; }
    // Closes each connection after its first answer, as some gateways do.
    void SetCloseAfterEachAnswer(bool close) { closeAfterAnswer_ = close; }
    // Bytes on the serial line that are no answer: noise, or a frame cut short.
    void SendNoise(const std::vector<std::uint8_t> &bytes)
    {
        if (master_ >= 0 && write(master_, bytes.data(), bytes.size()) < 0)
            return;
    }

private:
    void Serve()
    {
        // The TCP limit is the larger of the two transports' frame limits, so the buffer serves
        // both.
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop_) {
            // Built anew each round as clients come and go. Being a copy, it also lets the loop
            // below add to and erase from clients_ while it walks the list.
            std::vector<pollfd> fds;
            if (transport_ == Transport::Tcp) {
                fds.push_back({ listen_, POLLIN, 0 });
                for (int fd : clients_)
                    fds.push_back({ fd, POLLIN, 0 });
            } else {
                fds.push_back({ master_, POLLIN, 0 });
            }
            // Bounded so that Stop is noticed; this is the server's own loop.
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (const pollfd &p : fds) {
                // Hang-ups and errors go on to modbus_receive as well, whose failure then gets the
                // connection closed.
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (transport_ == Transport::Tcp && p.fd == listen_) {
                    const int client = accept(listen_, nullptr, nullptr);
                    if (client >= 0)
                        clients_.push_back(client);
                    continue;
                }
                // One context serves all connections, so it is pointed at the ready one before
                // each receive.
                modbus_set_socket(context_, p.fd);
                const int length = modbus_receive(context_, query);
                if (length > 0 && busyAnswers_ > 0) {
                    --busyAnswers_;
                    // Only the exception is sent; the coils stay as they were.
                    modbus_reply_exception(context_, query, MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY);
                    ++requests_;
                } else if (length > 0) {
                    // Held until stuck coils are cleared, so Coils() never catches one switched
                    // on. The reply has already gone out by then: with mask 0x04, writing 0x07 is
                    // confirmed, yet a later read gives 0x03.
                    std::lock_guard lock(m_);
                    const std::uint8_t before = CoilsLocked();
                    modbus_reply(context_, query, length, mapping_);
                    for (int i = 0; i < 8; ++i) {
                        if ((stuckOff_ >> i) & 1)
                            mapping_->tab_bits[i] = 0;
                    }
                    // Compared after the clearing, so a request that only tried to switch on a
                    // stuck coil is no change.
                    if (CoilsLocked() != before)
                        lastChange_ = std::chrono::steady_clock::now();
                    ++requests_;
                }
                // Length 0 is a request libmodbus ignored, such as one for another RTU unit; it is
                // neither answered nor counted. A receive error closes a TCP connection, while the
                // terminal stays open.
                if ((length < 0 || (length > 0 && closeAfterAnswer_)) && transport_ == Transport::Tcp) {
                    close(p.fd);
                    clients_.erase(std::remove(clients_.begin(), clients_.end(), p.fd), clients_.end());
                }
            }
        }
    }
    // For callers that already hold m_: std::mutex is not recursive, so Serve calling Coils()
    // under its lock would deadlock.
    std::uint8_t CoilsLocked() const
    {
        std::uint8_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint8_t>((mapping_->tab_bits[i] ? 1 : 0) << i);
        return value;
    }

    Transport transport_;
    int unit_;
    std::string device_;
    int master_ = -1;
    // Kept open here so that the master end sees no hang-up when a client closes the device.
    int slave_ = -1;
    int port_ = 0;
    int listen_ = -1;
    std::vector<int> clients_;
    modbus_t *context_ = nullptr;
    modbus_mapping_t *mapping_ = nullptr;
    std::mutex m_;
    std::chrono::steady_clock::time_point lastChange_;
    std::atomic<bool> stop_ { false };
    std::atomic<std::uint8_t> stuckOff_ { 0 };
    // Start does not reset this, so it counts across restarts.
    std::atomic<int> requests_ { 0 };
    std::atomic<int> busyAnswers_ { 0 };
    std::atomic<bool> closeAfterAnswer_ { false };
    std::thread thread_;
};
