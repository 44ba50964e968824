// Plays programs through the real runner, player panel and UI event loop
// (offscreen) and prints how late each step change reached the port, next to
// the lateness of a bare clock_nanosleep to the same kind of deadlines, and
// the CPU time the run cost.
#include "BenchSupport.h"
#include "output/core/PrinterPort.h"
#include "progflow/MyList.h"
#include "progflow/Player.h"
#include "progflow/ProgFlow.h"
#include "widgets/PlayerButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::duration;

namespace {

// Notes the instant of every write.
class TimestampingDriver final : public PortDriver {
public:
    explicit TimestampingDriver(std::vector<Clock::time_point> &stamps)
        : stamps_(stamps)
    {
    }
    bool Open() override { return true; }
    void WriteByte(std::uint16_t, std::uint8_t) override { stamps_.push_back(Clock::now()); }

private:
    std::vector<Clock::time_point> &stamps_;
};

void PrintLateness(const char *what, std::vector<double> lateUs)
{
    std::sort(lateUs.begin(), lateUs.end());
    const auto at = [&](double q) {
        return lateUs[std::min(lateUs.size() - 1, static_cast<std::size_t>(q * double(lateUs.size())))];
    };
    std::printf("%-34s n=%5zu  median %8.1f us  p99 %8.1f us  p99.9 %8.1f us  max %8.1f us\n", what,
        lateUs.size(), at(0.5), at(0.99), at(0.999), lateUs.back());
}

void Click(QWidget *button)
{
    const QPointF pos(10, 8);
    QMouseEvent press(QEvent::MouseButtonPress, pos, button->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, button->mapToGlobal(pos), Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
    QCoreApplication::sendEvent(button, &release);
}

// Runs the event loop until the panel is idle again, or for at most `limit`;
// no timer of its own wakes the loop meanwhile.
void RunUntilIdle(TPlayer *panel, std::chrono::milliseconds limit)
{
    QEventLoop loop;
    QObject::connect(panel, &TPlayer::RunningChanged, &loop, [&] {
        if (!panel->Runner())
            loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
}

struct RunFigures {
    std::vector<double> lateUs;
    double cpuPerWall;
};

RunFigures PlaySteps(TProgramFlow &form, std::vector<Clock::time_point> &stamps, int count, int ms)
{
    TMyList *list = form.StepList();
    std::vector<ProgramStep> steps(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Alternate patterns so that every step is a write of its own.
        steps[static_cast<std::size_t>(i)].Pattern = static_cast<std::uint8_t>(1 + (i & 1));
        steps[static_cast<std::size_t>(i)].Milliseconds = static_cast<std::uint16_t>(ms);
    }
    list->ReplaceSteps(steps);
    list->SetModified(false);
    stamps.clear();
    stamps.reserve(static_cast<std::size_t>(count) + 16);

    const double cpu0 = CpuSeconds();
    const auto wall0 = Clock::now();
    Click(form.PlayerPanel()->PlayButton());
    RunUntilIdle(form.PlayerPanel(), std::chrono::milliseconds(count * ms * 3 + 5000));
    const double wall = duration<double>(Clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;

    RunFigures figures { {}, cpu / wall };
    // stamps: the steps, then the final 0. Step k is due `ms` after step k-1.
    for (std::size_t k = 1; k + 1 < stamps.size(); ++k) {
        const auto due = stamps[k - 1] + std::chrono::milliseconds(ms);
        figures.lateUs.push_back(duration<double, std::micro>(stamps[k] - due).count());
    }
    return figures;
}

// The limit: a thread sleeping with clock_nanosleep to absolute deadlines,
// each `ms` after it last woke, as the runner's steps are.
std::vector<double> BareSleep(int count, int ms)
{
    std::vector<double> lateUs;
    std::thread sleeper([&] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        timespec woke {};
        clock_gettime(CLOCK_MONOTONIC, &woke);
        for (int i = 0; i < count; ++i) {
            timespec due = woke;
            due.tv_nsec += long(ms) * 1000000L;
            due.tv_sec += due.tv_nsec / 1000000000L;
            due.tv_nsec %= 1000000000L;
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) { }
            clock_gettime(CLOCK_MONOTONIC, &woke);
            lateUs.push_back(
                double(woke.tv_sec - due.tv_sec) * 1e6 + double(woke.tv_nsec - due.tv_nsec) / 1e3);
        }
    });
    sleeper.join();
    return lateUs;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<Clock::time_point> stamps;
    auto port = std::make_unique<TSmallPort>(std::make_unique<TimestampingDriver>(stamps));
    port->SetOpened(true);
    InstallOutputPort(std::move(port));

    TProgramFlow form(nullptr);
    // ZRL8_BENCH_HIDDEN=1 plays with the window hidden: no painting at all,
    // which shows what the display costs.
    if (!qEnvironmentVariableIsSet("ZRL8_BENCH_HIDDEN"))
        form.show();
    QCoreApplication::processEvents();

    for (const int ms : { 5, 1 }) {
        const RunFigures run = PlaySteps(form, stamps, 2000, ms);
        char what[64];
        std::snprintf(what, sizeof what, "runner, 2000 steps of %d ms", ms);
        PrintLateness(what, run.lateUs);
        std::snprintf(what, sizeof what, "bare clock_nanosleep, %d ms", ms);
        PrintLateness(what, BareSleep(2000, ms));
        std::printf("%-34s CPU %.4f s per wall second\n", "", run.cpuPerWall);
    }

    // A long step: the run should cost nothing while it waits.
    {
        std::vector<ProgramStep> steps(1);
        steps[0].Pattern = 1;
        steps[0].Seconds = 10;
        form.StepList()->ReplaceSteps(steps);
        form.StepList()->SetModified(false);
        Click(form.PlayerPanel()->PlayButton());
        QCoreApplication::processEvents();
        const double cpu0 = CpuSeconds();
        const auto wall0 = Clock::now();
        RunUntilIdle(form.PlayerPanel(), std::chrono::milliseconds(4000));
        const double wall = duration<double>(Clock::now() - wall0).count();
        std::printf("%-34s CPU %.4f s per wall second over %.1f s\n", "runner, one step of 10 s",
            (CpuSeconds() - cpu0) / wall, wall);
        Click(form.PlayerPanel()->StopButton());
    }
    return 0;
}
