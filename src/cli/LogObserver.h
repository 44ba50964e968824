#pragma once

#include "core/RunObserver.h"

#include <QString>
#include <optional>

// The window-less runs' display: one line on stderr for every pattern a
// runner writes, naming the channels that went on and off.
class LogObserver : public RunObserver {
public:
    void PatternOutput(std::int32_t step, std::uint8_t pattern) override;
    void RunEnded() override;

    // A write made outside the runner (the all-off of --off-at-exit).
    void Written(std::uint8_t pattern);

private:
    void Log(const QString &what, std::uint8_t pattern);
    // Unknown until the first write: the port is never read.
    std::optional<std::uint8_t> last_;
};
