#pragma once

#include "core/port/SmallPort.h"

#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// Every write that reached the port, in order, from any thread.
class PortLog {
public:
    using Write = std::pair<std::uint16_t, std::uint8_t>;

    void Add(std::uint16_t address, std::uint8_t value);
    std::vector<Write> Writes() const;
    // Just the values, for tests that do not care about the address.
    std::vector<std::uint8_t> Values() const;
    void Clear();

private:
    mutable std::mutex m_;
    std::vector<Write> writes_;
};

// Installs an opened port component whose driver records into the returned
// log; replaces whatever component was installed before.
std::shared_ptr<PortLog> InstallRecordingPort();

// Points the settings store at a fresh temporary directory for the life of
// the object, so that tests never touch the user's settings.
class TemporarySettings {
public:
    TemporarySettings();
    ~TemporarySettings();
    QString Directory() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
