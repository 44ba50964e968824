/*
 * Writes bytes to a parallel port's data register through interchangeable PortDriver classes, each
 * built by a Make function that hides its class. Open settles whether a driver can be used, and
 * WriteByte reports nothing back, so callers learn of trouble from Open and OpenError alone. The
 * automatic driver tries others in turn and forwards to the one that opened, while the mapped
 * driver wraps another and converts each byte on its way down. Platform checks decide which
 * hardware classes exist; where one is absent, its Make function returns a driver that refuses to
 * open.
 */
#include "core/port/drivers/ParallelDrivers.h"

#include <cstdio>
#include <ctime>
#include <map>

#if defined(__linux__)
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
// Guards both the class and its Make function below, so the two stay in step on platforms without
// port instructions.
#define ZRL8_HAVE_IOPORT 1
#endif

namespace {

constexpr std::uint16_t Lpt1Address = 0x378;
constexpr std::uint16_t Lpt2Address = 0x278;

class NoneDriver final : public PortDriver {
public:
    explicit NoneDriver(std::string reason)
        : reason_(std::move(reason))
    {
    }
    bool Open() override { return false; }
    void WriteByte(std::uint16_t, std::uint8_t) override { }
    std::string OpenError() const override { return reason_; }

private:
    std::string reason_;
};

// One line per write, for trying the program without hardware.
class TraceDriver final : public PortDriver {
public:
    explicit TraceDriver(std::string path)
        : path_(std::move(path))
    {
    }
    ~TraceDriver() override
    {
        if (file_)
            std::fclose(file_);
    }
    bool Open() override
    {
        // A second Open keeps the current file; append mode keeps the lines of earlier runs.
        if (!file_)
            file_ = std::fopen(path_.c_str(), "a");
        return file_ != nullptr;
    }
    void WriteByte(std::uint16_t address, std::uint8_t value) override
    {
        if (!file_)
            return;
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Widened before multiplying so the nanoseconds cannot overflow a narrower time type. At 2
        // s and 5 ns, writing 0x05 to 0x378 gives "2000000005 0x378 0x05".
        const long long ns = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
        std::fprintf(
            file_, "%lld 0x%03x 0x%02x\n", ns, static_cast<unsigned>(address), static_cast<unsigned>(value));
        // Flushed per line, so that the trace is complete up to the last write even if the program
        // ends abruptly.
        std::fflush(file_);
    }
    std::string OpenError() const override { return file_ ? std::string() : path_ + ": cannot be opened"; }

private:
    std::string path_;
    std::FILE *file_ = nullptr;
};

#if defined(__linux__)
// Linux's user-space parallel port access; a user in the lp group needs no
// further privileges.
class PpdevDriver final : public PortDriver {
public:
    ~PpdevDriver() override
    {
        for (auto &[address, fd] : fds_) {
            // Addresses that could not be claimed are in the map too, as -1, and have nothing to
            // release.
            if (fd >= 0) {
                ioctl(fd, PPRELEASE);
                close(fd);
            }
        }
    }
    bool Open() override
    {
        // Writable when at least one of the two addresses reaches a port.
        bool any = false;
        // FdFor stands before the ||, so the second port is claimed even when the first already
        // succeeded; the other order would skip it.
        for (std::uint16_t address : { Lpt1Address, Lpt2Address })
            any = FdFor(address) >= 0 || any;
        return any;
    }
    void WriteByte(std::uint16_t address, std::uint8_t value) override
    {
        const int fd = FdFor(address);
        if (fd < 0)
            return;
        unsigned char byte = value;
        ioctl(fd, PPWDATA, &byte);
    }
    std::string OpenError() const override { return "no parallel port can be claimed through /dev/parport*"; }

private:
    // The port whose base address is the given one, so that add-in cards at
    // other addresses work too; else the usual order of the first two ports.
    static int DeviceFor(std::uint16_t address)
    {
        // Compares the first number in each port's base-addr file, read as decimal: 888 there
        // matches 0x378. Missing or unreadable entries are passed over, so gaps in the numbering
        // do no harm.
        for (int n = 0; n < 8; ++n) {
            const std::string path = "/proc/sys/dev/parport/parport" + std::to_string(n) + "/base-addr";
            if (std::FILE *f = std::fopen(path.c_str(), "r")) {
                unsigned long base = 0;
                const bool ok = std::fscanf(f, "%lu", &base) == 1;
                std::fclose(f);
                if (ok && base == address)
                    return n;
            }
        }
        if (address == Lpt1Address)
            return 0;
        if (address == Lpt2Address)
            return 1;
        // Any other address needs an exact match above, since guessing a port could drive the
        // wrong device.
        return -1;
    }
    // Opens and claims the port on first use of an address, then answers from the map. Open calls
    // it for the two usual addresses; a write to another address claims its port at that moment.
    int FdFor(std::uint16_t address)
    {
        auto it = fds_.find(address);
        if (it != fds_.end())
            return it->second;
        int fd = -1;
        const int n = DeviceFor(address);
        if (n >= 0) {
            const std::string dev = "/dev/parport" + std::to_string(n);
            fd = open(dev.c_str(), O_RDWR | O_CLOEXEC);
            // Writes need the claim, so a port that another driver holds counts as not available.
            if (fd >= 0 && ioctl(fd, PPCLAIM) != 0) {
                close(fd);
                fd = -1;
            }
        }
        // Failures are stored as well: later writes to this address return at once instead of
        // searching again, and a repeated Open on this object gives the same answer.
        fds_[address] = fd;
        return fd;
    }
    std::map<std::uint16_t, int> fds_;
};
#endif

#if defined(ZRL8_HAVE_IOPORT)
// Direct port access on x86; needs root or CAP_SYS_RAWIO.
class IoportDriver final : public PortDriver {
public:
    // Asks for three ports from each base, and both ranges must be granted. The permission belongs
    // to the calling thread, so writes have to come from it or from a thread it starts afterwards.
    bool Open() override { return ioperm(Lpt1Address, 3, 1) == 0 && ioperm(Lpt2Address, 3, 1) == 0; }
    void WriteByte(std::uint16_t address, std::uint8_t value) override { outb(value, address); }
    std::string OpenError() const override { return "direct port access needs root or CAP_SYS_RAWIO"; }
};
#endif

class AutoDriver final : public PortDriver {
public:
    bool Open() override
    {
        // The order is the preference: ppdev can work without root. Both can be listed on every
        // platform because a missing one simply fails to open. The candidate not chosen is
        // destroyed on return, which gives back whatever it held.
        std::unique_ptr<PortDriver> candidates[] = { MakePpdevDriver(), MakeIoportDriver() };
        for (auto &candidate : candidates) {
            if (candidate->Open()) {
                chosen_ = std::move(candidate);
                return true;
            }
        }
        return false;
    }
    void WriteByte(std::uint16_t address, std::uint8_t value) override
    {
        if (chosen_)
            chosen_->WriteByte(address, value);
    }
    std::string OpenError() const override
    {
        return std::string("no parallel port found (") + PpdevKindName + ", " + IoportKindName + ")";
    }

private:
    std::unique_ptr<PortDriver> chosen_;
};

// Owns the wrapped driver and keeps its own copy of the options, so the caller's may go away.
class MappedDriver final : public PortDriver {
public:
    MappedDriver(std::unique_ptr<PortDriver> driver, const PortOptions &options)
        : driver_(std::move(driver))
        , options_(options)
    {
    }
    bool Open() override { return driver_->Open(); }
    void WriteByte(std::uint16_t address, std::uint8_t value) override
    {
        driver_->WriteByte(address, options_.Lines(value));
    }
    std::string OpenError() const override { return driver_->OpenError(); }

private:
    std::unique_ptr<PortDriver> driver_;
    PortOptions options_;
};

} // namespace

std::unique_ptr<PortDriver> MakeNoneDriver(std::string reason)
{
    return std::make_unique<NoneDriver>(std::move(reason));
}

std::unique_ptr<PortDriver> MakeTraceDriver(const std::string &path)
{
    return std::make_unique<TraceDriver>(path);
}

std::unique_ptr<PortDriver> MakeAutoDriver()
{
    return std::make_unique<AutoDriver>();
}

std::unique_ptr<PortDriver> MakePpdevDriver()
{
#if defined(__linux__)
    return std::make_unique<PpdevDriver>();
#else
    return MakeNoneDriver(std::string(PpdevKindName) + " exists on Linux only");
#endif
}

std::unique_ptr<PortDriver> MakeIoportDriver()
{
#if defined(ZRL8_HAVE_IOPORT)
    return std::make_unique<IoportDriver>();
#else
    return MakeNoneDriver(std::string(IoportKindName) + " exists on x86 Linux only");
#endif
}

std::unique_ptr<PortDriver> MakeMappedDriver(std::unique_ptr<PortDriver> driver, const PortOptions &options)
{
    // With all eight channels in use and no inversion, the driver is handed back unwrapped.
    if (!options.activeLow && options.ChannelMask() == 0xFF)
        return driver;
    return std::make_unique<MappedDriver>(std::move(driver), options);
}
